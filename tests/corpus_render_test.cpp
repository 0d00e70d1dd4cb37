// Every module of the public corpus (real files written by other trackers,
// plus deliberately broken ones) loaded from disk and rendered for a few
// seconds through the offline renderer's path: the sequencer, the mixer and
// block filling on music nobody wrote for this player. Under ASan/UBSan a
// stray read or write, an overflow or a hang shows here. Each module is also
// started a second time, after another module has played, and must give the
// same first blocks from a fresh load: nothing of one song's playback leaks
// into the next. (A fresh load, because the set-finetune effect changes the
// samples of the loaded song for good.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "player/module/disk_file.h"
#include "player/module/load.h"
#include "player/play/start.h"
#include "player/render.h"
#include "tests/corpus.h"

namespace {

namespace fs = std::filesystem;

// Blocks of 884 frames (20 ms) rendered per module (10 s), and the first blocks
// compared on the second start.
constexpr int kBlocks = 500;
constexpr int kRepeatBlocks = 10;

std::vector<fs::path> corpusModules() {
    std::vector<fs::path> out;
    const fs::path& root = corpus::root;
    std::error_code error;
    if (!fs::is_directory(root, error)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (entry.is_regular_file() && ext == ".xm") out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int16_t> renderBlocks(xm::Song* song, int blocks) {
    std::vector<int16_t> out;
    if (!xm::startRendering(song)) return out;
    for (int b = 0; b < blocks; ++b) {
        const int16_t* block = xm::renderNextBlock();
        out.insert(out.end(), block, block + 2 * size_t(xm::blockFrames));
    }
    xm::stopRendering();
    return out;
}

TEST(CorpusRender, EveryModuleRendersAndRestartsTheSame) {
    const std::vector<fs::path> modules = corpusModules();
    REQUIRE_CORPUS(!modules.empty());
    xm::installDiskStreams();
    int loaded = 0;
    fs::path previous;                   // the module rendered before
    std::vector<int16_t> previousStart;  // its first blocks
    for (const fs::path& path : modules) {
        SCOPED_TRACE(path.string());
        xm::Song* song = xm::loadSong(path.string().c_str(), nullptr);
        if (!song) continue;  // refusing a broken file is fine; crashing is not
        ++loaded;
        const std::vector<int16_t> first = renderBlocks(song, kBlocks);
        xm::freeSong(song);
        ASSERT_EQ(first.size(), size_t(kBlocks) * 2 * size_t(xm::blockFrames));
        if (!previous.empty()) {
            xm::Song* again = xm::loadSong(previous.string().c_str(), nullptr);
            ASSERT_NE(again, nullptr) << previous << " loads only once";
            const std::vector<int16_t> start = renderBlocks(again, kRepeatBlocks);
            xm::freeSong(again);
            EXPECT_TRUE(start == previousStart)
                << previous << " starts differently after this module has played";
        }
        previous = path;
        previousStart.assign(first.begin(), first.begin() + kRepeatBlocks * 2 * xm::blockFrames);
    }
    EXPECT_GT(loaded, 0);
    std::printf("%d of %zu corpus modules loaded and rendered\n", loaded, modules.size());
}

}  // namespace
