// Every module of the public corpus (real files written by other trackers,
// plus deliberately broken ones) loaded from disk and rendered for a few
// seconds by a player: the sequencer, the mixer and block filling on music
// nobody wrote for this player. Under ASan/UBSan a stray read or write, an
// overflow or a hang shows here. Each module is also played a second time,
// by a new player of the same loaded song after another module has played,
// and must give the same first blocks: playing changes nothing in the song
// (the set-finetune effect is kept by the player), and nothing of one
// player's playback leaks into the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "player/module/load.h"
#include "player/play/start.h"
#include "player/render.h"
#include "tests/corpus.h"

namespace engine = xm::engine;

namespace {

namespace fs = std::filesystem;

// Blocks of 884 frames (20 ms) rendered per module (10 s), and the first blocks
// compared on the second start.
constexpr int kBlocks = 500;
constexpr int kRepeatBlocks = 10;
constexpr int32_t kBlockFrames = 884;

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

// The first blocks of a new player of the song, playing on for ever.
std::vector<int16_t> renderBlocks(const engine::Song* song, int blocks) {
    std::vector<int16_t> out(size_t(blocks) * kBlockFrames * 2);
    engine::Player* player = engine::createPlayer(song, engine::kDefaultRate, engine::PLAYBACK_DEFAULT);
    EXPECT_NE(player, nullptr);
    if (!player) return {};
    EXPECT_EQ(player->blockFrames, kBlockFrames);
    player->loops = -1;
    EXPECT_EQ(engine::renderS16(player, out.data(), blocks * kBlockFrames), blocks * kBlockFrames);
    engine::freePlayer(player);
    return out;
}

TEST(CorpusRender, EveryModuleRendersAndRestartsTheSame) {
    const std::vector<fs::path> modules = corpusModules();
    REQUIRE_CORPUS(!modules.empty());
    int loaded = 0;
    int sounding = 0;  // modules whose first seconds are not all silence
    engine::Song* previous = nullptr;    // the module rendered before, still loaded
    fs::path previousPath;
    std::vector<int16_t> previousStart;  // its first blocks
    for (const fs::path& path : modules) {
        SCOPED_TRACE(path.string());
        engine::Song* song = engine::loadSongFromFile(path.string().c_str(), nullptr, 0);
        if (!song) continue;  // refusing a broken file is fine; crashing is not
        ++loaded;
        const std::vector<int16_t> first = renderBlocks(song, kBlocks);
        ASSERT_EQ(first.size(), size_t(kBlocks) * 2 * kBlockFrames);
        if (std::any_of(first.begin(), first.end(), [](int16_t v) { return v != 0; })) ++sounding;
        if (previous) {
            const std::vector<int16_t> start = renderBlocks(previous, kRepeatBlocks);
            EXPECT_TRUE(start == previousStart)
                << previousPath << " starts differently after this module has played";
            engine::freeSong(previous);
        }
        previous = song;
        previousPath = path;
        previousStart.assign(first.begin(), first.begin() + kRepeatBlocks * 2 * kBlockFrames);
    }
    engine::freeSong(previous);
    EXPECT_GT(loaded, 0);
    // Broken files may play silence; real music, nearly all of the corpus, sounds.
    EXPECT_GT(sounding, loaded * 9 / 10);
    std::printf("%d of %zu corpus modules loaded and rendered, %d of them sound\n", loaded, modules.size(),
                sounding);
}

}  // namespace
