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
#include "xmplayer/xmplayer.hpp"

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

// --- Changes while playing, and what the views read --------------------------

uint32_t blockBytesAt(int32_t rate) { return uint32_t(((rate * 20 / 1000 + 3) & ~3) * 4); }

// What a test's change does, and what the change saw of the player.
struct ChangeCase {
    const char* what;
    int32_t rate;
    int32_t mute;              // channel muted, -1 none
    int64_t seekBy;            // frames from where the change finds the player; 0 none
    float gain;                // 1: as mixed
    uint32_t devicePlaysDuring;  // blocks the device plays while the change runs
};
struct ChangeRun {
    const ChangeCase* c;
    int calls;
    uint64_t foundAt;  // the player's frame when the change began
};

void applyChange(xmplayer* player, void* context) {
    auto* run = static_cast<ChangeRun*>(context);
    const ChangeCase& c = *run->c;
    run->calls++;
    xmplayer_song_position at{};
    xmplayer_position(player, &at);
    run->foundAt = at.frame;
    if (c.mute >= 0) xmplayer_mute_channel(player, c.mute, true);
    if (c.gain != 1.0f) xmplayer_set_gain(player, c.gain);
    if (c.seekBy != 0) xmplayer_seek_frame(player, uint64_t(int64_t(at.frame) + c.seekBy));
    if (c.devicePlaysDuring > 0) platform::advanceTestWaveOut(c.devicePlaysDuring * blockBytesAt(c.rate));
}

// A change is heard from a block a little over 0.1 s ahead of the device (and
// at least as far ahead as an SDL callback reads) and not before: the device
// plays the sound as it was up to there, then the changed player's sound,
// frame for frame, with nothing lost or repeated. Where the device plays on
// while the change runs, the changed sound starts later, on its own time line.
TEST_F(PlaybackTest, AChangeIsHeardFromABlockAheadOfTheDeviceOn) {
    const ChangeCase cases[] = {
        {"a channel muted", 44100, 0, 0, 1.0f, 0},
        {"5 s on", 44100, -1, 5 * 44100, 1.0f, 0},
        {"back 20000 frames", 44100, -1, -20000, 1.0f, 0},
        {"half the gain at 48000 Hz", 48000, -1, 0, 0.5f, 0},
        {"a channel muted at 8000 Hz, where 1024 frames are more than 100 ms", 8000, 0, 0, 1.0f, 0},
        {"the device plays 5 blocks during the change", 44100, 0, 0, 1.0f, 5},
    };
    Module module = loadModule(playback::musicModule());
    ASSERT_NE(module, nullptr);
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        platform::resetTestWaveOut();
        const uint32_t block = blockBytesAt(c.rate);
        const uint32_t before = 40 * block + 12;  // inside block 40
        const uint32_t after = 150 * block;
        Player player = loopingPlayer(module, c.rate);
        ASSERT_TRUE(xmplayer_play(player.get(), nullptr, 0));
        playback::playOn(before, 20 * block);
        ChangeRun run{&c, 0, 0};
        ASSERT_TRUE(xmplayer_playing_change(applyChange, &run));
        EXPECT_EQ(run.calls, 1);
        const uint64_t spliceAsked = uint64_t(40 + engine::spliceBlocks(c.rate)) * (block / 4);
        EXPECT_EQ(run.foundAt, spliceAsked);
        EXPECT_GE(run.foundAt * 4 - before, uint32_t(c.rate / 10 * 4));
        const uint32_t during = c.devicePlaysDuring * block;
        playback::playOn(after, 20 * block);
        const std::vector<uint8_t> capture = platform::testWaveOutCapture();
        ASSERT_EQ(capture.size(), size_t(before) + during + after);
        xmplayer_song_position heard{};
        ASSERT_TRUE(xmplayer_playing_position(&heard));
        EXPECT_EQ(int64_t(heard.frame), int64_t(capture.size() / 4) + c.seekBy);
        xmplayer_stop();  // (the reference players below stop playback when freed)

        // The sound as it was, and as the change makes it from any frame on.
        Player unchanged = loopingPlayer(module, c.rate);
        const std::vector<uint8_t> was = renderBytes(unchanged.get(), uint32_t(capture.size()));
        const auto changedFrom = [&](uint64_t frame) {
            Player changed = loopingPlayer(module, c.rate);
            if (c.mute >= 0) xmplayer_mute_channel(changed.get(), c.mute, true);
            xmplayer_set_gain(changed.get(), c.gain);
            EXPECT_TRUE(xmplayer_seek_frame(changed.get(), uint64_t(int64_t(frame) + c.seekBy)));
            return renderBytes(changed.get(), uint32_t(capture.size() - frame * 4));
        };
        // Where the changed sound starts: a block start past what the device
        // may have read when the change ran.
        const uint64_t deviceAt = (before + during) / 4;
        const uint64_t latest = std::max<uint64_t>(spliceAsked, deviceAt + 2048 + 2 * block / 4);
        uint64_t spliced = 0;
        for (uint64_t frame = spliceAsked; frame <= latest && !spliced; frame += block / 4) {
            if (frame < deviceAt + 1024) continue;
            const std::vector<uint8_t> changed = changedFrom(frame);
            if (std::equal(capture.begin(), capture.begin() + std::ptrdiff_t(frame * 4), was.begin()) &&
                std::equal(changed.begin(), changed.end(), capture.begin() + std::ptrdiff_t(frame * 4)))
                spliced = frame;
        }
        ASSERT_NE(spliced, 0u) << "the capture is not the sound as it was, then the changed sound";
        if (c.devicePlaysDuring == 0) {
            EXPECT_EQ(spliced, spliceAsked);
        }
        EXPECT_NE(std::vector<uint8_t>(was.begin() + std::ptrdiff_t(spliced * 4), was.end()), changedFrom(spliced))
            << "the change is not heard at all";

    }
}

TEST_F(PlaybackTest, AChangeNeedsSomethingPlaying) {
    const ChangeCase c{"mute", 44100, 0, 0, 1.0f, 0};
    ChangeRun run{&c, 0, 0};
    EXPECT_FALSE(xmplayer_playing_change(applyChange, &run));
    EXPECT_EQ(run.calls, 0);
    Module module = loadModule(playback::musicModule());
    Player player = loopingPlayer(module);
    ASSERT_TRUE(xmplayer_play(player.get(), nullptr, 0));
    EXPECT_FALSE(xmplayer_playing_change(nullptr, &run));
    xmplayer_stop();
    EXPECT_FALSE(xmplayer_playing_change(applyChange, &run));
    EXPECT_EQ(run.calls, 0);
    EXPECT_TRUE(playback::stopped());
}

// Each channel, and the speed, tempo and pass, as the device plays them: what
// the player said after the last tick of the block being heard, not of the
// block being mixed two seconds ahead.
TEST_F(PlaybackTest, PlayingChannelsFollowTheDevice) {
    Module module = loadModule(playback::musicModule());
    ASSERT_NE(module, nullptr);
    xmplayer_channel_info heard{};
    heard.volume = 7;
    EXPECT_FALSE(xmplayer_playing_channel(0, &heard));  // nothing plays
    EXPECT_EQ(heard.volume, 0);
    Player player = loopingPlayer(module);
    ASSERT_TRUE(xmplayer_play(player.get(), nullptr, 0));
    Player reference = loopingPlayer(module);
    uint32_t played = 0, rendered = 0;
    std::vector<int16_t> scratch;
    // Blocks in pattern 0, after the tempo change of order 1, in the second pass.
    for (uint32_t block : {0u, 7u, 150u, 230u, 330u, 420u}) {
        SCOPED_TRACE(block);
        playback::playOn(block * kBlockBytes + 40 - played, 30 * kBlockBytes);
        played = block * kBlockBytes + 40;
        scratch.resize(size_t((block + 1) * kBlockFrames - rendered) * 2);
        xmplayer_render_s16(reference.get(), scratch.data(), int32_t((block + 1) * kBlockFrames - rendered));
        rendered = (block + 1) * kBlockFrames;
        for (int32_t channel = 0; channel < 4; channel++) {
            xmplayer_channel_info want{};
            ASSERT_TRUE(xmplayer_channel_state(reference.get(), channel, &want));
            ASSERT_TRUE(xmplayer_playing_channel(channel, &heard));
            EXPECT_EQ(heard.active, want.active) << channel;
            EXPECT_EQ(heard.note, want.note) << channel;
            EXPECT_EQ(heard.instrument, want.instrument) << channel;
            EXPECT_EQ(heard.volume, want.volume) << channel;
            EXPECT_EQ(heard.level, want.level) << channel;
            EXPECT_EQ(heard.pan, want.pan) << channel;
            EXPECT_EQ(heard.period, want.period) << channel;
            EXPECT_EQ(float(heard.frequency), float(want.frequency)) << channel;
            EXPECT_EQ(heard.peak, want.peak) << channel;
            EXPECT_EQ(heard.flags, want.flags) << channel;
        }
        xmplayer_song_position want{}, at{};
        ASSERT_TRUE(xmplayer_position(reference.get(), &want));
        ASSERT_TRUE(xmplayer_playing_position(&at));
        EXPECT_EQ(at.order, want.order);
        EXPECT_EQ(at.row, want.row);
        EXPECT_EQ(at.speed, want.speed);
        EXPECT_EQ(at.bpm, want.bpm);
        EXPECT_EQ(at.pass, want.pass);
    }
    EXPECT_FALSE(xmplayer_playing_channel(4, &heard));  // the song has 4 channels
    EXPECT_FALSE(xmplayer_playing_channel(-1, &heard));
    EXPECT_FALSE(xmplayer_playing_channel(0, nullptr));
    xmplayer_stop();
    EXPECT_FALSE(xmplayer_playing_channel(0, &heard));
}

// The pattern data the views show, as stored: key off as 97, the volume
// column and effects as bytes; a pattern that the order table names and the
// file does not hold has 64 empty rows.
TEST_F(PlaybackTest, PatternCellsAsStored) {
    xmb::Module m;
    m.channels = 3;
    m.orders = {0, 1, 3};
    xmb::addPattern(m, 5);
    xmb::addPattern(m, 2);
    xmb::addInstrument(m, playback::toneSample(false, 40));
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, 0x40, 0xF, 0x06));
    xmb::setCell(m, 0, 4, 2, xmb::note(xmb::kKeyOff, 0, 0x65, 0xE, 0xC3));
    xmb::setCell(m, 1, 1, 1, xmb::effect(33, 0x12));  // X
    Module module = loadModule(m);
    ASSERT_NE(module, nullptr);
    struct Case {
        const char* what;
        int32_t pattern, row, channel;
        bool ok;
        xmplayer_cell cell;
    };
    const Case cases[] = {
        {"a note with everything", 0, 0, 0, true, {49, 1, 0x40, 0xF, 0x06}},
        {"key off, a volume slide, a note cut", 0, 4, 2, true, {XMPLAYER_KEY_OFF, 0, 0x65, 0xE, 0xC3}},
        {"an effect alone", 1, 1, 1, true, {0, 0, 0, 33, 0x12}},
        {"an empty cell", 0, 2, 1, true, {}},
        {"a pattern named and not stored", 3, 63, 2, true, {}},
        {"a row beyond the pattern", 1, 2, 0, false, {}},
        {"a channel beyond the song", 0, 0, 3, false, {}},
        {"a negative row", 0, -1, 0, false, {}},
        {"a pattern beyond all", 4, 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xmplayer_cell cell{1, 2, 3, 4, 5};
        EXPECT_EQ(xmplayer_pattern_cell(module.get(), c.pattern, c.row, c.channel, &cell), c.ok);
        EXPECT_EQ(std::memcmp(&cell, &c.cell, sizeof cell), 0)
            << int(cell.note) << " " << int(cell.instrument) << " " << int(cell.volume) << " "
            << int(cell.effect) << " " << int(cell.parameter);
    }
    EXPECT_EQ(xmplayer_pattern_rows(module.get(), 0), 5);
    EXPECT_EQ(xmplayer_pattern_rows(module.get(), 1), 2);
    EXPECT_EQ(xmplayer_pattern_rows(module.get(), 3), 64);
    EXPECT_EQ(xmplayer_pattern_rows(module.get(), 4), 0);
    EXPECT_EQ(xmplayer_pattern_rows(nullptr, 0), 0);
    EXPECT_FALSE(xmplayer_pattern_cell(module.get(), 0, 0, 0, nullptr));
    EXPECT_FALSE(xmplayer_pattern_cell(nullptr, 0, 0, 0, nullptr));
    for (int32_t order : {0, 1, 2}) EXPECT_EQ(xmplayer_order_pattern(module.get(), order), m.orders[size_t(order)]);
    EXPECT_EQ(xmplayer_order_pattern(module.get(), 3), -1);
    EXPECT_EQ(xmplayer_order_pattern(module.get(), -1), -1);
    EXPECT_EQ(xmplayer_order_pattern(nullptr, 0), -1);
}

// The C++ wrapper's calls reach the same: a change made with a lambda is
// heard, the playing channel and the pattern cells read through it.
TEST_F(PlaybackTest, CppWrapperChangesAndReads) {
    const std::vector<uint8_t> bytes = xmb::build(playback::musicModule());
    xm::Module module(bytes.data(), bytes.size());
    EXPECT_EQ(module.orderPattern(1), 1);
    EXPECT_EQ(module.patternRows(1), 16);
    EXPECT_EQ(module.patternCell(0, 0, 0).note, 49);
    xm::Player player(module);
    player.setLoops(-1);
    EXPECT_FALSE(xm::playingChange([](xmplayer*) {}));  // nothing plays
    xm::play(player);
    playback::playOn(10 * kBlockBytes, 10 * kBlockBytes);
    int calls = 0;
    EXPECT_TRUE(xm::playingChange([&](xmplayer* playing) {
        calls++;
        xmplayer_mute_channel(playing, 0, true);
    }));
    EXPECT_EQ(calls, 1);
    playback::playOn(20 * kBlockBytes, 10 * kBlockBytes);
    EXPECT_EQ(xm::playingChannel(0).instrument, 0);
    xm::stop();
    EXPECT_TRUE(player.muted(0));
}

}  // namespace
