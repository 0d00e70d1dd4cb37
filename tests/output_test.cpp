// The output path: the 16-bit conversion, the tick arithmetic of block
// filling, and playback of a player on the test device (the ring, the mixer
// thread, the device's count, a lost device, pause, stop and the errors).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/test/test_thread.h"
#include "platform/test/test_wave_out.h"
#include "playback/playback.h"
#include "playback/resource_streams.h"
#include "player/mix/voice.h"
#include "player/module/load.h"
#include "player/module/stream.h"
#include "player/play/channel.h"
#include "player/play/start.h"
#include "player/render.h"
#include "tests/playback_fixture.h"

namespace {

using playback::kBlockBytes;
using playback::kRingBytes;
using playback::PlaybackTest;

// A player of its own, stopped first if it still plays when the scope ends.
struct PlayerRelease {
    void operator()(engine::Player* player) const {
        if (engine::playingPlayer == player) engine::stopPlayback();
        engine::freePlayer(player);
    }
};
using PlayerPtr = std::unique_ptr<engine::Player, PlayerRelease>;

PlayerPtr makePlayer(const engine::Song* song, int32_t rate = engine::kDefaultRate, int32_t loops = -1) {
    PlayerPtr player(engine::createPlayer(song, rate, engine::PLAYBACK_DEFAULT));
    EXPECT_NE(player, nullptr) << "rate " << rate;
    if (player) player->loops = loops;
    return player;
}

// The player's next frames as the device would get them: 16-bit little endian.
std::vector<uint8_t> renderBytes(engine::Player* player, uint32_t bytes) {
    std::vector<int16_t> frames(size_t(bytes / 4) * 2);
    EXPECT_EQ(engine::renderS16(player, frames.data(), int32_t(bytes / 4)), int32_t(bytes / 4));
    std::vector<uint8_t> out;
    playback::appendLittleEndian(out, frames.data(), frames.size());
    return out;
}

// Sound compared byte for byte; a difference is told as a byte and a block
// of 884 frames.
::testing::AssertionResult sameSound(const std::vector<uint8_t>& heard,
                                     const std::vector<uint8_t>& expected) {
    const auto diff = std::mismatch(heard.begin(), heard.end(), expected.begin(), expected.end());
    if (diff.first == heard.end() && diff.second == expected.end())
        return ::testing::AssertionSuccess();
    const size_t at = size_t(diff.first - heard.begin());
    return ::testing::AssertionFailure()
           << heard.size() << " bytes heard, " << expected.size() << " expected; first difference at byte "
           << at << " (block " << at / kBlockBytes << ")";
}

// --- convertToPcm16 ----------------------------------------------------------

TEST(ConvertToPcm16, RoundsToNearestEvenAndClips) {
    struct Case {
        float in;
        int16_t out;
        const char* what;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.5f, 0, "tie goes to even 0"},
        {1.5f, 2, "tie goes to even 2"},
        {2.5f, 2, "tie goes to even 2 from above"},
        {-2.5f, -2, "negative tie goes to even"},
        {-0.5f, 0, "negative tie to 0"},
        {0.49f, 0, "below half rounds down"},
        {-1.51f, -2, "beyond half rounds away"},
        {32767.0f, 32767, "top of the range"},
        {32767.49f, 32767, "just below the clip point"},
        {32767.5f, 32767, "clip point itself"},
        {40000.0f, 32767, "clips high"},
        {-32768.0f, -32768, "bottom of the range"},
        {-32768.5f, -32768, "low clip point"},
        {-40000.0f, -32768, "clips low"},
        {inf, 32767, "infinity clips high"},
        {-inf, -32768, "minus infinity clips low"},
        {std::nanf(""), 0, "not a number is silence"},
    };
    // One frame at a time, and all cases in one long run (the wide path).
    for (const Case& c : cases) {
        const float in[2] = {c.in, 0.0f};
        int16_t out[2] = {111, 111};
        engine::convertToPcm16(out, in, 1);
        EXPECT_EQ(out[0], c.out) << c.what;
    }
    std::vector<float> in;
    for (int repeat = 0; repeat < 3; ++repeat)
        for (const Case& c : cases) in.push_back(c.in);
    if (in.size() % 2) in.push_back(0.0f);
    std::vector<int16_t> out(in.size(), 111);
    engine::convertToPcm16(out.data(), in.data(), int32_t(in.size() / 2));
    for (size_t i = 0; i < 3 * std::size(cases); ++i)
        EXPECT_EQ(out[i], cases[i % std::size(cases)].out) << cases[i % std::size(cases)].what;
}

TEST(ConvertToPcm16, ConvertsBothSamplesOfEveryFrameInOrder) {
    const float in[6] = {1.0f, -1.0f, 100.4f, -100.6f, 32000.0f, -32000.0f};
    int16_t out[6] = {};
    engine::convertToPcm16(out, in, 3);
    const int16_t expected[6] = {1, -1, 100, -101, 32000, -32000};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(ConvertToPcm16, NothingHappensWithoutFramesOrPointers) {
    const float in[2] = {5.0f, 6.0f};
    int16_t out[2] = {7, 7};
    engine::convertToPcm16(out, in, 0);
    engine::convertToPcm16(out, in, -3);
    engine::convertToPcm16(nullptr, in, 1);
    engine::convertToPcm16(out, nullptr, 1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);
}

// --- Block and tick arithmetic -------------------------------------------------

// A voice that plays a constant level marks every frame it has mixed, so the
// tick handler can see how far into the block it is called.
struct TickProbe {
    std::vector<int32_t> lengths;  // samplesPerTick after each tick; the last repeats
    std::vector<int64_t> tickFrames;
    const float* block = nullptr;  // the block being filled
    int64_t blocksDone = 0;
    int32_t calls = 0;
};
TickProbe probe;

void probeTick(engine::Player* player) {
    int32_t mixed = 0;
    while (mixed < player->blockFrames && probe.block[mixed * 2] != 0.0f) mixed++;
    probe.tickFrames.push_back(probe.blocksDone * player->blockFrames + mixed);
    const size_t i = size_t(probe.calls++);
    player->samplesPerTick = probe.lengths[i < probe.lengths.size() ? i : probe.lengths.size() - 1];
}

std::vector<int16_t> constantFrames(200000, 8000);

void startConstantVoice(engine::Player* player) {
    static engine::Sample level{};
    level.data = constantFrames.data();
    level.length = uint32_t(constantFrames.size() - engine::kSpareFrames);
    level.loopLength = level.length;
    level.loopMode = engine::LOOP_NONE;
    level.bits = 16;
    level.volume = 64;
    engine::Voice& v = player->voices[0];
    v.sample = &level;
    v.volume = 255;
    v.pan = 128;
    v.leftVolume = v.rightVolume = v.rampTargetLeft = v.rampTargetRight = 128;
    v.rampLeft = v.rampRight = 128 * 256;
    v.rampRemaining = 0;
    v.step = 1;
    v.stepFrac = 0;
    v.direction = 1;
}

TEST(FillBlock, TicksFallWhereTheirLengthsPutThemAcrossBlocks) {
    struct Case {
        const char* what;
        int32_t rate;
        std::vector<int32_t> lengths;
        int blocks;
        std::vector<int64_t> frames;
        int32_t untilTickAfter;  // samplesUntilTick after the last block
    };
    const Case cases[] = {
        {"a tick longer than a block spreads over blocks", 44100, {2000}, 5, {0, 2000, 4000}, 1580},
        {"several ticks in one block", 44100, {300}, 2, {0, 300, 600, 900, 1200, 1500}, 32},
        {"a tick of exactly one block starts every block", 44100, {884}, 3, {0, 884, 1768}, 0},
        {"lengths change from tick to tick", 44100, {100, 1000, 50}, 2, {0, 100, 1100, 1150, 1200, 1250, 1300, 1350, 1400, 1450, 1500, 1550, 1600, 1650, 1700, 1750}, 32},
        {"a tick without frames lasts one frame", 44100, {0}, 1, {}, 0},
        {"blocks of 960 frames at 48000", 48000, {700}, 3, {0, 700, 1400, 2100, 2800}, 620},
        {"a tick of one block at 48000", 48000, {960}, 2, {0, 960}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::Song song{};
        song.defaultBpm = 125;
        song.defaultSpeed = 6;
        song.tickHandler = probeTick;
        engine::Player player{};
        ASSERT_TRUE(engine::initPlayer(&player, &song, c.rate, engine::PLAYBACK_DEFAULT));
        probe = TickProbe{};
        probe.lengths = c.lengths;
        startConstantVoice(&player);
        std::vector<float> block(size_t(player.blockFrames) * 2);
        probe.block = block.data();
        for (int b = 0; b < c.blocks; ++b) {
            engine::fillBlock(&player, block.data());
            probe.blocksDone++;
        }
        if (c.lengths[0] == 0) {
            ASSERT_EQ(probe.tickFrames.size(), size_t(player.blockFrames));
            for (int64_t i = 0; i < player.blockFrames; ++i) EXPECT_EQ(probe.tickFrames[size_t(i)], i);
        } else {
            EXPECT_EQ(probe.tickFrames, c.frames);
        }
        EXPECT_EQ(player.samplesUntilTick, c.untilTickAfter);
        EXPECT_EQ(player.framesFilled, uint64_t(c.blocks) * uint64_t(player.blockFrames));
        engine::releasePlayer(&player);
    }
}

// --- The ring at the player's rate ---------------------------------------------

// The ring holds 100 blocks of 20 ms at the player's rate, the device is
// opened at that rate, and the ring is filled round once before it plays.
TEST_F(PlaybackTest, RingAndDeviceFollowThePlayersRate) {
    struct Case {
        int32_t rate, blockFrames, ringFrames, rampLength;
    } cases[] = {
        {44100, 884, 88400, 128},
        {48000, 960, 96000, 139},
        {22050, 444, 44400, 64},
        {8000, 160, 16000, 23},
        {96000, 1920, 192000, 278},
    };
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        platform::resetTestWaveOut();
        PlayerPtr player = makePlayer(song, c.rate);
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->blockFrames, c.blockFrames);
        EXPECT_EQ(player->rampLength, c.rampLength);
        ASSERT_TRUE(engine::startPlayback(player.get()));
        EXPECT_EQ(platform::testWaveOutOpenedRate(), uint32_t(c.rate));
        EXPECT_EQ(engine::blockFrames, c.blockFrames);
        EXPECT_EQ(engine::ringFrames, c.ringFrames);
        EXPECT_EQ(engine::blockCount, 100);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(engine::floatRing) % 16, 0u);
        EXPECT_EQ(platform::testWaveOutBuffer().byteLength, uint32_t(c.ringFrames) * 4);
        EXPECT_EQ(engine::fillIndex, 0);  // all 100 blocks filled, and round to the first
        EXPECT_EQ(player->delivered, uint64_t(c.ringFrames));
        engine::stopPlayback();
        EXPECT_TRUE(playback::stopped());
    }
}

// --- Playback on the test device -------------------------------------------------

TEST_F(PlaybackTest, PlayPrefillsTheRingAndStartsTheDeviceAndThread) {
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    const std::vector<uint8_t> reference = playback::renderReference(song, kRingBytes);
    ASSERT_TRUE(engine::playSong(song));
    EXPECT_TRUE(platform::testWaveOutPlaying());
    EXPECT_EQ(platform::testLiveThreads(), 1);
    EXPECT_GE(platform::testPriorityRequests(), 1);
    ASSERT_NE(engine::playingPlayer, nullptr);
    EXPECT_EQ(engine::playingPlayer->song, song);
    EXPECT_EQ(engine::playingPlayer->rate, 44100);
    EXPECT_EQ(engine::playingPlayer->loops, -1);  // the programs' song plays for ever
    EXPECT_EQ(platform::testWaveOutOpenedRate(), 44100u);
    EXPECT_EQ(engine::fillIndex, 0);  // the device has not moved, so the thread filled nothing
    const platform::WaveBuffer buffer = platform::testWaveOutBuffer();
    EXPECT_EQ(buffer.data, engine::pcmRing);
    EXPECT_EQ(buffer.byteLength, 353600u);
    EXPECT_EQ(buffer.flags, 12u);
    EXPECT_EQ(buffer.loops, 0xFFFFFFFFu);
    // The whole ring holds the song's first two seconds before anything plays.
    const auto* ring = static_cast<const uint8_t*>(buffer.data);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), ring));
}

// Whole loops that nobody hears keep the ring offset and move the 32-bit count
// on; in two halves each is forward movement (less than 2^31 bytes).
void skipTwelveThousandLoops() {
    for (int half = 0; half < 2; ++half) {
        platform::skipTestWaveOutLoops(6073);
        ASSERT_TRUE(platform::waitForTestPositionQueries(2, 5000));
    }
}

// Whatever way the device's position moves, it plays exactly what the player
// renders.
TEST_F(PlaybackTest, DevicePlaysExactlyWhatThePlayerRenders) {
    struct Case {
        const char* what;
        uint32_t length;                      // bytes played and compared
        std::function<void(uint32_t)> play;  // moves the device on by that many bytes
    };
    const Case cases[] = {
        {"in steps not aligned to blocks, three and a half loops of the ring", 7 * kRingBytes / 2,
         [](uint32_t length) { playback::playOn(length, 23 * kBlockBytes + 4 * 97); }},
        {"across the wrap of the device's 32-bit count", 130 * kBlockBytes,
         [](uint32_t length) {
             playback::playOn(5 * kBlockBytes, kBlockBytes);
             skipTwelveThousandLoops();  // the count 35 blocks short of 2^32
             EXPECT_GT(platform::testWaveOutPosition(), 0xFFFFFFFFu - 36 * kBlockBytes);
             playback::playOn(length - 5 * kBlockBytes, 10 * kBlockBytes);
             EXPECT_LT(platform::testWaveOutPosition(), 100 * kBlockBytes);  // the count wrapped
         }},
        {"with a reading a little below the last one, which is not a wrap", 160 * kBlockBytes,
         [](uint32_t length) {
             playback::playOn(40 * kBlockBytes, 20 * kBlockBytes);
             platform::stepBackTestWaveOutCount(3 * kBlockBytes);
             ASSERT_TRUE(platform::waitForTestPositionQueries(2, 5000));
             playback::playOn(length - 40 * kBlockBytes, 20 * kBlockBytes);
         }},
        {"with a reading a little below the last one, across the wrap", 160 * kBlockBytes,
         [](uint32_t length) {
             playback::playOn(40 * kBlockBytes, 20 * kBlockBytes);
             skipTwelveThousandLoops();  // 256 bytes short of 2^32
             playback::playOn(kBlockBytes, kBlockBytes);
             platform::stepBackTestWaveOutCount(3 * kBlockBytes);
             EXPECT_GT(platform::testWaveOutPosition(), 0x80000000u);
             ASSERT_TRUE(platform::waitForTestPositionQueries(2, 5000));
             playback::playOn(length - 41 * kBlockBytes, 20 * kBlockBytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine::Song* song = load(playback::musicModule());
        ASSERT_NE(song, nullptr);
        const std::vector<uint8_t> reference = playback::renderReference(song, c.length);
        ASSERT_GT(std::count_if(reference.begin(), reference.end(), [](uint8_t b) { return b != 0; }),
                  c.length / 2);  // the song is heard throughout
        ASSERT_TRUE(engine::playSong(song));
        c.play(c.length);
        EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), reference));
        ASSERT_TRUE(engine::stopSong(song));
        platform::resetTestWaveOut();
    }
}

// A player plays from where it stands, at its own rate: after a seek into the
// middle of a block the device plays exactly the frames a render from the
// start gives after that many, and the position heard counts from there.
TEST_F(PlaybackTest, DevicePlaysThePlayerFromWhereItStandsAtItsRate) {
    struct Case {
        const char* what;
        int32_t rate;
        uint64_t seek;  // frames; 0: not seeked
    };
    const Case cases[] = {
        {"at 48000 Hz", 48000, 0},
        {"seeked into the middle of a block", 44100, 37 * 884 + 411},
        {"at 48000 Hz, seeked to the frame after a block's first", 48000, 250 * 960 + 1},
        {"at 22050 Hz, seeked to a block's last frame", 22050, 3 * 444 + 443},
    };
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::resetTestWaveOut();
        const uint32_t block = uint32_t(engine::blockFramesAt(c.rate)) * 4;  // bytes
        const uint32_t length = 130 * block;                                 // beyond one ring
        std::vector<uint8_t> reference;
        {
            PlayerPtr fromStart = makePlayer(song, c.rate);
            ASSERT_NE(fromStart, nullptr);
            reference = renderBytes(fromStart.get(), uint32_t(c.seek * 4) + length);
            reference.erase(reference.begin(), reference.begin() + std::ptrdiff_t(c.seek * 4));
        }
        PlayerPtr player = makePlayer(song, c.rate);
        ASSERT_NE(player, nullptr);
        if (c.seek) {
            ASSERT_TRUE(engine::seekFrame(player.get(), c.seek));
        }
        ASSERT_TRUE(engine::startPlayback(player.get()));
        EXPECT_EQ(platform::testWaveOutOpenedRate(), uint32_t(c.rate));
        playback::playOn(length, 23 * block + 4 * 97);
        EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), reference));
        engine::HeardPosition heard{};
        ASSERT_TRUE(engine::heardPosition(&heard));
        EXPECT_EQ(heard.frame, c.seek + length / 4);
        EXPECT_FALSE(heard.ended);
        engine::stopPlayback();
        EXPECT_TRUE(playback::stopped());
    }
}

// One tick per block: the ticks count the blocks filled.
std::atomic<int32_t> blocksFilled{0};

void tickEveryBlock(engine::Player* player) {
    blocksFilled++;
    player->samplesPerTick = 884;
}

// The device's 32-bit count, read by the mixer thread: only movement forward,
// modulo 2^32, moves the play position; the thread refills the blocks up to
// the one being played.
TEST_F(PlaybackTest, PlayPositionFollowsOnlyForwardMovementOfTheDeviceCount) {
    constexpr uint32_t ring = kRingBytes;
    constexpr uint32_t block = kBlockBytes;
    constexpr uint32_t nearWrap = 12146 * ring + 10 * block;  // 2^32 - 106336, block 10
    struct Step {
        const char* what;
        uint32_t reading;
        int32_t playBlock;
        int32_t refilled;
    };
    const Step steps[] = {
        {"steady at the start", 0, 0, 0},
        {"ten blocks on", 10 * block, 10, 10},
        {"a small step back", 10 * block - 388, 10, 0},
        {"back where it was", 10 * block, 10, 0},
        {"6073 whole loops on, less than 2^31 bytes", 6073 * ring + 10 * block, 10, 0},
        {"6073 loops more, 106336 bytes short of 2^32", nearWrap, 10, 0},
        {"across the wrap, 40 blocks on", nearWrap + 40 * block, 50, 40},
        {"back across the wrap, 1000 bytes short of 2^32", 0u - 1000u, 50, 0},
        {"across the wrap again, 2 blocks past the furthest", nearWrap + 42 * block, 52, 2},
        {"a jump of a ring and 3 blocks", nearWrap + 42 * block + ring + 3 * block + 1000, 55, 3},
        {"steady after the jump", nearWrap + 42 * block + ring + 3 * block + 1000, 55, 0},
    };
    engine::installResourceStreams();
    static engine::Song song;
    song = engine::Song{};
    song.defaultBpm = 125;
    song.tickHandler = tickEveryBlock;
    ASSERT_TRUE(engine::playSong(&song));
    for (const Step& s : steps) {
        const int32_t before = blocksFilled;
        platform::setTestWaveOutCount(s.reading);
        ASSERT_TRUE(platform::waitForTestPositionQueries(2, 5000)) << s.what;
        EXPECT_EQ(engine::fillIndex, s.playBlock) << s.what << " (reading " << s.reading << ")";
        EXPECT_EQ(blocksFilled - before, s.refilled) << s.what << " (reading " << s.reading << ")";
    }
    engine::stopSong(&song);
}

// --- A device that goes away --------------------------------------------------

// The mixer thread lets a lost device go and asks for the default device at
// once, then after every second of its sleep while none opens; the new device
// plays on from the start of the block that was playing, without a restart.
TEST_F(PlaybackTest, LostDeviceIsReopenedAndPlaysOnWhereItWas) {
    struct Case {
        const char* what;
        bool queryFails;   // else the position stands still
        int refusedOpens;  // attempts that open nothing before a device comes back
        bool keepsRing;    // the lost device does not give the ring back
    };
    const Case cases[] = {
        {"the position query fails", true, 0, false},
        {"the position stands still", false, 0, false},
        {"no device opens for two attempts", true, 2, false},
        {"the lost device keeps the ring", true, 0, true},
    };
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    const uint32_t played = 30 * kBlockBytes + 1000;  // into block 30
    const uint32_t after = 150 * kBlockBytes;
    const std::vector<uint8_t> reference = playback::renderReference(song, 30 * kBlockBytes + after);
    const std::vector<uint8_t> start(reference.begin(), reference.begin() + played);
    const std::vector<uint8_t> resumed(reference.begin() + 30 * kBlockBytes, reference.end());
    for (const Case& c : cases) {
        platform::resetTestWaveOut();
        ASSERT_TRUE(engine::playSong(song)) << c.what;
        playback::playOn(played, 10 * kBlockBytes);
        EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), start)) << c.what;
        const void* ring = engine::pcmRing;

        platform::setTestWaveOutFaults({c.refusedOpens > 0, false, false, false, c.keepsRing});
        if (c.queryFails) platform::loseTestWaveOut();
        if (c.refusedOpens > 0) {
            ASSERT_TRUE(platform::waitForTestOpenAttempts(1 + c.refusedOpens, 10000)) << c.what;
            platform::setTestWaveOutFaults({});
        }
        ASSERT_TRUE(platform::waitForTestOpenAttempts(2 + c.refusedOpens, 10000)) << c.what;
        platform::setTestWaveOutFaults({});
        ASSERT_TRUE(platform::waitForTestPositionQueries(2, 5000)) << c.what;
        EXPECT_TRUE(platform::testWaveOutPlaying()) << c.what;

        // Time as the mixer thread slept it: the loss seen at once, or after
        // a second of standing still; then an attempt each second.
        const std::vector<platform::TestOpenAttempt> attempts = platform::testOpenAttempts();
        ASSERT_EQ(attempts.size(), size_t(2 + c.refusedOpens)) << c.what;
        const int64_t noticed = attempts[1].sinceNewAnswerMs;
        if (c.queryFails) {
            EXPECT_EQ(noticed, 0) << c.what;
        } else {
            EXPECT_GT(noticed, 1000) << c.what;
            EXPECT_LE(noticed, 1040) << c.what;  // within two polls of 20 ms
        }
        for (size_t i = 2; i < attempts.size(); ++i) {
            const int64_t gap = attempts[i].sleptMs - attempts[i - 1].sleptMs;
            EXPECT_GE(gap, 1000) << c.what << ", attempt " << i;
            EXPECT_LE(gap, 1040) << c.what << ", attempt " << i;
        }
        EXPECT_EQ(engine::pcmRing != ring, c.keepsRing) << c.what;

        playback::playOn(after, 20 * kBlockBytes);
        EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), resumed)) << c.what;
        // The position heard counts the block that played again once only.
        engine::HeardPosition heard{};
        ASSERT_TRUE(engine::heardPosition(&heard)) << c.what;
        EXPECT_EQ(heard.frame, uint64_t(30 * kBlockBytes + after) / 4) << c.what;
        engine::stopSong(song);
        EXPECT_TRUE(playback::stopped()) << c.what;
    }
}

// --- Where the sound ends, pause, levels ---------------------------------------

// How a player ends: from which order position, after one pass or never, and
// after how many frames at most (0: no limit).
struct Ending {
    int32_t startOrder;
    bool onePass;
    uint64_t maxFrames;
};

// A player of the song that starts at the order position, for one pass or for ever.
PlayerPtr playerFrom(const engine::Song* song, const Ending& ending) {
    PlayerPtr player = makePlayer(song, engine::kDefaultRate, ending.onePass ? 0 : -1);
    if (player && ending.startOrder != 0) engine::resetPlayback(player.get(), ending.startOrder);
    return player;
}

// The song's first frames as a player renders them, cut here at the frame
// limit, then silence up to bytes.
std::vector<uint8_t> renderThenSilence(const engine::Song* song, const Ending& ending, uint32_t bytes) {
    PlayerPtr player = playerFrom(song, ending);
    std::vector<uint8_t> out;
    std::vector<int16_t> chunk(2 * 1000);
    while (player && out.size() < bytes) {
        int32_t frames = engine::renderS16(player.get(), chunk.data(), 1000);
        if (ending.maxFrames) frames = int32_t(std::min<uint64_t>(frames, ending.maxFrames - out.size() / 4));
        if (frames == 0) break;
        playback::appendLittleEndian(out, chunk.data(), size_t(frames) * 2);
    }
    out.resize(bytes, 0);
    return out;
}

// With an end (one pass, a frame limit or both) the device gets exactly the
// render's frames up to that end and silence after it, whether the end lies
// in the two seconds filled before the device starts or later; the position
// heard tells when the device has got there.
TEST_F(PlaybackTest, SoundEndsWithSilenceAfterOnePassOrAFrameLimit) {
    struct Case {
        const char* what;
        bool patternOneOnly;  // a song of one 16-row pattern: one pass ends within 2 s
        Ending ending;
    };
    const Case cases[] = {
        {"one pass ending inside the first ring", true, {0, true, 0}},
        {"one pass from order 1, ending after the first ring", false, {1, true, 0}},
        {"a limit of 3 s (not a whole block), looping song", false, {0, false, 132300}},
        {"a limit shorter than the pass", false, {0, true, 100000}},
        {"a pass shorter than the limit", true, {0, true, 200000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::resetTestWaveOut();
        xmb::Module module = playback::musicModule();
        if (c.patternOneOnly) module.orders = {1};
        engine::Song* song = load(module);
        ASSERT_NE(song, nullptr);
        uint64_t pass = UINT64_MAX;
        if (c.ending.onePass) {
            PlayerPtr counter = makePlayer(song);
            ASSERT_NE(counter, nullptr);
            pass = engine::runPass(counter.get(), c.ending.startOrder);
        }
        const uint64_t end = c.ending.maxFrames ? std::min<uint64_t>(pass, c.ending.maxFrames) : pass;
        ASSERT_GT(end, 40000u);
        ASSERT_LT(end, 300000u);
        const uint32_t bytes = uint32_t(end * 4 + 3 * kRingBytes / 2);  // 1.5 s of silence after it
        const std::vector<uint8_t> expected = renderThenSilence(song, c.ending, bytes);
        const auto endByte = expected.begin() + std::ptrdiff_t(end * 4);
        ASSERT_TRUE(std::any_of(endByte - 8000, endByte, [](uint8_t b) { return b != 0; }))
            << "the song sounds up to its end";

        PlayerPtr player = playerFrom(song, c.ending);
        ASSERT_NE(player, nullptr);
        player->length = c.ending.maxFrames;
        ASSERT_TRUE(engine::startPlayback(player.get()));
        const uint32_t beforeEnd = uint32_t(end * 4) / kBlockBytes * kBlockBytes - kBlockBytes;
        playback::playOn(beforeEnd, 20 * kBlockBytes);
        engine::HeardPosition at{};
        ASSERT_TRUE(engine::heardPosition(&at));
        EXPECT_LT(at.frame, end);
        EXPECT_FALSE(at.ended);
        playback::playOn(bytes - beforeEnd, 20 * kBlockBytes);
        ASSERT_TRUE(engine::heardPosition(&at));
        EXPECT_GE(at.frame, end);
        EXPECT_TRUE(at.ended);
        EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), expected));
        int32_t left = -1, right = -1;
        EXPECT_TRUE(engine::heardLevels(&left, &right));
        EXPECT_EQ(left, 0);  // silence is heard now
        EXPECT_EQ(right, 0);
        engine::stopPlayback();
    }
}

bool waitForTestDevicePaused(bool paused) {
    for (int i = 0; i < 500; ++i) {
        if (platform::testWaveOutPaused() == paused) return true;
        platform::waitForTestPositionQueries(1, 100);
    }
    return false;
}

// Paused, the device plays nothing and its position stands still for as long
// as it likes without being taken for lost; playing on, not a byte is skipped
// or repeated. The levels are those of the block the device plays.
TEST_F(PlaybackTest, PauseHoldsTheDeviceAndLosesNothing) {
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    EXPECT_FALSE(engine::pausePlayback(true));  // nothing plays
    const std::vector<uint8_t> reference = playback::renderReference(song, 200 * kBlockBytes);
    ASSERT_TRUE(engine::playSong(song));
    const uint32_t first = 60 * kBlockBytes + 400;
    playback::playOn(first, 20 * kBlockBytes);

    ASSERT_TRUE(engine::pausePlayback(true));
    ASSERT_TRUE(waitForTestDevicePaused(true));
    EXPECT_FALSE(platform::advanceTestWaveOut(kBlockBytes));
    ASSERT_TRUE(platform::waitForTestPositionQueries(60, 5000));  // 1.2 s of the mixer's sleep
    EXPECT_EQ(platform::testOpenAttempts().size(), 1u) << "a paused device is not lost";
    engine::HeardPosition at{};
    ASSERT_TRUE(engine::heardPosition(&at));
    EXPECT_EQ(at.frame, first / 4);

    int32_t left = 0, right = 0;
    for (uint32_t i = 60 * kBlockBytes; i < 61 * kBlockBytes; i += 4) {
        left = std::max(left, std::abs(int32_t(int16_t(reference[i] | reference[i + 1] << 8))));
        right = std::max(right, std::abs(int32_t(int16_t(reference[i + 2] | reference[i + 3] << 8))));
    }
    ASSERT_GT(left + right, 0);
    int32_t heardLeft = -1, heardRight = -1;
    EXPECT_TRUE(engine::heardLevels(&heardLeft, &heardRight));
    EXPECT_EQ(heardLeft, left);
    EXPECT_EQ(heardRight, right);

    ASSERT_TRUE(engine::pausePlayback(false));
    ASSERT_TRUE(waitForTestDevicePaused(false));
    playback::playOn(uint32_t(reference.size()) - first, 20 * kBlockBytes);
    EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), reference));
    ASSERT_TRUE(engine::stopSong(song));
    EXPECT_FALSE(engine::pausePlayback(false));
    EXPECT_FALSE(engine::heardLevels(&heardLeft, &heardRight));
    EXPECT_EQ(heardLeft, 0);
    EXPECT_FALSE(engine::heardPosition(&at));
    EXPECT_EQ(at.frame, 0u);
}

// --- Stopping and starting ------------------------------------------------------

TEST_F(PlaybackTest, StopWhileNoDeviceOpensIsClean) {
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(engine::playSong(song));
    playback::playOn(10 * kBlockBytes, 10 * kBlockBytes);
    platform::setTestWaveOutFaults({true, false, false, false, false});
    platform::loseTestWaveOut();
    ASSERT_TRUE(platform::waitForTestOpenAttempts(2, 5000));
    EXPECT_FALSE(platform::testWaveOutOpen());
    EXPECT_TRUE(engine::stopSong(song));
    EXPECT_TRUE(playback::stopped());
}

TEST_F(PlaybackTest, StopWhileStoppedStaysStopped) {
    engine::Song song{};
    EXPECT_FALSE(engine::stopSong(nullptr));
    EXPECT_TRUE(engine::stopSong(&song));
    EXPECT_TRUE(engine::stopSong(&song));
    engine::stopPlayback();
    EXPECT_TRUE(playback::stopped());
    EXPECT_TRUE(engine::mixerFinished);
    EXPECT_FALSE(engine::playSong(nullptr));
    EXPECT_STREQ(engine::lastPlaybackError(), "no song to play");
    EXPECT_FALSE(engine::startPlayback(nullptr));
    EXPECT_STREQ(engine::lastPlaybackError(), "no song to play");
    EXPECT_TRUE(playback::stopped());
}

TEST_F(PlaybackTest, StopEndsThreadDeviceAndBuffers) {
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(engine::playSong(song));
    playback::playOn(150 * kBlockBytes, 30 * kBlockBytes);
    EXPECT_TRUE(engine::stopSong(song));
    EXPECT_TRUE(playback::stopped());
    EXPECT_TRUE(engine::mixerFinished);
    EXPECT_FALSE(engine::mixerBusy);
}

TEST_F(PlaybackTest, PlayWhilePlayingRestartsWithTheNewSongFromItsStart) {
    engine::Song* first = load(playback::musicModule(49));
    engine::Song* second = load(playback::musicModule(37));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::vector<uint8_t> reference = playback::renderReference(second, 150 * kBlockBytes);
    for (engine::Song* again : {first, second}) {
        ASSERT_TRUE(engine::playSong(first));
        playback::playOn(120 * kBlockBytes, 40 * kBlockBytes);
        ASSERT_TRUE(engine::playSong(again == first ? second : second));
        EXPECT_EQ(platform::testLiveThreads(), 1);
        engine::HeardPosition at{};
        ASSERT_TRUE(engine::heardPosition(&at));
        EXPECT_EQ(at.row.order, 0);
        EXPECT_EQ(at.row.row, 0);
        EXPECT_EQ(at.frame, 0u);
        playback::playOn(150 * kBlockBytes, 40 * kBlockBytes);
        EXPECT_EQ(platform::testWaveOutCapture(), reference);
    }
}

// Starting a player ends the one that played: the mixer thread lets go of it
// at once (it may be freed while the new one plays), and the device plays the
// new player from where it stands.
TEST_F(PlaybackTest, StartingAnotherPlayerLetsTheFirstGo) {
    engine::Song* song = load(playback::musicModule(49));
    ASSERT_NE(song, nullptr);
    PlayerPtr first = makePlayer(song);
    PlayerPtr second = makePlayer(song);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(engine::seekFrame(second.get(), 100000));
    std::vector<uint8_t> reference;
    {
        PlayerPtr fromStart = makePlayer(song);
        reference = renderBytes(fromStart.get(), 100000 * 4 + 150 * kBlockBytes);
        reference.erase(reference.begin(), reference.begin() + 100000 * 4);
    }
    ASSERT_TRUE(engine::startPlayback(first.get()));
    playback::playOn(120 * kBlockBytes, 40 * kBlockBytes);
    platform::resetTestWaveOut();
    ASSERT_TRUE(engine::startPlayback(second.get()));
    EXPECT_EQ(engine::playingPlayer, second.get());
    EXPECT_EQ(platform::testLiveThreads(), 1);
    first.reset();  // freed while the second plays
    playback::playOn(150 * kBlockBytes, 40 * kBlockBytes);
    EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), reference));
}

TEST_F(PlaybackTest, RepeatedPlayAndStopCyclesAreClean) {
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    for (int cycle = 0; cycle < 12; ++cycle) {
        ASSERT_TRUE(engine::playSong(song));
        if (cycle % 3) playback::playOn(uint32_t(cycle) * 9 * kBlockBytes, 20 * kBlockBytes);
        ASSERT_TRUE(engine::stopSong(song));
        ASSERT_EQ(platform::testLiveThreads(), 0);
        ASSERT_FALSE(platform::testWaveOutOpen());
    }
}

// Releasing the song a player plays ends its playback first, whether the
// programs' player or one of the caller's plays it.
TEST_F(PlaybackTest, FreeingThePlayingSongEndsPlaybackFirst) {
    for (bool programs : {true, false}) {
        SCOPED_TRACE(programs ? "playSong" : "a player of the caller's");
        engine::Song* song = load(playback::musicModule());
        ASSERT_NE(song, nullptr);
        PlayerPtr player = programs ? nullptr : makePlayer(song);
        ASSERT_TRUE(programs ? engine::playSong(song) : engine::startPlayback(player.get()));
        playback::playOn(140 * kBlockBytes, 30 * kBlockBytes);
        EXPECT_TRUE(release(song));
        EXPECT_TRUE(playback::stopped());
        platform::resetTestWaveOut();
    }
}

// Failures after the device has opened leave everything stopped and report false.
TEST_F(PlaybackTest, FailuresOnTheWayToPlayingReturnFalseAndStayStopped) {
    struct Case {
        const char* what;
        platform::TestWaveOutFaults faults;
        bool threadFails;
        const char* reason;  // lastPlaybackError: the step, then the backend's words
    };
    const Case cases[] = {
        {"header preparation refused", {false, true, false, false, false}, false,
         "the audio device refuses the sound buffer: test device prepare refused"},
        {"write refused", {false, false, true, false, false}, false,
         "the audio device does not start playing: test device write refused"},
        {"thread cannot start", {}, true, "the mixer thread cannot start: test thread start refused"},
    };
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    for (const Case& c : cases) {
        ASSERT_TRUE(engine::playSong(song)) << c.what;  // earlier playback, to be stopped too
        EXPECT_STREQ(engine::lastPlaybackError(), "") << c.what;
        platform::setTestWaveOutFaults(c.faults);
        platform::setTestThreadStartFails(c.threadFails);
        EXPECT_FALSE(engine::playSong(song)) << c.what;
        EXPECT_STREQ(engine::lastPlaybackError(), c.reason);
        EXPECT_TRUE(playback::stopped()) << c.what;
        platform::setTestWaveOutFaults({});
        platform::setTestThreadStartFails(false);
    }
    // And playback works again afterwards, with nothing left to report.
    EXPECT_TRUE(engine::playSong(song));
    EXPECT_STREQ(engine::lastPlaybackError(), "");
}

// A device that will not give the buffer back may still read it: the ring
// stays allocated, whatever playback does next.
TEST_F(PlaybackTest, RingTheDeviceKeepsIsNotFreed) {
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    const std::vector<uint8_t> reference = playback::renderReference(song, kRingBytes);
    ASSERT_TRUE(engine::playSong(song));
    const platform::WaveBuffer kept = platform::testWaveOutBuffer();
    platform::setTestWaveOutFaults({false, false, false, false, true});
    EXPECT_TRUE(engine::stopSong(song));
    EXPECT_TRUE(playback::stopped());
    platform::setTestWaveOutFaults({});
    ASSERT_TRUE(engine::playSong(song));  // new rings for the next device
    EXPECT_NE(static_cast<void*>(engine::pcmRing), kept.data);
    const auto* bytes = static_cast<const uint8_t*>(kept.data);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), bytes));
}

// A device that does not open takes nothing from the player: it stands where
// it stood, and renders on from there.
TEST_F(PlaybackTest, DeviceThatDoesNotOpenLeavesThePlayerWhereItStood) {
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    std::vector<uint8_t> reference;
    {
        PlayerPtr fromStart = makePlayer(song);
        reference = renderBytes(fromStart.get(), 3 * kRingBytes);
    }
    PlayerPtr player = makePlayer(song);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(renderBytes(player.get(), kRingBytes + 1000 * 4).size(), kRingBytes + 1000 * 4);
    platform::setTestWaveOutFaults({true, false, false, false, false});
    EXPECT_FALSE(engine::startPlayback(player.get()));
    EXPECT_STREQ(engine::lastPlaybackError(), "the audio device cannot be opened: test device open refused");
    EXPECT_TRUE(playback::stopped());
    EXPECT_EQ(player->delivered, uint64_t(kRingBytes / 4 + 1000));
    const std::vector<uint8_t> rest = renderBytes(player.get(), 2 * kRingBytes - 1000 * 4);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), reference.begin() + kRingBytes + 1000 * 4));

    EXPECT_FALSE(engine::playSong(song));  // the programs' player alike
    EXPECT_STREQ(engine::lastPlaybackError(), "the audio device cannot be opened: test device open refused");
    EXPECT_TRUE(playback::stopped());
}

TEST_F(PlaybackTest, PlayWithoutStreamFunctionsStopsAndFails) {
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(engine::playSong(song));
    engine::setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(engine::playSong(song));
    EXPECT_STREQ(engine::lastPlaybackError(), "no song input installed");
    EXPECT_FALSE(platform::testWaveOutOpen());
    EXPECT_EQ(platform::testLiveThreads(), 0);
    engine::installResourceStreams();
}

// A reset brings tempo, position, channels, voices and counts back to the
// start at the order position; the listener's controls stay as they are.
TEST_F(PlaybackTest, ResetStartsThePlayerAfresh) {
    engine::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    PlayerPtr owned = makePlayer(song);
    ASSERT_NE(owned, nullptr);
    engine::Player* player = owned.get();
    std::vector<int16_t> frames(2 * 5000);
    ASSERT_EQ(engine::renderS16(player, frames.data(), 5000), 5000);
    player->globalVolume = 3;
    player->speed = 1;
    player->order = 2;
    player->row = 7;
    player->tick = 4;
    player->patternDelayTicks = 9;
    player->nextOrder = 1;
    player->nextRow = 3;
    player->samplesUntilTick = 77;
    player->channels[1].volume = 99;
    player->channels[1].voice = nullptr;
    player->channels[5].volume = 42;  // beyond the song's 4 channels
    player->voices[40].position = 1234;
    player->mutedChannels = 0x5;
    player->gain = 0.5f;
    player->separation = 40;
    player->length = 12345;
    engine::resetPlayback(player, 1);
    EXPECT_EQ(player->globalVolume, 64);
    EXPECT_EQ(player->speed, 6);
    EXPECT_EQ(player->order, 1);
    EXPECT_EQ(player->startOrder, 1);
    EXPECT_EQ(player->row, 0);
    EXPECT_EQ(player->tick, 0);
    EXPECT_EQ(player->patternDelayTicks, 0);
    EXPECT_EQ(player->nextOrder, -1);
    EXPECT_EQ(player->nextRow, -1);
    EXPECT_EQ(player->samplesUntilTick, 0);
    EXPECT_EQ(player->samplesPerTick, 882);
    EXPECT_EQ(player->channels[1].volume, 0);
    EXPECT_EQ(player->channels[1].voice, &player->voices[1]);
    EXPECT_EQ(player->channels[5].volume, 0);
    EXPECT_EQ(player->channels[5].voice, nullptr);  // no voice for a channel the song does not have
    EXPECT_EQ(player->voices[40].position, 0);
    EXPECT_EQ(player->voices[40].index, 40);
    EXPECT_EQ(player->voices[40].step, 1u);
    EXPECT_EQ(player->framesFilled, 0u);
    EXPECT_EQ(player->delivered, 0u);
    EXPECT_EQ(player->pendingFrames, 0);
    EXPECT_EQ(player->reached.order, 1);
    EXPECT_EQ(player->reached.pattern, 1);
    EXPECT_EQ(player->mutedChannels, 0x5u);
    EXPECT_EQ(player->gain, 0.5f);
    EXPECT_EQ(player->separation, 40);
    EXPECT_EQ(player->loops, -1);
    EXPECT_EQ(player->length, 12345u);
}

}  // namespace
