#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "platform/test/test_thread.h"
#include "platform/test/test_wave_out.h"
#include "playback/playback.h"
#include "playback/resource_streams.h"
#include "player/play/channel.h"
#include "player/module/load.h"
#include "player/play/start.h"
#include "player/render.h"
#include "player/module/stream.h"
#include "player/mix/voice.h"
#include "tests/playback_fixture.h"

namespace {

using playback::kBlockBytes;
using playback::kRingBytes;
using playback::PlaybackTest;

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
        xm::convertToPcm16(out, in, 1);
        EXPECT_EQ(out[0], c.out) << c.what;
    }
    std::vector<float> in;
    for (int repeat = 0; repeat < 3; ++repeat)
        for (const Case& c : cases) in.push_back(c.in);
    if (in.size() % 2) in.push_back(0.0f);
    std::vector<int16_t> out(in.size(), 111);
    xm::convertToPcm16(out.data(), in.data(), int32_t(in.size() / 2));
    for (size_t i = 0; i < 3 * std::size(cases); ++i)
        EXPECT_EQ(out[i], cases[i % std::size(cases)].out) << cases[i % std::size(cases)].what;
}

TEST(ConvertToPcm16, ConvertsBothSamplesOfEveryFrameInOrder) {
    const float in[6] = {1.0f, -1.0f, 100.4f, -100.6f, 32000.0f, -32000.0f};
    int16_t out[6] = {};
    xm::convertToPcm16(out, in, 3);
    const int16_t expected[6] = {1, -1, 100, -101, 32000, -32000};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(ConvertToPcm16, NothingHappensWithoutFramesOrPointers) {
    const float in[2] = {5.0f, 6.0f};
    int16_t out[2] = {7, 7};
    xm::convertToPcm16(out, in, 0);
    xm::convertToPcm16(out, in, -3);
    xm::convertToPcm16(nullptr, in, 1);
    xm::convertToPcm16(out, nullptr, 1);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 7);
}

// --- Block and tick arithmetic -------------------------------------------------

// A voice that plays a constant level marks every frame it has mixed, so the
// tick handler can see how far into the block it is called.
struct TickProbe {
    std::vector<int32_t> lengths;  // samplesPerTick after each tick; the last repeats
    std::vector<int64_t> tickFrames;
    int64_t blocksDone = 0;
    int32_t calls = 0;
};
TickProbe probe;

void probeTick(xm::Song* song) {
    const float* block = xm::floatRing + size_t(xm::fillIndex) * xm::blockFrames * 2;
    int32_t mixed = 0;
    while (mixed < xm::blockFrames && block[mixed * 2] != 0.0f) mixed++;
    probe.tickFrames.push_back(probe.blocksDone * xm::blockFrames + mixed);
    const size_t i = size_t(probe.calls++);
    song->samplesPerTick = probe.lengths[i < probe.lengths.size() ? i : probe.lengths.size() - 1];
}

std::vector<int16_t> constantFrames(200000, 8000);

void startConstantVoice() {
    static xm::Sample level{};
    level.data = constantFrames.data();
    level.length = uint32_t(constantFrames.size() - xm::kSpareFrames);
    level.loopLength = level.length;
    level.loopMode = xm::LOOP_NONE;
    level.bits = 16;
    level.volume = 64;
    xm::Voice& v = xm::voices[0];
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
        std::vector<int32_t> lengths;
        int blocks;
        std::vector<int64_t> frames;
        int32_t untilTickAfter;  // samplesUntilTick after the last block
    };
    const Case cases[] = {
        {"a tick longer than a block spreads over blocks", {2000}, 5, {0, 2000, 4000}, 1580},
        {"several ticks in one block", {300}, 2, {0, 300, 600, 900, 1200, 1500}, 32},
        {"a tick of exactly one block starts every block", {884}, 3, {0, 884, 1768}, 0},
        {"lengths change from tick to tick", {100, 1000, 50}, 2, {0, 100, 1100, 1150, 1200, 1250, 1300, 1350, 1400, 1450, 1500, 1550, 1600, 1650, 1700, 1750}, 32},
        {"a tick without frames lasts one frame", {0}, 1, {}, 0},
    };
    for (const Case& c : cases) {
        xm::Song song{};
        song.defaultBpm = 125;
        song.defaultSpeed = 6;
        song.tickHandler = probeTick;
        probe = TickProbe{};
        probe.lengths = c.lengths;
        ASSERT_TRUE(xm::startRendering(&song));
        startConstantVoice();
        for (int b = 0; b < c.blocks; ++b) {
            xm::renderNextBlock();
            probe.blocksDone++;
        }
        if (c.lengths[0] == 0) {
            ASSERT_EQ(probe.tickFrames.size(), 884u) << c.what;
            for (int64_t i = 0; i < 884; ++i) EXPECT_EQ(probe.tickFrames[size_t(i)], i) << c.what;
        } else {
            EXPECT_EQ(probe.tickFrames, c.frames) << c.what;
        }
        EXPECT_EQ(song.samplesUntilTick, c.untilTickAfter) << c.what;
        xm::stopRendering();
    }
}

TEST(FillBlock, RingSizesFollowTheOutputRate) {
    xm::Song song{};
    song.defaultBpm = 125;
    ASSERT_TRUE(xm::startRendering(&song));
    EXPECT_EQ(xm::blockFrames, 884);
    EXPECT_EQ(xm::ringFrames, 88400);
    EXPECT_EQ(xm::blockCount, 100);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(xm::floatRing) % 16, 0u);
    EXPECT_EQ(xm::rampLength, 128);
    // Blocks advance through the ring and wrap after the last one.
    for (int i = 0; i < 100; ++i) xm::renderNextBlock();
    EXPECT_EQ(xm::fillIndex, 0);
    xm::stopRendering();
}

// --- playSong and stopSong on the test device --------------------------------

TEST_F(PlaybackTest, PlayPrefillsTheRingAndStartsTheDeviceAndThread) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    const std::vector<uint8_t> reference = playback::renderReference(song, kRingBytes);
    ASSERT_TRUE(xm::playSong(song));
    EXPECT_TRUE(platform::testWaveOutPlaying());
    EXPECT_EQ(platform::testLiveThreads(), 1);
    EXPECT_GE(platform::testPriorityRequests(), 1);
    EXPECT_EQ(xm::playingSong, song);
    EXPECT_EQ(xm::fillIndex, 0);  // the device has not moved, so the thread filled nothing
    const platform::WaveBuffer buffer = platform::testWaveOutBuffer();
    EXPECT_EQ(buffer.data, xm::pcmRing);
    EXPECT_EQ(buffer.byteLength, 353600u);
    EXPECT_EQ(buffer.flags, 12u);
    EXPECT_EQ(buffer.loops, 0xFFFFFFFFu);
    // The whole ring holds the song's first two seconds before anything plays.
    const auto* ring = static_cast<const uint8_t*>(buffer.data);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), ring));
}

// Whatever way the device's position moves, it plays exactly what fillBlock
// renders.
// Whole loops that nobody hears keep the ring offset and move the 32-bit count
// on; in two halves each is forward movement (less than 2^31 bytes).
void skipTwelveThousandLoops() {
    for (int half = 0; half < 2; ++half) {
        platform::skipTestWaveOutLoops(6073);
        ASSERT_TRUE(platform::waitForTestPositionQueries(2, 5000));
    }
}

TEST_F(PlaybackTest, DevicePlaysExactlyWhatFillBlockRenders) {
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
        xm::Song* song = load(playback::musicModule());
        ASSERT_NE(song, nullptr);
        const std::vector<uint8_t> reference = playback::renderReference(song, c.length);
        ASSERT_GT(std::count_if(reference.begin(), reference.end(), [](uint8_t b) { return b != 0; }),
                  c.length / 2);  // the song is heard throughout
        ASSERT_TRUE(xm::playSong(song));
        c.play(c.length);
        EXPECT_EQ(platform::testWaveOutCapture(), reference);
        ASSERT_TRUE(xm::stopSong(song));
        platform::resetTestWaveOut();
    }
}

// One tick per block: the ticks count the blocks filled.
std::atomic<int32_t> blocksFilled{0};

void tickEveryBlock(xm::Song* song) {
    blocksFilled++;
    song->samplesPerTick = 884;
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
    xm::installResourceStreams();
    static xm::Song song;
    song = xm::Song{};
    song.defaultBpm = 125;
    song.tickHandler = tickEveryBlock;
    ASSERT_TRUE(xm::playSong(&song));
    for (const Step& s : steps) {
        const int32_t before = blocksFilled;
        platform::setTestWaveOutCount(s.reading);
        ASSERT_TRUE(platform::waitForTestPositionQueries(2, 5000)) << s.what;
        EXPECT_EQ(xm::fillIndex, s.playBlock) << s.what << " (reading " << s.reading << ")";
        EXPECT_EQ(blocksFilled - before, s.refilled) << s.what << " (reading " << s.reading << ")";
    }
    xm::stopSong(&song);
}

// --- A device that goes away --------------------------------------------------

// Sound compared byte for byte; a difference is told as a block and byte.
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
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    const uint32_t played = 30 * kBlockBytes + 1000;  // into block 30
    const uint32_t after = 150 * kBlockBytes;
    const std::vector<uint8_t> reference = playback::renderReference(song, 30 * kBlockBytes + after);
    const std::vector<uint8_t> start(reference.begin(), reference.begin() + played);
    const std::vector<uint8_t> resumed(reference.begin() + 30 * kBlockBytes, reference.end());
    for (const Case& c : cases) {
        platform::resetTestWaveOut();
        ASSERT_TRUE(xm::playSong(song)) << c.what;
        playback::playOn(played, 10 * kBlockBytes);
        EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), start)) << c.what;
        const void* ring = xm::pcmRing;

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
        EXPECT_EQ(xm::pcmRing != ring, c.keepsRing) << c.what;

        playback::playOn(after, 20 * kBlockBytes);
        EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), resumed)) << c.what;
        xm::stopSong(song);
        EXPECT_TRUE(playback::stopped()) << c.what;
    }
}

// --- Where the sound ends, pause, levels ---------------------------------------

// The song's first frames as renderFrames gives them with these options, then
// silence up to bytes.
std::vector<uint8_t> renderThenSilence(xm::Song* song, const xm::PlayOptions& play, uint32_t bytes) {
    xm::RenderOptions options;
    options.startOrder = play.startOrder;
    options.onePass = play.onePass;
    EXPECT_TRUE(xm::startRendering(song, options));
    std::vector<uint8_t> out;
    std::vector<int16_t> chunk(2 * 1000);
    while (out.size() < bytes) {
        int32_t frames = xm::renderFrames(chunk.data(), 1000);
        if (play.maxFrames) frames = int32_t(std::min<uint64_t>(frames, play.maxFrames - out.size() / 4));
        if (frames == 0) break;
        playback::appendLittleEndian(out, chunk.data(), size_t(frames) * 2);
    }
    xm::stopRendering();
    out.resize(bytes, 0);
    return out;
}

// With an end (one pass, a frame limit or both) the device gets exactly the
// render's frames up to that end and silence after it, whether the end lies
// in the two seconds filled before the device starts or later; playPosition
// tells when the device has got there.
TEST_F(PlaybackTest, SoundEndsWithSilenceAfterOnePassOrAFrameLimit) {
    struct Case {
        const char* what;
        bool patternOneOnly;  // a song of one 16-row pattern: one pass ends within 2 s
        xm::PlayOptions options;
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
        xm::Song* song = load(module);
        ASSERT_NE(song, nullptr);
        const uint64_t pass = c.options.onePass ? xm::passFrames(song, c.options.startOrder) : UINT64_MAX;
        const uint64_t end = c.options.maxFrames ? std::min<uint64_t>(pass, c.options.maxFrames) : pass;
        ASSERT_GT(end, 40000u);
        ASSERT_LT(end, 300000u);
        const uint32_t bytes = uint32_t(end * 4 + 3 * kRingBytes / 2);  // 1.5 s of silence after it
        const std::vector<uint8_t> expected = renderThenSilence(song, c.options, bytes);
        const auto endByte = expected.begin() + std::ptrdiff_t(end * 4);
        ASSERT_TRUE(std::any_of(endByte - 8000, endByte, [](uint8_t b) { return b != 0; }))
            << "the song sounds up to its end";

        ASSERT_TRUE(xm::playSong(song, c.options));
        const uint32_t beforeEnd = uint32_t(end * 4) / kBlockBytes * kBlockBytes - kBlockBytes;
        playback::playOn(beforeEnd, 20 * kBlockBytes);
        xm::Position at = xm::playPosition();
        EXPECT_LT(at.frame, end);
        if (c.options.onePass && end == pass) {
            EXPECT_FALSE(at.passEnded);
        }
        playback::playOn(bytes - beforeEnd, 20 * kBlockBytes);
        at = xm::playPosition();
        EXPECT_GE(at.frame, end);
        if (c.options.onePass && end == pass) {
            EXPECT_TRUE(at.passEnded);
        }
        EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), expected));
        EXPECT_EQ(xm::playLevels().left, 0);  // silence is heard now
        ASSERT_TRUE(xm::stopSong(song));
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
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    EXPECT_FALSE(xm::pausePlayback(true));  // nothing plays
    const std::vector<uint8_t> reference = playback::renderReference(song, 200 * kBlockBytes);
    ASSERT_TRUE(xm::playSong(song));
    const uint32_t first = 60 * kBlockBytes + 400;
    playback::playOn(first, 20 * kBlockBytes);

    ASSERT_TRUE(xm::pausePlayback(true));
    ASSERT_TRUE(waitForTestDevicePaused(true));
    EXPECT_FALSE(platform::advanceTestWaveOut(kBlockBytes));
    ASSERT_TRUE(platform::waitForTestPositionQueries(60, 5000));  // 1.2 s of the mixer's sleep
    EXPECT_EQ(platform::testOpenAttempts().size(), 1u) << "a paused device is not lost";
    EXPECT_EQ(xm::playPosition().frame, first / 4);

    int32_t left = 0, right = 0;
    for (uint32_t i = 60 * kBlockBytes; i < 61 * kBlockBytes; i += 4) {
        left = std::max(left, std::abs(int32_t(int16_t(reference[i] | reference[i + 1] << 8))));
        right = std::max(right, std::abs(int32_t(int16_t(reference[i + 2] | reference[i + 3] << 8))));
    }
    ASSERT_GT(left + right, 0);
    EXPECT_EQ(xm::playLevels().left, left);
    EXPECT_EQ(xm::playLevels().right, right);

    ASSERT_TRUE(xm::pausePlayback(false));
    ASSERT_TRUE(waitForTestDevicePaused(false));
    playback::playOn(uint32_t(reference.size()) - first, 20 * kBlockBytes);
    EXPECT_TRUE(sameSound(platform::testWaveOutCapture(), reference));
    ASSERT_TRUE(xm::stopSong(song));
    EXPECT_FALSE(xm::pausePlayback(false));
    EXPECT_EQ(xm::playLevels().left, 0);
}

TEST_F(PlaybackTest, StopWhileNoDeviceOpensIsClean) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(xm::playSong(song));
    playback::playOn(10 * kBlockBytes, 10 * kBlockBytes);
    platform::setTestWaveOutFaults({true, false, false, false, false});
    platform::loseTestWaveOut();
    ASSERT_TRUE(platform::waitForTestOpenAttempts(2, 5000));
    EXPECT_FALSE(platform::testWaveOutOpen());
    EXPECT_TRUE(xm::stopSong(song));
    EXPECT_TRUE(playback::stopped());
}

TEST_F(PlaybackTest, StopWhileStoppedStaysStopped) {
    xm::Song song{};
    EXPECT_FALSE(xm::stopSong(nullptr));
    EXPECT_TRUE(xm::stopSong(&song));
    EXPECT_TRUE(xm::stopSong(&song));
    EXPECT_TRUE(playback::stopped());
    EXPECT_TRUE(xm::mixerFinished);
    EXPECT_FALSE(xm::playSong(nullptr));
}

TEST_F(PlaybackTest, StopEndsThreadDeviceAndBuffers) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(xm::playSong(song));
    playback::playOn(150 * kBlockBytes, 30 * kBlockBytes);
    EXPECT_TRUE(xm::stopSong(song));
    EXPECT_TRUE(playback::stopped());
    EXPECT_TRUE(xm::mixerFinished);
    EXPECT_FALSE(xm::mixerBusy);
}

TEST_F(PlaybackTest, PlayWhilePlayingRestartsWithTheNewSongFromItsStart) {
    xm::Song* first = load(playback::musicModule(49));
    xm::Song* second = load(playback::musicModule(37));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::vector<uint8_t> reference = playback::renderReference(second, 150 * kBlockBytes);
    for (xm::Song* again : {first, second}) {
        ASSERT_TRUE(xm::playSong(first));
        playback::playOn(120 * kBlockBytes, 40 * kBlockBytes);
        ASSERT_TRUE(xm::playSong(again == first ? second : second));
        EXPECT_EQ(platform::testLiveThreads(), 1);
        EXPECT_EQ(second->order, 0);
        playback::playOn(150 * kBlockBytes, 40 * kBlockBytes);
        EXPECT_EQ(platform::testWaveOutCapture(), reference);
    }
}

TEST_F(PlaybackTest, RepeatedPlayAndStopCyclesAreClean) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    for (int cycle = 0; cycle < 12; ++cycle) {
        ASSERT_TRUE(xm::playSong(song));
        if (cycle % 3) playback::playOn(uint32_t(cycle) * 9 * kBlockBytes, 20 * kBlockBytes);
        ASSERT_TRUE(xm::stopSong(song));
        ASSERT_EQ(platform::testLiveThreads(), 0);
        ASSERT_FALSE(platform::testWaveOutOpen());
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
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    for (const Case& c : cases) {
        ASSERT_TRUE(xm::playSong(song)) << c.what;  // earlier playback, to be stopped too
        EXPECT_STREQ(xm::lastPlaybackError(), "") << c.what;
        platform::setTestWaveOutFaults(c.faults);
        platform::setTestThreadStartFails(c.threadFails);
        EXPECT_FALSE(xm::playSong(song)) << c.what;
        EXPECT_STREQ(xm::lastPlaybackError(), c.reason);
        EXPECT_TRUE(playback::stopped()) << c.what;
        platform::setTestWaveOutFaults({});
        platform::setTestThreadStartFails(false);
    }
    // And playback works again afterwards, with nothing left to report.
    EXPECT_TRUE(xm::playSong(song));
    EXPECT_STREQ(xm::lastPlaybackError(), "");
}

// A device that will not give the buffer back may still read it: the ring
// stays allocated, whatever playback does next.
TEST_F(PlaybackTest, RingTheDeviceKeepsIsNotFreed) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    const std::vector<uint8_t> reference = playback::renderReference(song, kRingBytes);
    ASSERT_TRUE(xm::playSong(song));
    const platform::WaveBuffer kept = platform::testWaveOutBuffer();
    platform::setTestWaveOutFaults({false, false, false, false, true});
    EXPECT_TRUE(xm::stopSong(song));
    EXPECT_TRUE(playback::stopped());
    platform::setTestWaveOutFaults({});
    ASSERT_TRUE(xm::playSong(song));  // new rings for the next device
    EXPECT_NE(static_cast<void*>(xm::pcmRing), kept.data);
    const auto* bytes = static_cast<const uint8_t*>(kept.data);
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), bytes));
}

TEST_F(PlaybackTest, DeviceThatDoesNotOpenLeavesTheResetsButNothingRunning) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    song->order = 1;
    song->row = 5;
    platform::setTestWaveOutFaults({true, false, false, false, false});
    EXPECT_FALSE(xm::playSong(song));
    EXPECT_STREQ(xm::lastPlaybackError(), "the audio device cannot be opened: test device open refused");
    EXPECT_EQ(xm::playingSong, song);
    EXPECT_EQ(song->order, 0);
    EXPECT_EQ(song->row, 0);
    EXPECT_EQ(song->nextRow, -1);
    EXPECT_EQ(xm::channels[0].voice, &xm::voices[0]);
    EXPECT_EQ(xm::pcmRing, nullptr);
    EXPECT_EQ(platform::testLiveThreads(), 0);
}

TEST_F(PlaybackTest, PlayWithoutStreamFunctionsStopsAndFails) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(xm::playSong(song));
    xm::setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(xm::playSong(song));
    EXPECT_STREQ(xm::lastPlaybackError(), "no song input installed");
    EXPECT_FALSE(platform::testWaveOutOpen());
    EXPECT_EQ(platform::testLiveThreads(), 0);
    xm::installResourceStreams();
}

TEST_F(PlaybackTest, ResetStartsTheSongAndChannelsAfresh) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    song->globalVolume = 3;
    song->speed = 1;
    song->order = 2;
    song->row = 7;
    song->tick = 4;
    song->patternDelayTicks = 9;
    song->nextOrder = 1;
    song->nextRow = 3;
    song->samplesUntilTick = 77;
    xm::channels[1].volume = 99;
    xm::channels[1].voice = nullptr;
    xm::channels[5].volume = 42;  // beyond the song's 4 channels: left alone
    xm::voices[40].position = 1234;
    xm::resetPlayback(song);
    EXPECT_EQ(song->globalVolume, 64);
    EXPECT_EQ(song->speed, 6);
    EXPECT_EQ(song->order, 0);
    EXPECT_EQ(song->row, 0);
    EXPECT_EQ(song->tick, 0);
    EXPECT_EQ(song->patternDelayTicks, 0);
    EXPECT_EQ(song->nextOrder, -1);
    EXPECT_EQ(song->nextRow, -1);
    EXPECT_EQ(song->samplesUntilTick, 0);
    EXPECT_EQ(song->samplesPerTick, 882);
    EXPECT_EQ(xm::channels[1].volume, 0);
    EXPECT_EQ(xm::channels[1].voice, &xm::voices[1]);
    EXPECT_EQ(xm::channels[5].volume, 42);
    EXPECT_EQ(xm::voices[40].position, 0);
    EXPECT_EQ(xm::voices[40].index, 40);
    EXPECT_EQ(xm::voices[40].step, 1u);
    EXPECT_EQ(xm::playingSong, song);
    xm::channels[5] = xm::Channel{};
    xm::playingSong = nullptr;
}

}  // namespace
