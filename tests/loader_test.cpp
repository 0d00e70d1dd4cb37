// Loading a module into a Song: from bytes, from a file read whole, and
// through the installed stream functions as the programs load theirs; and
// releasing it, also while it plays.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/test/test_resource.h"
#include "platform/test/test_thread.h"
#include "platform/test/test_wave_out.h"
#include "playback/playback.h"
#include "playback/resource_streams.h"
#include "player/module/load.h"
#include "player/play/start.h"
#include "player/module/parser.h"
#include "player/module/memory_file.h"
#include "player/play/sequencer.h"
#include "player/module/stream.h"
#include "tests/builder/parse_song.h"
#include "tests/playback_fixture.h"

namespace {

using playback::kBlockBytes;
using playback::PlaybackTest;

// Resource streams that count how often a stream was opened and closed.
int opened = 0;
// Together with opened, lets each loadSong test check that the stream it opened was closed exactly
// once; installCounting sets both back to zero.
int closed = 0;
// Counts only opens that returned a file, so a name that fails to open leaves opened unchanged.
void* countingOpen(const char* name) {
    void* file = engine::openResourceFile(name);
    if (file) opened++;
    return file;
}
// Counts every close call, then passes the file on to the resource close.
void countingClose(void* file) {
    closed++;
    engine::closeResourceFile(file);
}
// Fails every open, for the test that a load which opened nothing closes nothing.
void* refusingOpen(const char*) { return nullptr; }

// Holds the bytes whose pointer the test resource is given, at namespace scope so they outlast
// installCounting.
std::vector<uint8_t> moduleBytes;

void installCounting(const std::vector<uint8_t>& bytes) {
    // The copy comes first and the resource is then pointed at the copy's data, so the pointer
    // refers to the vector the stream later reads.
    moduleBytes = bytes;
    platform::setTestResource(moduleBytes.data(), int32_t(moduleBytes.size()));
    // Keeps the resource read, seek and tell, and swaps in only the counting open and close.
    engine::setStreamCallbacks(countingOpen, countingClose, engine::readResourceFile,
                           engine::seekResourceFile, engine::tellResourceFile);
    // Zeroed last, so counts from earlier tests or cases never carry into the next check.
    opened = closed = 0;
}

// Does nothing; the tests only compare its address with song->sampleLoadCallback.
void sampleCallback(void*, int32_t, int32_t, int32_t, int32_t) {}

TEST(LoadSong, LoadsInstallsTheSequencerAndClosesTheStream) {
    installCounting(xmb::build(playback::musicModule()));
    engine::Song* song = engine::loadSong("XMFILE", sampleCallback);
    ASSERT_NE(song, nullptr);
    // songTick as the tick handler shows that the sequencer was installed on the loaded song.
    EXPECT_EQ(song->tickHandler, &engine::songTick);
    EXPECT_EQ(song->sampleLoadCallback, &sampleCallback);
    EXPECT_EQ(song->numChannels, 4);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    // freeSong reports true for a real song; for null it reports false, as a later test checks.
    EXPECT_TRUE(engine::freeSong(song));
}

// Each rejected load gives null with the stream closed; LeakSanitizer checks
// at exit that nothing of the half-built song stays allocated. loadSong keeps
// no reason; the same bytes from memory give it in the caller's buffer.
TEST(LoadSong, RejectedModulesGiveNullAndCloseTheStream) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;  // part of the reason loadSongFromBytes gives
    };
    // A 17-character signature other than the one the loader accepts.
    xmb::Module wrongSignature = playback::musicModule();
    wrongSignature.signature = std::array<char, 17>{'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ',
                                                    'M', 'o', 'd', 'u', 'l', 'x', ':', ' '};
    xmb::Module tooManyChannels = playback::musicModule();
    // Only the channel count changes, so the rejection can be pinned to "too many channels".
    tooManyChannels.channelsField = 33;
    const Case cases[] = {
        {"wrong signature", xmb::build(wrongSignature), "not an XM module"},
        {"33 channels", xmb::build(tooManyChannels), "too many channels"},
        {"a single byte", {uint8_t('x')}, "not an XM module"},
        {"no embedded module at all", {}, "not an XM module"},
    };
    for (const Case& c : cases) {
        // Reinstalled for each case, so the checks that opened and closed are both 1 hold per
        // case.
        installCounting(c.bytes);
        EXPECT_EQ(engine::loadSong("XMFILE", nullptr), nullptr) << c.what;
        EXPECT_EQ(opened, 1) << c.what;
        EXPECT_EQ(closed, 1) << c.what;
        // Starts empty, so strstr finds the reason only if loadSongFromBytes wrote it.
        char error[64] = "";
        EXPECT_EQ(engine::loadSongFromBytes(c.bytes.data(), c.bytes.size(), nullptr, error, sizeof error), nullptr)
            << c.what;
        // The reason need only occur inside the message, not match it whole.
        EXPECT_NE(std::strstr(error, c.reason), nullptr) << c.what << ": " << error;
    }
}

// loadSong reads the stream whole, whatever the sizes of the reads it is
// given, and the song is the one the bytes make.
int32_t readThreeBytes(void* buffer, int32_t length, void* file) {
    // Caps each read at 3 bytes and passes smaller requests through, so a whole module arrives
    // only if the loader keeps reading after short reads.
    return engine::readResourceFile(buffer, length < 3 ? length : 3, file);
}

TEST(LoadSong, ShortReadsStillReadTheWholeModule) {
    const std::vector<uint8_t> bytes = xmb::build(playback::musicModule());
    installCounting(bytes);
    // Called after installCounting, so the counting open and close stay while reads become short.
    engine::setStreamCallbacks(countingOpen, countingClose, readThreeBytes, engine::seekResourceFile,
                               engine::tellResourceFile);
    engine::Song* song = engine::loadSong("XMFILE", nullptr);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->report.missingBytes, 0u);
    // Rendered before the song is freed, then compared with a song loaded straight from the same
    // bytes.
    const std::vector<uint8_t> reference = playback::renderReference(song, 40000);
    engine::freeSong(song);
    engine::Song* direct = engine::loadSongFromBytes(bytes.data(), bytes.size(), nullptr, nullptr, 0);
    ASSERT_NE(direct, nullptr);
    EXPECT_TRUE(playback::renderReference(direct, 40000) == reference);
    engine::freeSong(direct);
    // Puts the default streams back, so later tests do not read three bytes at a time.
    engine::installResourceStreams();
}

TEST(LoadSong, NameThatDoesNotOpenGivesNull) {
    engine::setStreamCallbacks(refusingOpen, countingClose, engine::readResourceFile, engine::seekResourceFile,
                           engine::tellResourceFile);
    // Reset here because installCounting is not called; a failed open must be followed by no
    // close.
    closed = 0;
    EXPECT_EQ(engine::loadSong("XMFILE", nullptr), nullptr);
    EXPECT_EQ(closed, 0);
    engine::installResourceStreams();
}

// --- From bytes and from files ---------------------------------------------

TEST(LoadSongFromBytes, InstallsTheSequencerAndTheCallback) {
    const std::vector<uint8_t> bytes = xmb::build(playback::musicModule());
    // Prefilled so the test sees a successful load clear the buffer to an empty string.
    char error[32] = "left over";
    engine::Song* song = engine::loadSongFromBytes(bytes.data(), bytes.size(), sampleCallback, error, sizeof error);
    ASSERT_NE(song, nullptr);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(song->tickHandler, &engine::songTick);
    EXPECT_EQ(song->sampleLoadCallback, &sampleCallback);
    EXPECT_EQ(song->numChannels, 4);
    EXPECT_EQ(song->report.formatVersion, 0x0104);
    EXPECT_TRUE(engine::freeSong(song));
}

TEST(LoadSongFromBytes, RefusedBytesGiveNullAndTheReason) {
    const std::vector<uint8_t> bytes = xmb::build(playback::musicModule());
    struct Case {
        const char* what;
        const void* data;
        size_t size;
        const char* reason;
    };
    const Case cases[] = {
        {"more bytes than a position can count", bytes.data(), SIZE_MAX, "too large for a module"},
        {"no bytes", nullptr, 0, "not an XM module"},
        {"null data with a size", nullptr, bytes.size(), "not an XM module"},
        {"the signature cut", bytes.data(), 16, "not an XM module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char error[64] = "";
        EXPECT_EQ(engine::loadSongFromBytes(c.data, c.size, nullptr, error, sizeof error), nullptr);
        EXPECT_STREQ(error, c.reason);
        // The same input with no error buffer must still give null.
        EXPECT_EQ(engine::loadSongFromBytes(c.data, c.size, nullptr, nullptr, 0), nullptr);
    }
}

class LoadSongFromFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A random suffix gives each test its own directory under the temporary path.
        dir = std::filesystem::temp_directory_path() / ("loader_test_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
    }
    // Removes the directory and every file written into it.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // EXPECT, not ASSERT, so a failed write is reported and the path is still returned to the
        // case.
        EXPECT_TRUE(out.good()) << path;
        return path;
    }
    std::filesystem::path dir;
};

TEST_F(LoadSongFromFile, FilesThatAreNoModuleGiveNullAndTheReason) {
    const std::vector<uint8_t> bytes = xmb::build(playback::musicModule());
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"missing file", (dir / "absent.xm").string(), "cannot open the file"},
#ifdef _WIN32
        {"a directory", dir.string(), "cannot open the file"},  // Windows opens no directory
#else
        {"a directory", dir.string(), "cannot read the file"},
#endif
        {"an empty file", write("empty.xm", {}), "not an XM module"},
        {"cut inside the signature", write("cut.xm", xmb::truncated(bytes, 10)), "not an XM module"},
        {"another format", write("text.xm", std::vector<uint8_t>(300, 'M')), "not an XM module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char error[64] = "";
        EXPECT_EQ(engine::loadSongFromFile(c.path.c_str(), error, sizeof error), nullptr);
        EXPECT_STREQ(error, c.reason);
        EXPECT_EQ(engine::loadSongFromFile(c.path.c_str(), nullptr, 0), nullptr);
    }
    char error[64] = "";
    // A null path is refused with the same reason as a missing file.
    EXPECT_EQ(engine::loadSongFromFile(nullptr, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "cannot open the file");
}

// The file is read whole: the song plays as the same bytes from memory, and a
// file cut short loads with what is missing counted.
TEST_F(LoadSongFromFile, AWholeOrCutFileLoadsAsItsBytes) {
    xmb::Layout layout;
    const std::vector<uint8_t> bytes = xmb::build(playback::musicModule(), &layout);
    struct Case {
        const char* what;
        size_t size;
        uint64_t missing;
    };
    // Each case cuts the file at a size and names how many bytes the load should report missing.
    const Case cases[] = {
        {"whole", bytes.size(), 0},
        {"cut inside the last sample", bytes.size() - 100, 100},
        {"cut at the last sample's data", layout.sampleData[1][0], bytes.size() - layout.sampleData[1][0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> cut = xmb::truncated(bytes, c.size);
        const std::string path = write("song.xm", cut);
        char error[64] = "left over";
        engine::Song* song = engine::loadSongFromFile(path.c_str(), error, sizeof error);
        ASSERT_NE(song, nullptr) << error;
        EXPECT_STREQ(error, "");
        EXPECT_EQ(song->tickHandler, &engine::songTick);
        EXPECT_EQ(song->report.missingBytes, c.missing);
        // Every cut case expects missingAtLeast to be clear.
        EXPECT_FALSE(song->report.missingAtLeast);
        engine::Song* fromBytes = engine::loadSongFromBytes(cut.data(), cut.size(), nullptr, nullptr, 0);
        ASSERT_NE(fromBytes, nullptr);
        // Loading from the file and from the same bytes in memory must render the same 60000
        // bytes.
        EXPECT_TRUE(playback::renderReference(song, 60000) == playback::renderReference(fromBytes, 60000));
        engine::freeSong(fromBytes);
        engine::freeSong(song);
    }
}

// --- Release -------------------------------------------------------------------

TEST(FreeSong, NullDoesNothing) { EXPECT_FALSE(engine::freeSong(nullptr)); }

// A song as the parser may leave it: an instrument whose slot array holds
// fewer samples than it has room for, one without samples, patterns of which
// some have no cells.
TEST(FreeSong, ReleasesAHalfBuiltSong) {
    // calloc zeroes every pointer and count not set below, which is the half-built state freeSong
    // has to release.
    auto* song = static_cast<engine::Song*>(std::calloc(1, sizeof(engine::Song)));
    song->numInstruments = 2;
    song->instruments = static_cast<engine::Instrument*>(std::calloc(2, sizeof(engine::Instrument)));
    // Three slots but numSamples 2, so the third slot stays null.
    auto** slots = static_cast<const engine::Sample**>(std::calloc(3, sizeof(engine::Sample*)));
    song->instruments[0].samples = slots;
    song->instruments[0].numSamples = 2;
    for (int s = 0; s < 2; ++s) {
        auto* sample = static_cast<engine::Sample*>(std::calloc(1, sizeof(engine::Sample)));
        // The first sample owns data and the second has none, so both cases are released.
        sample->data = s == 0 ? static_cast<int16_t*>(std::calloc(24, sizeof(int16_t))) : nullptr;
        slots[s] = sample;
    }
    song->numPatternsAllocated = 3;
    song->patterns = static_cast<engine::Pattern*>(std::calloc(3, sizeof(engine::Pattern)));
    // Only pattern 1 has cells; patterns 0 and 2 keep null cells.
    song->patterns[1].cells = static_cast<engine::PatternCell*>(std::calloc(8, sizeof(engine::PatternCell)));
    EXPECT_TRUE(engine::freeSong(song));
}

TEST_F(PlaybackTest, FreeingThePlayingSongEndsPlaybackFirst) {
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    // The song must be playing before the release, so the test covers freeing a song that is in
    // use.
    ASSERT_TRUE(engine::playSong(song));
    playback::playOn(140 * kBlockBytes, 30 * kBlockBytes);
    // Releasing the playing song must also end playback, which stopped() then confirms.
    EXPECT_TRUE(release(song));
    EXPECT_TRUE(playback::stopped());
}

// Releasing another song (say, a second module that failed to load) must not
// touch what plays.
TEST_F(PlaybackTest, FreeingAnotherSongLeavesPlaybackAlone) {
    // Two separate songs, one to play and one to release.
    engine::Song* playing = load(playback::musicModule(49));
    engine::Song* other = load(playback::musicModule(40));
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(other, nullptr);
    // Rendered before playback starts, as the sound the playing song should give from its
    // beginning.
    const std::vector<uint8_t> reference = playback::renderReference(playing, 200 * kBlockBytes);
    ASSERT_TRUE(engine::playSong(playing));
    playback::playOn(60 * kBlockBytes, 30 * kBlockBytes);
    // Only the other song is released while playback runs.
    EXPECT_TRUE(release(other));
    ASSERT_NE(engine::playingPlayer, nullptr);
    // Playback still belongs to the first song, the output keeps playing and one worker thread
    // remains.
    EXPECT_EQ(engine::playingPlayer->song, playing);
    EXPECT_TRUE(platform::testWaveOutPlaying());
    EXPECT_EQ(platform::testLiveThreads(), 1);
    playback::playOn(140 * kBlockBytes, 30 * kBlockBytes);
    // The captured output must equal the reference exactly, so releasing the other song changed
    // nothing that was heard.
    EXPECT_EQ(platform::testWaveOutCapture(), reference);
}

}  // namespace
