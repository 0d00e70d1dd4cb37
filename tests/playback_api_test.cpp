// The public playback calls on the test device: a player played from where it
// stands at its rate, the position and levels of what the device plays, pause,
// the reasons for a refusal, the device's rate; other players render beside
// the one that plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/test/test_thread.h"
#include "platform/test/test_wave_out.h"
#include "tests/playback_fixture.h"
#include "xmplayer/xmplayer.h"

namespace {

using playback::kBlockBytes;
using playback::PlaybackTest;

constexpr uint32_t kBlockFrames = kBlockBytes / 4;
constexpr uint32_t kTickFrames = 882;  // 125 bpm
constexpr uint32_t kRowFrames = 6 * kTickFrames;

struct ModuleFree {
    void operator()(xmplayer_module* module) const { xmplayer_module_free(module); }
};
// Playback stopped before it is freed, in case it plays: a playing player
// belongs to the mixer thread.
struct PlayerFree {
    void operator()(xmplayer* player) const {
        xmplayer_stop();
        xmplayer_free(player);
    }
};
using Module = std::unique_ptr<xmplayer_module, ModuleFree>;
using Player = std::unique_ptr<xmplayer, PlayerFree>;

Module loadModule(const xmb::Module& module) {
    const std::vector<uint8_t> bytes = xmb::build(module);
    char error[64] = "";
    Module loaded(xmplayer_load(bytes.data(), bytes.size(), error, sizeof error));
    EXPECT_NE(loaded, nullptr) << error;
    return loaded;
}

// A player that plays for ever, as the programs' players do.
Player loopingPlayer(const Module& module, int32_t rate = 44100) {
    Player player(xmplayer_create(module.get(), rate, 0));
    EXPECT_NE(player, nullptr) << "rate " << rate;
    EXPECT_TRUE(player == nullptr || xmplayer_set_loops(player.get(), -1));
    return player;
}

// The player's next bytes as the device gets them: 16-bit little endian.
std::vector<uint8_t> renderBytes(xmplayer* player, uint32_t bytes) {
    std::vector<int16_t> frames(size_t(bytes / 4) * 2);
    EXPECT_EQ(xmplayer_render_s16(player, frames.data(), int32_t(bytes / 4)), int32_t(bytes / 4));
    std::vector<uint8_t> out;
    playback::appendLittleEndian(out, frames.data(), frames.size());
    return out;
}

// Orders {0, 1} of 16 rows each, a note at the start of each: one pass is
// 32 rows.
xmb::Module sixteenRowOrders() {
    xmb::Module m;
    m.channels = 1;
    m.orders = {0, 1};
    xmb::addPattern(m, 16);
    xmb::addPattern(m, 16);
    xmb::addInstrument(m, playback::toneSample(true, 30));
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1));
    xmb::setCell(m, 1, 0, 0, xmb::note(56, 1));
    return m;
}

// A player plays from where it stands: after a seek, what a render from its
// start gives after that frame, at its own rate; the position heard counts
// the player's frames.
TEST_F(PlaybackTest, PlaysThePlayerFromWhereItStands) {
    struct Case {
        const char* what;
        int32_t rate;
        int32_t order;   // seek to its first row; -1 none
        uint64_t frame;  // else seek to this frame; 0 none
    };
    const Case cases[] = {
        {"from the start", 44100, -1, 0},
        {"from order 1", 44100, 1, 0},
        {"at 48000 Hz, from a frame inside a block", 48000, -1, 123457},
    };
    Module module = loadModule(playback::musicModule());
    ASSERT_NE(module, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::resetTestWaveOut();
        Player player = loopingPlayer(module, c.rate);
        ASSERT_NE(player, nullptr);
        if (c.order >= 0) {
            ASSERT_TRUE(xmplayer_seek_order(player.get(), c.order, 0));
        }
        if (c.frame > 0) {
            ASSERT_TRUE(xmplayer_seek_frame(player.get(), c.frame));
        }
        xmplayer_song_position at{};
        ASSERT_TRUE(xmplayer_position(player.get(), &at));
        const uint64_t start = at.frame;
        EXPECT_EQ(start > 0, c.order >= 0 || c.frame > 0);

        const uint32_t length = 130 * uint32_t(((c.rate * 20 / 1000 + 3) & ~3) * 4);  // beyond one ring
        Player fromStart = loopingPlayer(module, c.rate);
        ASSERT_NE(fromStart, nullptr);
        std::vector<uint8_t> reference = renderBytes(fromStart.get(), uint32_t(start * 4) + length);
        reference.erase(reference.begin(), reference.begin() + std::ptrdiff_t(start * 4));

        char error[96] = "unchanged";
        ASSERT_TRUE(xmplayer_play(player.get(), error, sizeof error));
        EXPECT_STREQ(error, "");
        EXPECT_EQ(platform::testWaveOutOpenedRate(), uint32_t(c.rate));
        playback::playOn(length, 40 * kBlockBytes);
        EXPECT_EQ(platform::testWaveOutCapture(), reference);
        ASSERT_TRUE(xmplayer_playing_position(&at));
        EXPECT_EQ(at.frame, start + length / 4);
        xmplayer_stop();
        EXPECT_TRUE(playback::stopped());
    }
    // musicModule has three order positions.
    Player player = loopingPlayer(module);
    EXPECT_FALSE(xmplayer_seek_order(player.get(), 3, 0));
}

// The row is the one reached at the end of the block the device plays.
uint32_t rowAtBlock(uint32_t block) {
    const uint32_t lastTick = ((block + 1) * kBlockFrames - 1) / kTickFrames;
    return lastTick / 6;
}

// Played for ever, the song goes on after its pass; played once, the
// position heard says where the sound has ended.
TEST_F(PlaybackTest, PlayingPositionIsWhereTheDevicePlays) {
    Module module = loadModule(sixteenRowOrders());
    ASSERT_NE(module, nullptr);
    xmplayer_song_position at{};
    at.frame = 99;
    EXPECT_FALSE(xmplayer_playing_position(&at));  // nothing plays: all zero
    EXPECT_EQ(at.frame, 0u);
    EXPECT_FALSE(xmplayer_playing_position(nullptr));
    for (int32_t loops : {-1, 0}) {
        SCOPED_TRACE(loops < 0 ? "for ever" : "one pass");
        platform::resetTestWaveOut();
        Player player(xmplayer_create(module.get(), 44100, 0));
        ASSERT_NE(player, nullptr);
        ASSERT_TRUE(xmplayer_set_loops(player.get(), loops));
        ASSERT_TRUE(xmplayer_play(player.get(), nullptr, 0));
        ASSERT_TRUE(xmplayer_playing_position(&at));
        EXPECT_EQ(at.frame, 0u);
        EXPECT_EQ(at.order, 0);
        EXPECT_EQ(at.row, 0);

        playback::playOn(50 * kBlockBytes, 25 * kBlockBytes);
        ASSERT_TRUE(xmplayer_playing_position(&at));
        EXPECT_EQ(at.frame, 50u * kBlockFrames);
        EXPECT_EQ(at.order, 0);
        EXPECT_EQ(at.pattern, 0);
        EXPECT_EQ(uint32_t(at.row), rowAtBlock(50));  // row 8
        EXPECT_FALSE(at.ended);

        // 32 rows end the pass at frame 169344, in block 191.
        playback::playOn(141 * kBlockBytes, 47 * kBlockBytes);
        ASSERT_TRUE(xmplayer_playing_position(&at));
        EXPECT_EQ(at.frame, 191u * kBlockFrames);
        EXPECT_LT(at.frame, 32u * kRowFrames);
        EXPECT_FALSE(at.ended);
        playback::playOn(4 * kBlockBytes, 4 * kBlockBytes);
        ASSERT_TRUE(xmplayer_playing_position(&at));
        EXPECT_EQ(at.frame, 195u * kBlockFrames);
        if (loops < 0) {
            EXPECT_FALSE(at.ended);
            EXPECT_EQ(at.order, 0);  // back at the start
            EXPECT_EQ(uint32_t(at.row), rowAtBlock(195) - 32);
        } else {
            EXPECT_TRUE(at.ended);
        }
        xmplayer_stop();
        EXPECT_FALSE(xmplayer_playing_position(&at));
        EXPECT_EQ(at.frame, 0u);
    }
}

// Players share nothing: rendering another player of the same module, even
// from the start, leaves the one that plays alone.
TEST_F(PlaybackTest, ARenderOfAnotherPlayerLeavesPlaybackAlone) {
    Module module = loadModule(playback::musicModule());
    ASSERT_NE(module, nullptr);
    Player reference = loopingPlayer(module);
    const std::vector<uint8_t> expected = renderBytes(reference.get(), 150 * kBlockBytes);
    Player player = loopingPlayer(module);
    ASSERT_TRUE(xmplayer_play(player.get(), nullptr, 0));
    playback::playOn(10 * kBlockBytes, 10 * kBlockBytes);

    Player other = loopingPlayer(module);
    EXPECT_EQ(renderBytes(other.get(), 3 * kBlockBytes),
              std::vector<uint8_t>(expected.begin(), expected.begin() + 3 * kBlockBytes));
    EXPECT_EQ(platform::testLiveThreads(), 1);
    EXPECT_TRUE(platform::testWaveOutPlaying());
    playback::playOn(140 * kBlockBytes, 35 * kBlockBytes);
    EXPECT_EQ(platform::testWaveOutCapture(), expected);
    xmplayer_song_position at{};
    ASSERT_TRUE(xmplayer_playing_position(&at));
    EXPECT_EQ(at.frame, 150u * kBlockFrames);
}

// Paused, nothing is heard and the position holds; the levels are the peaks
// of the block the device plays, on the scale of 1.0 for full scale.
TEST_F(PlaybackTest, PauseAndLevels) {
    Module module = loadModule(playback::musicModule());
    ASSERT_NE(module, nullptr);
    float left = -1.0f, right = -1.0f;
    EXPECT_FALSE(xmplayer_pause(true));  // nothing plays
    EXPECT_FALSE(xmplayer_playing_levels(&left, &right));
    EXPECT_EQ(left, 0.0f);
    EXPECT_EQ(right, 0.0f);

    Player reference = loopingPlayer(module);
    const std::vector<uint8_t> expected = renderBytes(reference.get(), 100 * kBlockBytes);
    int32_t peakLeft = 0, peakRight = 0;
    for (uint32_t i = 40 * kBlockBytes; i < 41 * kBlockBytes; i += 4) {
        peakLeft = std::max(peakLeft, std::abs(int32_t(int16_t(expected[i] | expected[i + 1] << 8))));
        peakRight = std::max(peakRight, std::abs(int32_t(int16_t(expected[i + 2] | expected[i + 3] << 8))));
    }
    ASSERT_GT(peakLeft + peakRight, 0);

    Player player = loopingPlayer(module);
    ASSERT_TRUE(xmplayer_play(player.get(), nullptr, 0));
    playback::playOn(40 * kBlockBytes + 8, 20 * kBlockBytes);
    ASSERT_TRUE(xmplayer_pause(true));
    for (int i = 0; i < 500 && !platform::testWaveOutPaused(); ++i) platform::waitForTestPositionQueries(1, 100);
    ASSERT_TRUE(platform::testWaveOutPaused());
    EXPECT_FALSE(platform::advanceTestWaveOut(kBlockBytes));
    ASSERT_TRUE(platform::waitForTestPositionQueries(3, 5000));
    xmplayer_song_position at{};
    ASSERT_TRUE(xmplayer_playing_position(&at));
    EXPECT_EQ(at.frame, 40u * kBlockFrames + 2);
    EXPECT_TRUE(xmplayer_playing_levels(&left, &right));
    EXPECT_EQ(left, float(peakLeft) / 32768.0f);
    EXPECT_EQ(right, float(peakRight) / 32768.0f);
    EXPECT_TRUE(xmplayer_playing_levels(nullptr, nullptr));

    ASSERT_TRUE(xmplayer_pause(false));
    for (int i = 0; i < 500 && platform::testWaveOutPaused(); ++i) platform::waitForTestPositionQueries(1, 100);
    playback::playOn(60 * kBlockBytes - 8, 20 * kBlockBytes);
    EXPECT_EQ(platform::testWaveOutCapture(), expected);
}

// A refusal gives its reason in the caller's buffer, cut to its size, and
// leaves nothing playing; a start that works empties the buffer.
TEST_F(PlaybackTest, PlayRefusalsGiveTheirReason) {
    Module module = loadModule(playback::musicModule());
    ASSERT_NE(module, nullptr);
    Player player = loopingPlayer(module);
    struct Case {
        const char* what;
        xmplayer* player;
        platform::TestWaveOutFaults faults;
        bool threadFails;
        size_t errorSize;
        const char* error;
    };
    const Case cases[] = {
        {"no player", nullptr, {}, false, 64, "no song to play"},
        {"the device does not open", player.get(), {true, false, false, false, false}, false, 96,
         "the audio device cannot be opened: test device open refused"},
        {"the reason cut to the buffer", player.get(), {true, false, false, false, false}, false, 10,
         "the audio"},
        {"the thread does not start", player.get(), {}, true, 96,
         "the mixer thread cannot start: test thread start refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::setTestWaveOutFaults(c.faults);
        platform::setTestThreadStartFails(c.threadFails);
        char error[128];
        std::memset(error, 'x', sizeof error);
        EXPECT_FALSE(xmplayer_play(c.player, error, c.errorSize));
        EXPECT_STREQ(error, c.error);
        EXPECT_EQ(error[c.errorSize], 'x');  // nothing written beyond the buffer
        EXPECT_FALSE(xmplayer_play(c.player, nullptr, 0));
        EXPECT_TRUE(playback::stopped());
        platform::setTestWaveOutFaults({});
        platform::setTestThreadStartFails(false);
    }
    char error[8] = "x";
    EXPECT_TRUE(xmplayer_play(player.get(), error, sizeof error));
    EXPECT_STREQ(error, "");
    xmplayer_stop();
    xmplayer_stop();  // stopping twice is harmless
    EXPECT_TRUE(playback::stopped());
}

// The device's own rate where it says one the players can play at, else 44100.
TEST_F(PlaybackTest, DeviceRate) {
    struct Case {
        uint32_t device;
        int32_t rate;
    } cases[] = {{48000, 48000}, {44100, 44100}, {0, 44100}, {8000, 8000}, {7999, 44100},
                 {384000, 384000}, {384001, 44100}};
    for (const Case& c : cases) {
        platform::setTestWaveOutRate(c.device);
        EXPECT_EQ(xmplayer_device_rate(), c.rate) << c.device;
    }
    platform::setTestWaveOutRate(0);
}

}  // namespace
