// The voice mixer, measured on its float output for small hand-made samples.
// Expected values are worked out here frame by frame in float: interpolation
// v = s0 + w (s1 - s0) with w = (frac >> 1) 2^-31, gains as multiples of 1/255.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "player/mix/loops.h"
#include "player/mix/mixer.h"
#include "player/mix/position.h"
#include "player/mix/voice.h"
#include "player/play/player.h"

namespace xm::engine {
namespace {

constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv256 = 1.0f / 256.0f;

// A sample as the loader leaves it: the frames, the guard frame written at the
// loop end, and the zeroed spare frames, in a buffer of exactly that size.
struct TestSample {
    std::vector<int16_t> frames;
    Sample sample{};
};

TestSample makeSample(std::vector<int16_t> body, uint8_t mode, uint32_t loopStart,
                      uint32_t loopLength) {
    TestSample t;
    uint32_t length = static_cast<uint32_t>(body.size());
    t.frames = std::move(body);
    t.frames.resize(length + kSpareFrames, 0);
    if (mode == LOOP_NONE) {
        loopStart = 0;
        loopLength = length;
    }
    uint32_t end = loopStart + loopLength;
    if (mode == LOOP_FORWARD) t.frames[end] = t.frames[loopStart];
    if (mode == LOOP_PINGPONG) t.frames[end] = t.frames[end - 1];
    t.sample.data = length ? t.frames.data() : nullptr;
    t.sample.length = length;
    t.sample.loopStart = loopStart;
    t.sample.loopLength = loopLength;
    t.sample.loopMode = mode;
    t.sample.bits = 16;
    return t;
}

std::vector<int16_t> ramp(int n, int first, int stride) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<int16_t>(first + ((i * stride) % 7000) - 3500));
    return v;
}

int64_t fixed(int32_t whole, uint32_t frac) {
    return static_cast<int64_t>((uint64_t{static_cast<uint32_t>(whole)} << 32) | frac);
}
int64_t positionOf(const Voice& v) { return fixed(v.position, v.positionFrac); }
uint64_t stepOf(const Voice& v) { return (uint64_t{v.step} << 32) | v.stepFrac; }

// Interpolated value at a 32.32 position; below frame 0, frame 0 stands in.
float valueAt(const Sample& s, int64_t pos) {
    int32_t whole = static_cast<int32_t>(pos >> 32);
    int32_t i0 = whole < 0 ? 0 : whole;
    int32_t i1 = whole + 1 < 0 ? 0 : whole + 1;
    float s0 = s.data[i0];
    float s1 = s.data[i1];
    float w = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(pos) >> 1)) * 0x1p-31f;
    return s0 + w * (s1 - s0);
}

// The engine of an FT2-mode program turns ping-pong loops FT2's way (the
// Ft2PingPongTest cases); the models of the other tests follow the default
// mode's turn, so that engine leaves their ping-pong cases out.
#if defined(XM_PROGRAM_MODE)
constexpr bool kDefaultTurn = XM_PROGRAM_MODE != PLAYBACK_FT2;
#else
constexpr bool kDefaultTurn = true;
#endif

// The mixer works on a player's voices; no song is needed. 44100 frames per
// second unless a test says otherwise.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        player.rate = kDefaultRate;
        computeRampLength(&player);
        resetVoices(&player);
    }

    // A playing voice whose ramps have finished at the given targets.
    Voice& steadyVoice(int slot, const Sample* s, int32_t left, int32_t right, uint32_t step,
                       uint32_t stepFrac) {
        Voice& v = player.voices[slot];
        v.sample = s;
        v.leftVolume = v.rampTargetLeft = left;
        v.rightVolume = v.rampTargetRight = right;
        v.rampLeft = left * 256;
        v.rampRight = right * 256;
        v.step = step;
        v.stepFrac = stepFrac;
        v.direction = 1;
        return v;
    }

    Player player{};
};

// A gain ramp lasts 128 frames at 44100 Hz and as long in time at any rate, truncated.
TEST_F(MixerTest, RampLengthFollowsTheRate) {
    struct Case {
        int32_t rate, frames;
    } cases[] = {{44100, 128}, {48000, 139}, {8000, 23}, {22050, 64}, {96000, 278}, {384000, 1114}};
    for (const Case& c : cases) {
        player.rate = c.rate;
        computeRampLength(&player);
        EXPECT_EQ(player.rampLength, c.frames) << c.rate;
        EXPECT_EQ(player.inverseRampLength, 1.0f / static_cast<float>(c.frames)) << c.rate;
    }
}

TEST_F(MixerTest, ResetGivesEveryVoiceItsIndexAndUnitStep) {
    player.voices[7].volume = 99;
    resetVoices(&player);
    for (int i = 0; i < kVoiceCount; ++i) {
        EXPECT_EQ(player.voices[i].index, i);
        EXPECT_EQ(player.voices[i].step, 1u);
        EXPECT_EQ(player.voices[i].stepFrac, 0u);
        EXPECT_EQ(player.voices[i].sample, nullptr);
        EXPECT_EQ(player.voices[i].volume, 0);
    }
}

TEST_F(MixerTest, EmptySpansAndIdleVoicesChangeNothing) {
    TestSample s = makeSample(ramp(16, 0, 911), LOOP_FORWARD, 4, 8);
    Voice& playing = steadyVoice(0, &s.sample, 200, 100, 0, 0x80000000u);
    playing.leftVolume = 17;  // a pending ramp that an empty span must not start
    Voice& idle = player.voices[5];
    idle.leftVolume = 255;
    idle.position = 3;
    idle.rampRemaining = 9;
    Voice before[kVoiceCount];
    std::memcpy(before, player.voices, sizeof player.voices);

    std::vector<float> out(8, 0.5f);
    for (int32_t frames : {0, -1, -44100}) {
        mixVoices(&player, out.data(), frames);
        EXPECT_EQ(std::memcmp(before, player.voices, sizeof player.voices), 0) << frames;
    }
    for (float f : out) EXPECT_EQ(f, 0.5f);

    playing.sample = nullptr;
    std::memcpy(before, player.voices, sizeof player.voices);
    mixVoices(&player, out.data(), 4);
    EXPECT_EQ(std::memcmp(before, player.voices, sizeof player.voices), 0);
    for (float f : out) EXPECT_EQ(f, 0.5f);
}

// Steady gains: frames go two at a time, an odd last one alone; both at target/255.
TEST_F(MixerTest, SteadyGainsInterpolateAndAdvance) {
    struct Case {
        const char* what;
        int32_t left, right;
        uint32_t step, stepFrac;
        int32_t startWhole;
        uint32_t startFrac;
        int32_t frames;
    } cases[] = {
        {"left only, quarter step", 255, 0, 0, 0x40000000u, 0, 0, 9},
        {"right only, odd fractions", 0, 255, 0, 0x2345679Bu, 1, 0x00000001u, 10},
        {"both, step above one", 128, 64, 1, 0x9E3779B9u, 2, 0xFFFFFFFFu, 7},
        {"zero targets still move", 0, 0, 0, 0x7FFFFFFFu, 0, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetVoices(&player);
        TestSample s = makeSample(ramp(64, 100, 1237), LOOP_FORWARD, 0, 64);
        Voice& v = steadyVoice(3, &s.sample, c.left, c.right, c.step, c.stepFrac);
        v.position = c.startWhole;
        v.positionFrac = c.startFrac;
        std::vector<float> out(2 * c.frames, 0.0f);
        mixVoices(&player, out.data(), c.frames);

        float gL = static_cast<float>(c.left) * kInv255;
        float gR = static_cast<float>(c.right) * kInv255;
        int64_t p = fixed(c.startWhole, c.startFrac);
        for (int j = 0; j < c.frames; ++j) {
            float x = valueAt(s.sample, p);
            EXPECT_EQ(out[2 * j], x * gL) << j;
            EXPECT_EQ(out[2 * j + 1], x * gR) << j;
            p = static_cast<int64_t>((static_cast<uint64_t>(p) & ~uint64_t{1}) + stepOf(v));
        }
        EXPECT_EQ(positionOf(v), p);
        EXPECT_EQ(v.rampRemaining, 0);
    }
}

TEST_F(MixerTest, FullLeftGainAddsTheValueItselfAndNothingRight) {
    TestSample s = makeSample({1000, -2000, 3000, 500, 0, 0, 0, 0}, LOOP_FORWARD, 0, 8);
    steadyVoice(0, &s.sample, 255, 0, 1, 0);
    std::vector<float> out(8, 0.0f);
    mixVoices(&player, out.data(), 4);
    EXPECT_EQ((std::vector<float>{1000, 0, -2000, 0, 3000, 0, 500, 0}), out);
}

TEST_F(MixerTest, OddLastFrameUsesTheCurrentLevelNotTheTarget) {
    // Levels a little above the target's whole part: no ramp starts (the whole
    // parts agree), the pairs use target/255, the odd frame rampLeft/(256*255).
    TestSample s = makeSample(std::vector<int16_t>(16, 1000), LOOP_FORWARD, 0, 16);
    Voice& v = steadyVoice(0, &s.sample, 100, 50, 1, 0);
    v.rampLeft = 100 * 256 + 77;
    v.rampRight = 50 * 256 + 255;
    std::vector<float> out(6, 0.0f);
    mixVoices(&player, out.data(), 3);
    float pairL = 1000.0f * (100.0f * kInv255);
    float oddL = 1000.0f * (static_cast<float>(100 * 256 + 77) * kInv256 * kInv255);
    float oddR = 1000.0f * (static_cast<float>(50 * 256 + 255) * kInv256 * kInv255);
    ASSERT_NE(pairL, oddL);
    EXPECT_EQ(out[0], pairL);
    EXPECT_EQ(out[2], pairL);
    EXPECT_EQ(out[4], oddL);
    EXPECT_EQ(out[5], oddR);
    EXPECT_EQ(v.rampLeft, 100 * 256 + 77);  // only a running ramp stores levels
    EXPECT_EQ(v.rampRemaining, 0);
}

// Worked-out ramp: levels start at rampLeft/(256*255) and move by a fixed float
// step per frame; the levels are stored back rounded to the nearest integer.
struct RampModel {
    float rL, rR, dL, dR;
    int32_t remaining;
};

RampModel startRamp(const Voice& v) {
    RampModel m;
    m.rL = static_cast<float>(v.rampLeft) * kInv256 * kInv255;
    m.rR = static_cast<float>(v.rampRight) * kInv256 * kInv255;
    int32_t dL = v.leftVolume - (v.rampLeft >> 8);
    int32_t dR = v.rightVolume - (v.rampRight >> 8);
    m.dL = dL ? static_cast<float>(dL) * kInv255 * (1.0f / 128.0f) : 0.0f;
    m.dR = dR ? static_cast<float>(dR) * kInv255 * (1.0f / 128.0f) : 0.0f;
    m.remaining = 128;
    return m;
}

// r x 255 x 256 is exact in double; the level is its nearest integer.
int32_t level(float r) { return static_cast<int32_t>(std::nearbyint(double{r} * 255.0 * 256.0)); }

TEST_F(MixerTest, NoteFadesInOver128FramesThenRunsAtTheTargets) {
    TestSample s = makeSample(ramp(400, 0, 523), LOOP_FORWARD, 0, 400);
    Voice& v = steadyVoice(9, &s.sample, 200, 51, 0, 0x5EC1A0B3u);
    v.rampLeft = v.rampRight = 0;  // as a trigger leaves it
    v.rampTargetLeft = v.rampTargetRight = 0;

    RampModel m = startRamp(v);
    std::vector<float> out(2 * 300, 0.0f);
    // Three calls: inside the ramp, across its end, after it.
    int64_t p = 0;
    int frame = 0;
    for (int32_t span : {50, 101, 149}) {
        mixVoices(&player, out.data() + 2 * frame, span);
        if (frame < 128) {
            m.rL = static_cast<float>(level(m.rL)) * kInv256 * kInv255;
            m.rR = static_cast<float>(level(m.rR)) * kInv256 * kInv255;
        }
        for (int j = 0; j < span; ++j, ++frame) {
            float x = valueAt(s.sample, p);
            float gl, gr;
            if (frame < 128) {
                gl = m.rL;
                gr = m.rR;
                m.rL += m.dL;
                m.rR += m.dR;
            } else {
                gl = 200.0f * kInv255;
                gr = 51.0f * kInv255;
            }
            ASSERT_EQ(out[2 * frame], x * gl) << frame;
            ASSERT_EQ(out[2 * frame + 1], x * gr) << frame;
            p = static_cast<int64_t>((static_cast<uint64_t>(p) & ~uint64_t{1}) + stepOf(v));
        }
        if (frame == 50) {
            EXPECT_EQ(v.rampLeft, level(m.rL));
            EXPECT_EQ(v.rampRight, level(m.rR));
            EXPECT_EQ(v.rampRemaining, 78);
            EXPECT_EQ(v.rampStepLeft, m.dL);
        } else {
            EXPECT_EQ(v.rampLeft, 200 * 256);
            EXPECT_EQ(v.rampRight, 51 * 256);
            EXPECT_EQ(v.rampRemaining, 0);
            EXPECT_EQ(v.rampStepLeft, 0.0f);
        }
    }
    EXPECT_EQ(positionOf(v), p);
}

TEST_F(MixerTest, NewTargetsMidRampStartAFullRampFromTheLevelReached) {
    TestSample s = makeSample(std::vector<int16_t>(300, -1234), LOOP_FORWARD, 0, 300);
    Voice& v = steadyVoice(0, &s.sample, 255, 255, 1, 0);
    v.rampLeft = v.rampRight = 0;
    v.rampTargetLeft = v.rampTargetRight = 0;
    std::vector<float> out(2 * 200, 0.0f);
    mixVoices(&player, out.data(), 40);
    int32_t reachedL = v.rampLeft, reachedR = v.rampRight;
    ASSERT_GT(reachedL, 0);
    ASSERT_EQ(v.rampRemaining, 88);

    v.leftVolume = 10;   // fade back down
    v.rightVolume = 255; // unchanged target, but the ramp restarts as a whole
    RampModel m = startRamp(v);
    EXPECT_LT(m.dL, 0.0f);
    mixVoices(&player, out.data() + 80, 100);
    EXPECT_EQ(v.rampTargetLeft, 10);
    EXPECT_EQ(v.rampRemaining, 28);
    EXPECT_EQ(v.rampStepLeft, m.dL);
    EXPECT_EQ(v.rampStepRight, m.dR);
    for (int j = 0; j < 100; ++j) {
        ASSERT_EQ(out[80 + 2 * j], -1234.0f * m.rL) << j;
        ASSERT_EQ(out[81 + 2 * j], -1234.0f * m.rR) << j;
        m.rL += m.dL;
        m.rR += m.dR;
    }
    EXPECT_EQ(v.rampLeft, level(m.rL));
    EXPECT_NE(reachedR, v.rampRight);
}

// A running ramp stores the level it reached as the nearest integer to
// rL x 255 x 256, ties to even. Steps that no 128-frame ramp would give put the
// level next to a half, where rounding the product to float first goes wrong.
TEST_F(MixerTest, RampLevelIsTheNearestIntegerToTheExactProduct) {
    struct Case {
        const char* what;
        float step;  // one frame from level 0 leaves rL = step
        int32_t expected;
    } cases[] = {
        {"32704.50096...: up, though its float product is the tie 32704.5", 0x1.008182p-1f, 32705},
        {"32706.50093...: up", 0x1.008586p-1f, 32707},
        {"127.5: tie to even, up", 1.0f / 512.0f, 128},
        {"382.5: tie to even, down", 3.0f / 512.0f, 382},
        {"-127.5: tie to even", -1.0f / 512.0f, -128},
    };
    TestSample s = makeSample(std::vector<int16_t>(8, 0), LOOP_FORWARD, 0, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetVoices(&player);
        Voice& v = steadyVoice(0, &s.sample, 200, 0, 1, 0);
        v.rampLeft = 0;
        v.rampRemaining = 10;  // targets unchanged: the ramp goes on with its step
        v.rampStepLeft = c.step;
        std::vector<float> out(2, 0.0f);
        mixVoices(&player, out.data(), 1);
        EXPECT_EQ(v.rampLeft, c.expected);
        EXPECT_EQ(v.rampRemaining, 9);
    }
}

// Each frame rounds w (s1 - s0), then the sum, then v x gain, then the sum
// into the span, one at a time. The case is one where a fused multiply-add
// would round differently (a build for a target with FMA contracts them
// unless told not to).
TEST_F(MixerTest, EveryProductIsRoundedBeforeItsSum) {
    const uint32_t frac = 0x6587A9CCu;
    const float s0 = 1000.0f, s1 = -2345.0f, before = 0.25f;
    const float g = 200.0f * kInv255;
    const float w = static_cast<float>(static_cast<int32_t>(frac >> 1)) * 0x1p-31f;
    volatile float product = w * (s1 - s0);
    const float v = s0 + product;
    volatile float scaled = v * g;
    const float expected = before + scaled;
    ASSERT_NE(v, std::fma(w, s1 - s0, s0));
    ASSERT_NE(expected, std::fma(std::fma(w, s1 - s0, s0), g, before));

    TestSample s = makeSample({1000, -2345, 0, 0}, LOOP_FORWARD, 0, 4);
    for (bool ramping : {false, true}) {
        SCOPED_TRACE(ramping ? "single-frame path of a ramp" : "pairs at steady gains");
        resetVoices(&player);
        Voice& v0 = steadyVoice(0, &s.sample, 200, 0, 1, 0);
        v0.positionFrac = frac;
        if (ramping) v0.rampRemaining = 50;  // a ramp at the target level with step 0
        std::vector<float> out(4, before);
        mixVoices(&player, out.data(), 2);
        EXPECT_EQ(out[0], expected);
        EXPECT_EQ(v0.rampRemaining, ramping ? 48 : 0);
    }
}

// The play position of a voice as the loop rules state it, frame by frame,
// with the mirrors and loop subtractions done one at a time.
struct PlayModel {
    std::vector<int64_t> framePositions;
    int64_t pos;
    int32_t direction;
    bool ended;
};

PlayModel play(const Sample& s, int64_t pos, int32_t direction, uint64_t step, int32_t frames) {
    PlayModel m{{}, pos, direction, false};
    const int64_t start = int64_t{s.loopStart} << 32;
    const int64_t end = (int64_t{s.loopStart} + s.loopLength) << 32;
    const int64_t endWhole = int64_t{s.loopStart} + s.loopLength;
    int32_t remaining = frames;
    while (remaining > 0) {
        bool forward = m.direction == 1;
        int64_t distance;
        if (forward) {
            int64_t b = (m.pos >> 32) > endWhole ? int64_t{s.length} << 32 : end;
            distance = b - m.pos;
        } else {
            distance = m.pos - start;
        }
        int64_t k = distance <= 0 ? 0 : (distance + static_cast<int64_t>(step) - 1) / static_cast<int64_t>(step);
        bool hit = k <= remaining;
        int32_t n = hit ? static_cast<int32_t>(k) : remaining;
        for (int j = 0; j < n; ++j) {
            m.framePositions.push_back(m.pos);
            uint64_t p = static_cast<uint64_t>(m.pos) & ~uint64_t{1};
            m.pos = static_cast<int64_t>(forward ? p + step : p - step);
        }
        remaining -= n;
        if (!hit) break;
        if (s.loopMode == LOOP_FORWARD) {
            do m.pos -= int64_t{s.loopLength} << 32;
            while ((m.pos >> 32) >= endWhole);
        } else if (s.loopMode == LOOP_PINGPONG) {
            bool back = !forward;
            m.pos = back ? 2 * start - m.pos - 1 : 2 * end - m.pos - 1;
            back = !back;
            while (back ? (m.pos >> 32) < int64_t{s.loopStart} : (m.pos >> 32) >= endWhole) {
                m.pos = back ? 2 * start - m.pos - 1 : 2 * end - m.pos - 1;
                back = !back;
            }
            m.direction = back ? 2 : 1;
        } else {
            m.ended = true;
            break;
        }
    }
    return m;
}

TEST_F(MixerTest, LoopsAndEndsFollowThePlayRules) {
    struct Case {
        const char* what;
        int length;
        uint8_t mode;
        uint32_t loopStart, loopLength;
        int32_t startWhole;
        uint32_t startFrac;
        int32_t direction;
        uint32_t step, stepFrac;
        int32_t frames;
    } cases[] = {
        {"one-shot ends inside the span", 5, LOOP_NONE, 0, 0, 0, 0, 1, 0, 0xC0000000u, 12},
        {"one-shot from a start offset, exact landing", 9, LOOP_NONE, 0, 0, 6, 0, 1, 1, 0, 5},
        {"forward loop, several passes", 12, LOOP_FORWARD, 3, 6, 0, 0, 1, 0, 0x9A000001u, 60},
        {"forward loop, step beyond the loop", 8, LOOP_FORWARD, 2, 3, 0, 0, 1, 7, 0x80000000u, 25},
        {"forward loop at frame 0, odd step", 4, LOOP_FORWARD, 0, 4, 0, 0x00000003u, 1, 0, 0x33333333u, 70},
        {"forward voice past the loop end", 10, LOOP_FORWARD, 1, 4, 7, 0x1000u, 1, 0, 0x70000000u, 30},
        {"ping-pong, many turns", 9, LOOP_PINGPONG, 2, 5, 0, 0, 1, 0, 0xB3333333u, 80},
        {"ping-pong, odd step", 6, LOOP_PINGPONG, 1, 3, 1, 0x55555555u, 1, 1, 0x0000000Bu, 40},
        {"ping-pong, step beyond the loop", 7, LOOP_PINGPONG, 3, 2, 3, 0, 1, 11, 0x4CCCCCCDu, 30},
        {"ping-pong, huge step over one frame", 4, LOOP_PINGPONG, 2, 1, 2, 0, 1, 4000, 0x12345678u, 9},
        {"ping-pong from frame 0, backward landing on 0", 5, LOOP_PINGPONG, 0, 5, 5, 0, 2, 1, 0x40000000u, 12},
        {"ping-pong at frame 0, backward drift below 0", 4, LOOP_PINGPONG, 0, 4, 3, 4u, 2, 1, 1, 10},
        {"ping-pong one frame at 0, small step", 1, LOOP_PINGPONG, 0, 1, 0, 0, 1, 0, 0x4CCCCCCDu, 50},
        {"ping-pong, forward voice far past the end", 6, LOOP_PINGPONG, 1, 3, 40, 0x80000000u, 1, 0, 0x10000000u, 6},
        {"ping-pong, forward voice a whole loop past the end", 6, LOOP_PINGPONG, 1, 3, 7, 0, 1, 0, 0x10000000u, 1},
        {"ping-pong, backward voice whole loops below the start", 24, LOOP_PINGPONG, 20, 3, 11, 0, 2, 0, 0x30000000u, 1},
        {"ping-pong, backward voice far below the start", 24, LOOP_PINGPONG, 20, 3, 2, 0, 2, 0, 0x30000000u, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!kDefaultTurn && c.mode == LOOP_PINGPONG) continue;
        resetVoices(&player);
        TestSample s = makeSample(ramp(c.length, 50, 2731), c.mode, c.loopStart, c.loopLength);
        Voice& v = steadyVoice(0, &s.sample, 255, 128, c.step, c.stepFrac);
        v.position = c.startWhole;
        v.positionFrac = c.startFrac;
        v.direction = c.direction;
        PlayModel m = play(s.sample, positionOf(v), c.direction, stepOf(v), c.frames);

        std::vector<float> out(2 * c.frames, 0.0f);
        mixVoices(&player, out.data(), c.frames);
        float gL = 1.0f * (255 * kInv255), gR = 128.0f * kInv255;
        for (size_t j = 0; j < static_cast<size_t>(c.frames); ++j) {
            float x = j < m.framePositions.size() ? valueAt(s.sample, m.framePositions[j]) : 0.0f;
            ASSERT_EQ(out[2 * j], x * gL) << j;
            ASSERT_EQ(out[2 * j + 1], x * gR) << j;
        }
        if (m.ended) {
            EXPECT_EQ(v.sample, nullptr);
            EXPECT_EQ(v.position, 0);
            EXPECT_EQ(v.positionFrac, 0u);
        } else {
            EXPECT_EQ(v.sample, &s.sample);
            EXPECT_EQ(positionOf(v), m.pos);
            EXPECT_EQ(v.direction, m.direction);
        }
    }
}

// Many small geometries, steps and start points, mixed in spans of varying
// size: every frame as the play rules give it, and (under ASan) no read
// outside the sample's frames and spare frames.
TEST_F(MixerTest, EveryLoopGeometryStaysInsideTheSample) {
    uint64_t seed = 0x9E3779B97F4A7C15u;
    auto next = [&seed](uint32_t bound) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>((seed >> 33) % bound);
    };
    const uint8_t modes[] = {LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG};
    for (int round = 0; round < 3000; ++round) {
        resetVoices(&player);
        int length = 1 + static_cast<int>(next(24));
        uint8_t mode = modes[next(kDefaultTurn ? 3 : 2)];
        uint32_t loopStart = next(static_cast<uint32_t>(length));
        uint32_t loopLength = 1 + next(static_cast<uint32_t>(length) - loopStart);
        TestSample s = makeSample(ramp(length, round % 500, 1009 + round), mode, loopStart, loopLength);
        uint32_t end = s.sample.loopStart + s.sample.loopLength;

        uint32_t step, stepFrac;
        switch (next(4)) {
            case 0: step = 0; stepFrac = 9739154u + next(0x7FFFFFFF); break;  // 100 Hz and up
            case 1: step = next(3); stepFrac = next(0xFFFFFFFF) | 1; break;     // odd fractions
            case 2: step = next(40); stepFrac = next(0xFFFFFFFF); break;        // beyond short loops
            default: step = 1; stepFrac = 0; break;
        }
        if (step == 0 && stepFrac == 0) stepFrac = 1;
        Voice& v = steadyVoice(0, &s.sample, 255, 77, step, stepFrac);
        v.position = static_cast<int32_t>(next(end));  // as a trigger leaves it
        const Voice start = v;
        int64_t pos = positionOf(v);
        int32_t direction = 1;
        bool ended = false;
        struct Call {
            int32_t span;
            PlayModel model;
        };
        std::vector<Call> calls;

        for (int call = 0; call < 4 && !ended; ++call) {
            int32_t span = static_cast<int32_t>(next(70));
            SCOPED_TRACE(testing::Message() << "round " << round << " call " << call << " length "
                                            << length << " mode " << int(mode) << " loop "
                                            << loopStart << "+" << loopLength << " step " << step
                                            << ":" << stepFrac);
            PlayModel m = play(s.sample, pos, direction, stepOf(v), span);
            std::vector<float> out(2 * span + 2, 0.0f);
            mixVoices(&player, out.data(), span);
            for (size_t j = 0; j < static_cast<size_t>(span); ++j) {
                float x = j < m.framePositions.size() ? valueAt(s.sample, m.framePositions[j]) : 0.0f;
                ASSERT_EQ(out[2 * j], x * (255 * kInv255)) << j;
                ASSERT_EQ(out[2 * j + 1], x * (77 * kInv255)) << j;
            }
            ended = m.ended;
            if (ended) {
                ASSERT_EQ(v.sample, nullptr);
            } else {
                ASSERT_EQ(positionOf(v), m.pos);
                ASSERT_EQ(v.direction, m.direction);
            }
            pos = m.pos;
            direction = m.direction;
            calls.push_back({span, m});
        }

        // Again with gain ramps starting and ending at random: they cut
        // segments short, but never move the play position.
        v = start;
        v.rampLeft = static_cast<int32_t>(next(255 * 256));
        for (const Call& c : calls) {
            if (next(2)) v.leftVolume = static_cast<int32_t>(next(256));
            if (next(2)) v.rightVolume = static_cast<int32_t>(next(256));
            std::vector<float> out(2 * c.span + 2, 0.0f);
            mixVoices(&player, out.data(), c.span);
            if (c.model.ended) {
                ASSERT_EQ(v.sample, nullptr) << round;
            } else {
                ASSERT_EQ(positionOf(v), c.model.pos) << round;
                ASSERT_EQ(v.direction, c.model.direction) << round;
            }
        }
    }
}

// One voice through one call, step by step as the rules read: the boundary
// count, the ramp (kept or new), the frames one at a time (pairs at target/255,
// an odd last frame and ramp frames at the running levels), the levels back as
// integers, the end of the ramp, then the boundary unless the ramp's end cut
// the segment; mirrors and loop subtractions one at a time.
void mixModel(const Player& player, Voice& v, float* out, int32_t frames) {
    const Sample& s = *v.sample;
    const int64_t endWhole = int64_t{s.loopStart} + s.loopLength;
    const int64_t start = int64_t{s.loopStart} << 32, end = endWhole << 32;
    const uint64_t step = stepOf(v);
    int64_t p = positionOf(v);
    int32_t remaining = frames;
    while (remaining > 0) {
        const bool forward = v.direction == 1;
        int64_t distance = forward ? (((p >> 32) > endWhole ? int64_t{s.length} << 32 : end) - p)
                                   : p - start;
        int64_t k = distance <= 0 ? 0 : (distance - 1) / static_cast<int64_t>(step) + 1;
        const bool hit = k <= remaining;
        const int32_t boundaryCount = hit ? static_cast<int32_t>(k) : remaining;

        if (v.rampRemaining == 0 || v.leftVolume != v.rampTargetLeft ||
            v.rightVolume != v.rampTargetRight) {
            int32_t dL = v.leftVolume - (v.rampLeft >> 8), dR = v.rightVolume - (v.rampRight >> 8);
            v.rampTargetLeft = v.leftVolume;
            v.rampTargetRight = v.rightVolume;
            v.rampStepLeft = dL ? static_cast<float>(dL) * kInv255 * player.inverseRampLength : 0.0f;
            v.rampStepRight = dR ? static_cast<float>(dR) * kInv255 * player.inverseRampLength : 0.0f;
            v.rampRemaining = dL || dR ? player.rampLength : 0;
        }
        const bool ramp = v.rampRemaining > 0;
        const int32_t n = ramp ? std::min(boundaryCount, v.rampRemaining) : boundaryCount;
        float rL = static_cast<float>(v.rampLeft) * kInv256 * kInv255;
        float rR = static_cast<float>(v.rampRight) * kInv256 * kInv255;
        const float gL = static_cast<float>(v.leftVolume) * kInv255;
        const float gR = static_cast<float>(v.rightVolume) * kInv255;
        for (int32_t j = 0; j < n; ++j) {
            const bool single = ramp || (n % 2 == 1 && j == n - 1);
            float x = valueAt(s, p);
            *out++ += x * (single ? rL : gL);
            *out++ += x * (single ? rR : gR);
            if (ramp) {
                rL += v.rampStepLeft;
                rR += v.rampStepRight;
            }
            uint64_t cleared = static_cast<uint64_t>(p) & ~uint64_t{1};
            p = static_cast<int64_t>(forward ? cleared + step : cleared - step);
        }
        remaining -= n;
        if (ramp) {
            v.rampLeft = level(rL);
            v.rampRight = level(rR);
            v.rampRemaining -= n;
            if (v.rampRemaining == 0) {
                v.rampStepLeft = v.rampStepRight = 0.0f;
                v.rampLeft = v.leftVolume * 256;
                v.rampRight = v.rightVolume * 256;
            }
        }
        if (!hit || n != boundaryCount) continue;
        if (s.loopMode == LOOP_FORWARD) {
            do p -= int64_t{s.loopLength} << 32;
            while ((p >> 32) >= endWhole);
        } else if (s.loopMode == LOOP_PINGPONG) {
            bool back = forward;  // the direction after the first mirror
            p = forward ? 2 * end - p - 1 : 2 * start - p - 1;
            while (back ? (p >> 32) < int64_t{s.loopStart} : (p >> 32) >= endWhole) {
                p = back ? 2 * start - p - 1 : 2 * end - p - 1;
                back = !back;
            }
            v.direction = back ? 2 : 1;
        } else {
            v.sample = nullptr;
            v.position = 0;
            v.positionFrac = 0;
            return;
        }
    }
    v.position = static_cast<int32_t>(p >> 32);
    v.positionFrac = static_cast<uint32_t>(p);
}

// Gain ramps that start, run on, restart and end anywhere against loop ends,
// loop starts, sample ends and span ends: every output sample and every field
// of the voice as the rules give them, over several calls.
TEST_F(MixerTest, RampsAndPlayBoundariesMeetAsTheRulesSay) {
    uint64_t seed = 0xD1B54A32D192ED03u;
    auto next = [&seed](uint64_t bound) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>((seed >> 31) % bound);
    };
    const uint8_t modes[] = {LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG};
    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        resetVoices(&player);
        int length = 1 + static_cast<int>(next(40));
        uint8_t mode = modes[next(kDefaultTurn ? 3 : 2)];
        uint32_t loopStart = next(static_cast<uint32_t>(length));
        uint32_t loopLength = 1 + next(static_cast<uint32_t>(length) - loopStart);
        TestSample s = makeSample(ramp(length, round % 900, 3001 + round), mode, loopStart, loopLength);
        uint32_t end = s.sample.loopStart + s.sample.loopLength;

        Voice v{};
        v.sample = &s.sample;
        v.position = static_cast<int32_t>(next(end + 1));  // the loop end itself included
        v.positionFrac = next(uint64_t{1} << 32);
        v.direction = mode == LOOP_PINGPONG && next(2) ? 2 : 1;
        switch (next(3)) {
            case 0: v.step = 0; v.stepFrac = 9739154u + next(0xFF000000u); break;
            case 1: v.step = next(3); v.stepFrac = next(uint64_t{1} << 32) | 1; break;
            default: v.step = 1 + next(50); v.stepFrac = next(uint64_t{1} << 32); break;
        }
        v.leftVolume = static_cast<int32_t>(next(256));
        v.rightVolume = static_cast<int32_t>(next(256));
        v.rampLeft = static_cast<int32_t>(next(255 * 256 + 1));
        v.rampRight = static_cast<int32_t>(next(255 * 256 + 1));
        // A ramp running towards these targets, or towards others, or none.
        v.rampTargetLeft = next(2) ? v.leftVolume : static_cast<int32_t>(next(256));
        v.rampTargetRight = next(2) ? v.rightVolume : static_cast<int32_t>(next(256));
        v.rampRemaining = next(2) ? static_cast<int32_t>(next(129)) : 0;
        v.rampStepLeft = static_cast<float>(static_cast<int32_t>(next(511)) - 255) * kInv255 / 128.0f;
        v.rampStepRight = static_cast<float>(static_cast<int32_t>(next(511)) - 255) * kInv255 / 128.0f;

        Voice expected = v;
        for (int call = 0; call < 3 && expected.sample != nullptr; ++call) {
            SCOPED_TRACE(testing::Message() << "call " << call);
            int32_t span = static_cast<int32_t>(next(300));
            std::vector<float> out(2 * span, 0.0f), want(2 * span, 0.0f);
            player.voices[0] = v;
            mixVoices(&player, out.data(), span);
            v = player.voices[0];
            if (span > 0) mixModel(player, expected, want.data(), span);
            ASSERT_EQ(std::memcmp(&v, &expected, sizeof v), 0);
            for (size_t j = 0; j < out.size(); ++j) ASSERT_EQ(out[j], want[j]) << j;
            if (next(2)) v.leftVolume = expected.leftVolume = static_cast<int32_t>(next(256));
            if (next(3) == 0) v.rightVolume = expected.rightVolume = static_cast<int32_t>(next(256));
        }
    }
}

TEST_F(MixerTest, PingPongMirrorLandsOneUnitShortOfTheImage) {
    if (!kDefaultTurn) GTEST_SKIP() << "this engine turns ping-pong loops as FT2 does";
    // Loop 2..6; step 1.25 from 4.5 reaches 7.0 after two frames: the mirror
    // about 6 gives 5.0 less one 2^-32 unit, moving backward.
    TestSample s = makeSample(ramp(8, 0, 999), LOOP_PINGPONG, 2, 4);
    Voice& v = steadyVoice(0, &s.sample, 255, 255, 1, 0x40000000u);
    v.position = 4;
    v.positionFrac = 0x80000000u;
    std::vector<float> out(4, 0.0f);
    mixVoices(&player, out.data(), 2);
    EXPECT_EQ(v.direction, 2);
    EXPECT_EQ(v.position, 4);
    EXPECT_EQ(v.positionFrac, 0xFFFFFFFFu);
}

// FastTracker 2 mode turns a ping-pong loop exactly about its ends: the way
// back reads the frames FT2 reads, L + E - 1 - v for the forward-running
// position v, each one interpolated toward the next frame in playing order.
// Loop 0..3 holding 0, 1000, 2000, 3000: the frames of the worked sequences
// at steps 1 and 1/2, and at step 3/4 FT2's read positions 0, .75, 1.5, 2.25,
// 3, 3.75, then 3.5, 2.75, 2 - 2^-32, 1.25, .5, then .25, 1.
class Ft2PingPongTest : public MixerTest {
protected:
    void SetUp() override {
        MixerTest::SetUp();
#if defined(XM_PROGRAM_MODE)
        if (XM_PROGRAM_MODE != PLAYBACK_FT2) GTEST_SKIP() << "this engine has no FastTracker 2 mode";
#endif
        player.mode = PLAYBACK_FT2;
    }
};

TEST_F(Ft2PingPongTest, TheWayBackReadsTheFramesFt2Reads) {
    struct Case {
        const char* what;
        uint32_t stepFrac;  // step 0.x (1.0 when 0)
        int32_t startWhole;
        std::vector<float> heard;
    };
    const Case cases[] = {
        {"step 1: the end frame and the start frame twice", 0, 0,
         {0, 1000, 2000, 3000, 3000, 2000, 1000, 0, 0, 1000, 2000, 3000, 3000, 2000}},
        {"step 1/2: 2 2 3 3 3 3 2 2 1 1 0 0 0 0 1 1", 0x80000000u, 2,
         {2000, 2500, 3000, 3000, 3000, 2500, 2000, 1500, 1000, 500, 0, 0, 0, 500, 1000, 1500}},
        {"step 3/4: one turn at each end inside a step", 0xC0000000u, 0,
         {0, 750, 1500, 2250, 3000, 3000, 2500, 1750, 1000, 250, 0, 250, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetVoices(&player);
        TestSample s = makeSample({0, 1000, 2000, 3000}, LOOP_PINGPONG, 0, 4);
        Voice& v = steadyVoice(0, &s.sample, 255, 0, c.stepFrac == 0 ? 1 : 0, c.stepFrac);
        v.position = c.startWhole;
        const int32_t frames = static_cast<int32_t>(c.heard.size());
        std::vector<float> out(2 * c.heard.size(), 0.0f);
        mixVoices(&player, out.data(), frames);
        const float gain = 255 * kInv255;
        for (int32_t j = 0; j < frames; ++j) EXPECT_EQ(out[2 * j], c.heard[j] * gain) << "frame " << j;
    }
}

// The libxm test's principle: a ping-pong loop sounds exactly like the same
// loop written out forwards and then backwards as a forward loop, whatever
// the step (steps longer than the loop bounce several times in one), the span
// sizes, and the frames before the loop and after its end (never heard).
TEST_F(Ft2PingPongTest, SoundsLikeTheLoopWrittenOutBothWays) {
    struct Case {
        const char* what;
        int32_t loopStart, loopLength;
        uint32_t step, stepFrac;  // stepFrac even: neither voice drops a fraction bit
        std::vector<int32_t> spans;
    };
    const Case cases[] = {
        {"32-frame loop at frame 0, C-4 at 44100 Hz", 0, 32, 0, 0x308C6A58u, {1000, 883, 2500}},
        {"loop in the middle, step 1", 5, 9, 1, 0, {70, 31, 64}},
        {"loop in the middle, fast", 5, 9, 2, 0x5A3C0000u, {100, 77}},
        {"one-frame loop", 3, 1, 0, 0x40000000u, {40, 9}},
        {"step longer than the loop", 4, 3, 7, 0x80000000u, {50, 13}},
        {"step many loops long", 2, 2, 13, 0x33333334u, {64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetVoices(&player);
        const int32_t end = c.loopStart + c.loopLength;
        std::vector<int16_t> body = ramp(end + 6, -2000, 2917);
        for (int32_t i = end; i < end + 6; ++i) body[i] = 30000;  // beyond the loop end: never heard
        TestSample pingPong = makeSample(body, LOOP_PINGPONG, c.loopStart, c.loopLength);
        std::vector<int16_t> unrolled(body.begin(), body.begin() + end);
        for (int32_t i = end - 1; i >= c.loopStart; --i) unrolled.push_back(body[i]);
        TestSample written = makeSample(unrolled, LOOP_FORWARD, c.loopStart, 2 * c.loopLength);
        steadyVoice(0, &pingPong.sample, 255, 0, c.step, c.stepFrac);
        steadyVoice(1, &written.sample, 0, 255, c.step, c.stepFrac);
        for (int32_t span : c.spans) {
            std::vector<float> out(2 * span, 0.0f);
            mixVoices(&player, out.data(), span);
            for (int32_t j = 0; j < span; ++j) ASSERT_NEAR(out[2 * j], out[2 * j + 1], 0.01f) << "frame " << j;
        }
        const int64_t forwardRunning = player.voices[0].direction == 1
            ? positionOf(player.voices[0])
            : (int64_t{c.loopStart + end - 1} << 32) - positionOf(player.voices[0]) + (int64_t{c.loopLength} << 32);
        EXPECT_EQ(forwardRunning, positionOf(player.voices[1]));
    }
}

// A voice that is not heard (muted, silent, or a seek's) moves through the
// turns exactly as a heard one.
TEST_F(Ft2PingPongTest, UnheardVoicesTurnAsHeardOnes) {
    TestSample s = makeSample(ramp(20, 100, 1703), LOOP_PINGPONG, 6, 5);
    const int32_t spans[] = {1, 300, 17, 382};
    for (uint32_t stepFrac : {0x1C000000u, 0xF0000002u}) {
        SCOPED_TRACE(stepFrac);
        resetVoices(&player);
        steadyVoice(0, &s.sample, 200, 90, 1, stepFrac);
        steadyVoice(1, &s.sample, 0, 0, 1, stepFrac);  // silent: only moved on
        std::vector<float> out(2 * 400, 0.0f);
        for (int32_t span : spans) mixVoices(&player, out.data(), span);
        const Voice heard = player.voices[0];
        const Voice silent = player.voices[1];
        resetVoices(&player);
        steadyVoice(0, &s.sample, 200, 90, 1, stepFrac);
        for (int32_t span : spans) mixVoices(&player, nullptr, span);  // as a seek does
        const Voice& unheard = player.voices[0];
        EXPECT_EQ(positionOf(unheard), positionOf(heard));
        EXPECT_EQ(unheard.direction, heard.direction);
        EXPECT_EQ(positionOf(silent), positionOf(heard));
        EXPECT_EQ(silent.direction, heard.direction);
    }
}

TEST_F(MixerTest, FrameBeforeZeroReadsFrameZero) {
    if (!kDefaultTurn) GTEST_SKIP() << "this engine turns ping-pong loops as FT2 does";
    // Backward onto exactly frame 0 of a loop at 0: the mirror leaves the
    // position a unit below 0; the next frame takes frame 0 for the missing one.
    TestSample s = makeSample({-7000, 3000, 5000}, LOOP_PINGPONG, 0, 3);
    Voice& v = steadyVoice(0, &s.sample, 255, 0, 1, 0);
    v.position = 1;
    v.direction = 2;
    std::vector<float> out(6, 0.0f);
    mixVoices(&player, out.data(), 3);
    EXPECT_EQ(out[0], 3000.0f);
    EXPECT_EQ(out[2], -7000.0f);  // frame 0 in place of the frame before it
    EXPECT_EQ(out[4], valueAt(s.sample, fixed(0, 0xFFFFFFFEu)));
    EXPECT_EQ(v.position, 1);
    EXPECT_EQ(v.positionFrac, 0xFFFFFFFEu);
    EXPECT_EQ(v.direction, 1);
}

TEST_F(MixerTest, SampleWithoutFramesEndsWithoutReading) {
    Voice& v = steadyVoice(0, &emptySample, 255, 255, 1, 0);
    v.rampLeft = v.rampRight = 0;
    std::vector<float> out(8, 0.0f);
    mixVoices(&player, out.data(), 4);
    EXPECT_EQ(v.sample, nullptr);
    EXPECT_EQ(v.position, 0);
    for (float f : out) EXPECT_EQ(f, 0.0f);
}

TEST_F(MixerTest, ForwardLoopWithoutLengthStopsInsteadOfSpinning) {
    TestSample s = makeSample({100, 200, 300, 400}, LOOP_FORWARD, 2, 1);
    s.sample.loopLength = 0;  // not what the loader writes; must not hang the mixer
    Voice& v = steadyVoice(0, &s.sample, 255, 255, 1, 0);
    std::vector<float> out(8, 0.0f);
    mixVoices(&player, out.data(), 4);
    EXPECT_EQ(v.sample, nullptr);
}

TEST_F(MixerTest, VoicesAddUpInTheSpan) {
    TestSample a = makeSample(std::vector<int16_t>(8, 1000), LOOP_FORWARD, 0, 8);
    TestSample b = makeSample(std::vector<int16_t>(3, -300), LOOP_NONE, 0, 0);
    steadyVoice(0, &a.sample, 255, 0, 1, 0);
    steadyVoice(40, &b.sample, 255, 255, 1, 0);
    std::vector<float> out(10, 0.25f);
    mixVoices(&player, out.data(), 5);
    EXPECT_EQ((std::vector<float>{700.25f, -299.75f, 700.25f, -299.75f, 700.25f, -299.75f,
                                  1000.25f, 0.25f, 1000.25f, 0.25f}),
              out);
    EXPECT_EQ(player.voices[40].sample, nullptr);
}

// A loop end 2^24 frames or more away is normally out of one call's reach.
// A step of 2^20 frames would reach it within the span; the voice must wrap
// there and not run on past the sample.
TEST_F(MixerTest, FarLoopEndIsStillTakenWhenAHugeStepReachesIt) {
    const int length = (1 << 24) + 16;
    TestSample s = makeSample(std::vector<int16_t>(length, 0), LOOP_FORWARD, 1 << 24, 16);
    s.frames[(1 << 24) + 1] = 4000;
    s.frames[length] = 4000;  // the guard copy of the loop start
    Voice& v = steadyVoice(0, &s.sample, 255, 255, 1 << 20, 0);
    PlayModel m = play(s.sample, 0, 1, stepOf(v), 32);
    std::vector<float> out(64, 0.0f);
    mixVoices(&player, out.data(), 32);
    EXPECT_EQ(positionOf(v), m.pos);
    EXPECT_LT(v.position, length);
    EXPECT_GE(v.position, 1 << 24);

    // Step 1.0 with the same distance: nothing happens but the frames.
    resetVoices(&player);
    Voice& slow = steadyVoice(0, &s.sample, 255, 255, 1, 0);
    mixVoices(&player, out.data(), 32);
    EXPECT_EQ(slow.position, 32);
}

// Float spans compared bit for bit (+0.0 and -0.0 differ).
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// The advance of n frames in one go against n single frames, forward and
// backward, for odd and even steps, positions of either sign and steps that
// wrap the 64 bits.
TEST_F(MixerTest, AdvanceOfManyFramesEqualsFrameByFrame) {
    struct Case {
        const char* what;
        int64_t pos;
        uint64_t step;
    } cases[] = {
        {"even step, odd start", fixed(5, 0x80000001u), 0x0000000180000000u},
        {"odd step, even start", fixed(5, 0x80000000u), 0x0000000000000003u},
        {"odd step, odd start", fixed(0, 0xFFFFFFFFu), 0x00000000FFFFFFFFu},
        {"step 1.0", fixed(1000, 0), uint64_t{1} << 32},
        {"step of one unit", fixed(7, 0x12345679u), 1},
        {"zero step (not one the sequencer sets)", fixed(7, 0x12345679u), 0},
        {"below frame 0", fixed(-1, 0xFFFFFFFFu), 0x0000000040000001u},
        {"step that wraps the 64 bits", fixed(3, 1), ~uint64_t{0}},
        {"largest position", INT64_MAX, 0x0000000300000001u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t forward = c.pos, backward = c.pos;
        for (uint64_t n = 0; n <= 300; ++n) {
            ASSERT_EQ(advancePositionBy<false>(c.pos, c.step, n), forward) << n;
            ASSERT_EQ(advancePositionBy<true>(c.pos, c.step, n), backward) << n;
            forward = advancePosition<false>(forward, c.step);
            backward = advancePosition<true>(backward, c.step);
        }
    }
    uint64_t seed = 0x2545F4914F6CDD1Du;
    auto next64 = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int round = 0; round < 2000; ++round) {
        const int64_t pos = static_cast<int64_t>(next64());
        const uint64_t step = next64() >> (next64() % 64);
        const uint64_t n = next64() % 2000;
        int64_t forward = pos, backward = pos;
        for (uint64_t j = 0; j < n; ++j) {
            forward = advancePosition<false>(forward, step);
            backward = advancePosition<true>(backward, step);
        }
        ASSERT_EQ(advancePositionBy<false>(pos, step, n), forward) << round;
        ASSERT_EQ(advancePositionBy<true>(pos, step, n), backward) << round;
    }
}

#ifdef XM_MIX_SSE2
// The four-, eight- and sixteen-frame loops (SSE2, and AVX2 and AVX-512
// where the processor has them) against the plain two-frame loop: every
// output bit and the position after the segment, on frames over the whole
// 16-bit range, forward and backward, with any number of pairs and gains
// from 0 to 1. The sixteen-frame loop takes steps below two frames; its
// segments here end anywhere up to the last frame before the spare ones, so
// that (under ASan) its window never reaches beyond them.
TEST_F(MixerTest, WideLoopsEqualThePlainLoop) {
    uint64_t seed = 0x8BADF00DDEADBEEFu;
    auto next = [&seed](uint64_t bound) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return (seed >> 16) % bound;
    };
    std::vector<int16_t> data(4096 + kSpareFrames);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        for (int16_t& d : data) {
            switch (next(8)) {
                case 0: d = -32768; break;
                case 1: d = 32767; break;
                default: d = static_cast<int16_t>(static_cast<int64_t>(next(65536)) - 32768);
            }
        }
        const bool backward = next(2) != 0;
        const int32_t pairs = static_cast<int32_t>(next(40));
        uint64_t step;
        switch (next(5)) {
            case 0: step = next(uint64_t{1} << 32) | 1; break;           // below 1.0, odd
            case 1: step = next(uint64_t{1} << 32) & ~uint64_t{1}; break;  // below 1.0, even
            case 2: step = next(uint64_t{20} << 32); break;               // up to 20 frames
            case 3: step = next(uint64_t{2} << 32); break;                // below 2.0
            default: step = uint64_t{1} << 32; break;
        }
        // Every frame of the segment inside the data, whichever way it goes.
        const uint64_t reach = (static_cast<uint64_t>(2 * pairs) + 1) * (step + 1);
        const uint64_t room = (uint64_t{4094} << 32) - reach;
        const uint64_t offset = next(room);
        const int64_t pos = static_cast<int64_t>(backward ? offset + reach : offset);
        const float gains[] = {0.0f, 1.0f, 77 * kInv255, 255 * kInv255, 3 * kInv256 * kInv255};
        const float gL = gains[next(5)], gR = gains[next(5)];

        std::vector<float> plain(4 * pairs + 4);
        for (float& f : plain) f = static_cast<float>(static_cast<int64_t>(next(200001)) - 100000) / 7.0f;
        std::vector<float> sse2 = plain, avx2 = plain, avx512 = plain;
        const int64_t endPlain = backward
            ? mixPairsPlain<true, false>(plain.data(), pairs, data.data(), pos, step, gL, gR)
            : mixPairsPlain<false, false>(plain.data(), pairs, data.data(), pos, step, gL, gR);
        const int64_t endSse2 = backward
            ? mixPairsSse2<true>(sse2.data(), pairs, data.data(), pos, step, gL, gR)
            : mixPairsSse2<false>(sse2.data(), pairs, data.data(), pos, step, gL, gR);
        ASSERT_EQ(endSse2, endPlain);
        ASSERT_TRUE(sameBits(sse2, plain));
#ifdef XM_MIX_AVX2
        if (hasAvx2) {
            const int64_t endAvx2 = backward
                ? mixPairsAvx2<true>(avx2.data(), pairs, data.data(), pos, step, gL, gR)
                : mixPairsAvx2<false>(avx2.data(), pairs, data.data(), pos, step, gL, gR);
            ASSERT_EQ(endAvx2, endPlain);
            ASSERT_TRUE(sameBits(avx2, plain));
        }
#endif
#ifdef XM_MIX_AVX512
        if (hasAvx512 && step < kWindowStepLimit) {
            const int64_t endAvx512 = backward
                ? mixPairsAvx512<true>(avx512.data(), pairs, data.data(), pos, step, gL, gR)
                : mixPairsAvx512<false>(avx512.data(), pairs, data.data(), pos, step, gL, gR);
            ASSERT_EQ(endAvx512, endPlain);
            ASSERT_TRUE(sameBits(avx512, plain));
        }
#endif
    }
}
#endif

// Voices with both targets and both levels at 0 and no ramp add nothing, and
// the mixer moves them on without mixing their frames (on a forward loop
// across any number of loop ends at once). Everything else goes through the
// mixing loops: long samples give long segments at steady gains. Every
// output bit and every field of the voice as the frame-by-frame model gives
// them, over several calls in which voices fall silent and wake up again; the
// span holds earlier voices' sound, never -0.0.
TEST_F(MixerTest, SilentAndSteadyVoicesMatchTheFrameByFrameModel) {
    uint64_t seed = 0x0123456789ABCDEFu;
    auto next = [&seed](uint64_t bound) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>((seed >> 31) % bound);
    };
    const uint8_t modes[] = {LOOP_NONE, LOOP_FORWARD, LOOP_FORWARD, LOOP_PINGPONG};
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        resetVoices(&player);
        const int length = 1 + static_cast<int>(next(next(2) ? 40 : 3000));
        const uint8_t mode = modes[next(kDefaultTurn ? 4 : 3)];
        const uint32_t loopStart = next(static_cast<uint32_t>(length));
        const uint32_t loopLength = 1 + next(static_cast<uint32_t>(length) - loopStart);
        TestSample s = makeSample(ramp(length, round % 700, 4001 + round), mode, loopStart, loopLength);
        const uint32_t end = s.sample.loopStart + s.sample.loopLength;

        Voice v{};
        v.sample = &s.sample;
        switch (next(4)) {
            case 0: v.position = static_cast<int32_t>(end); break;  // at the loop end
            case 1: v.position = static_cast<int32_t>(next(s.sample.length + 1)); break;  // past it, too
            default: v.position = static_cast<int32_t>(next(end)); break;
        }
        v.positionFrac = next(uint64_t{1} << 32);
        v.direction = mode == LOOP_PINGPONG && next(2) ? 2 : 1;
        switch (next(5)) {
            case 0: v.step = 0; v.stepFrac = 9739154u + next(0xFF000000u); break;
            case 1: v.step = next(3); v.stepFrac = next(uint64_t{1} << 32) | 1; break;
            case 2: v.step = next(3); v.stepFrac = next(uint64_t{1} << 32) & ~1u; break;
            case 3: v.step = 1 + next(300); v.stepFrac = next(uint64_t{1} << 32); break;
            default: v.step = 255 + next(3); v.stepFrac = next(uint64_t{1} << 32); break;  // 2^40 and about
        }
        if (v.step == 0 && v.stepFrac == 0) v.stepFrac = 1;
        auto setTargets = [&](Voice& x) {
            const bool quiet = next(3) != 0;
            x.leftVolume = quiet ? 0 : static_cast<int32_t>(next(256));
            x.rightVolume = quiet ? 0 : static_cast<int32_t>(next(256));
        };
        setTargets(v);
        if (next(2)) {  // finished ramps at the targets: silent from the start when they are 0
            v.rampLeft = v.leftVolume * 256;
            v.rampRight = v.rightVolume * 256;
            v.rampTargetLeft = v.leftVolume;
            v.rampTargetRight = v.rightVolume;
        } else {
            v.rampLeft = next(4) ? 0 : static_cast<int32_t>(next(255 * 256 + 1));
            v.rampRight = next(4) ? 0 : static_cast<int32_t>(next(255 * 256 + 1));
            v.rampTargetLeft = static_cast<int32_t>(next(256));
            v.rampTargetRight = static_cast<int32_t>(next(256));
            v.rampRemaining = next(2) ? static_cast<int32_t>(next(129)) : 0;
            v.rampStepLeft = static_cast<float>(static_cast<int32_t>(next(511)) - 255) * kInv255 / 128.0f;
        }

        Voice expected = v;
        for (int call = 0; call < 4 && expected.sample != nullptr; ++call) {
            SCOPED_TRACE(testing::Message() << "call " << call);
            // (Fewer frames for huge steps: the model takes off one loop length at a time.)
            const int32_t longest = v.step >= 255 ? 60 : next(4) ? 900 : 6000;
            const int32_t span = static_cast<int32_t>(next(static_cast<uint64_t>(longest)));
            std::vector<float> out(2 * span);
            for (float& f : out) f = next(3) ? 0.0f : static_cast<float>(next(20001)) - 10000.0f;
            std::vector<float> want = out;
            player.voices[0] = v;
            mixVoices(&player, out.data(), span);
            v = player.voices[0];
            if (span > 0) mixModel(player, expected, want.data(), span);
            ASSERT_EQ(std::memcmp(&v, &expected, sizeof v), 0);
            ASSERT_TRUE(sameBits(out, want));
            if (next(3) == 0) {
                setTargets(v);
                expected.leftVolume = v.leftVolume;
                expected.rightVolume = v.rightVolume;
            }
        }
    }
}

// A forward loop much shorter than the span is mixed from a copy of it
// repeated end to end, at steady gains only: every output bit and every field
// of the voice as the rules give them, over calls of odd and even spans.
TEST_F(MixerTest, ShortLoopsSoundAsTheLoopItself) {
    struct Case {
        const char* what;
        int length, loopStart, loopLength;
        uint32_t step, stepFrac;
        int32_t position;
        int32_t levelFraction;  // rampLeft above leftVolume x 256, with no ramp running
        bool foreignGuard;      // the frame after the loop end unlike the loop's first
        std::vector<int32_t> spans;
    };
    const Case cases[] = {
        {"one-frame loop, slow", 12, 11, 1, 0, 0x4D000001u, 11, 0, false, {883, 884, 7}},
        {"seven-frame loop, fast", 40, 30, 7, 1, 0xB3333333u, 31, 0, false, {884, 883, 2}},
        {"starts before the loop", 60, 40, 20, 1, 0, 2, 0, false, {881, 884}},
        {"step beyond two frames", 9, 3, 3, 5, 0x80000001u, 4, 0, false, {884, 883}},
        {"span beyond the copy", 2100, 0, 2048, 1, 0x7FFFFFFFu, 100, 0, false, {6001, 883}},
        {"a level between two steps", 20, 10, 5, 0, 0x9C000000u, 12, 77, false, {883, 881, 5}},
        {"guard unlike the loop start", 20, 10, 5, 0, 0x9C000000u, 12, 0, true, {883, 884}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetVoices(&player);
        TestSample s = makeSample(ramp(c.length, 900, 3001), LOOP_FORWARD, c.loopStart, c.loopLength);
        if (c.foreignGuard) s.frames[c.loopStart + c.loopLength] = 12345;
        Voice& v = steadyVoice(0, &s.sample, 180, 41, c.step, c.stepFrac);
        v.position = c.position;
        v.positionFrac = 0x12345678u;
        v.rampLeft += c.levelFraction;
        Voice expected = v;
        for (int32_t span : c.spans) {
            std::vector<float> out(2 * span, 0.0f);
            std::vector<float> want = out;
            mixVoices(&player, out.data(), span);
            mixModel(player, expected, want.data(), span);
            ASSERT_EQ(std::memcmp(&player.voices[0], &expected, sizeof expected), 0);
            ASSERT_TRUE(sameBits(out, want));
        }
    }
}

// Edge cases of skipping silent voices. A silent voice must end where the same
// voice at a gain of 1/255 ends (that one is mixed frame by frame) and leave
// the span as it was; where the model is quick enough, the output is also
// compared with it (the levels decide whether a voice is silent at all).
TEST_F(MixerTest, SilentVoiceMovesLikeAnAudibleOne) {
    struct Case {
        const char* what;
        int length;
        uint8_t mode;
        uint32_t loopStart, loopLength;
        int32_t startWhole;
        uint32_t startFrac;
        int32_t direction;
        uint64_t step;
        int32_t frames;
        int32_t rampLeft;  // level left over without a ramp
        bool model;        // the frame-by-frame model is quick enough
    } cases[] = {
        {"lands on the loop end with the last frame", 16, LOOP_FORWARD, 4, 8, 0, 0, 1, 1ull << 32, 12, 0, true},
        {"lands on the loop end twice", 16, LOOP_FORWARD, 4, 8, 0, 0, 1, 1ull << 32, 20, 0, true},
        {"starts on the loop end", 16, LOOP_FORWARD, 4, 8, 12, 0, 1, 0x80000001ull, 5, 0, true},
        {"starts past the loop end", 32, LOOP_FORWARD, 4, 8, 20, 0x10u, 1, 0x1C0000000ull, 40, 0, true},
        {"starts before the loop", 64, LOOP_FORWARD, 40, 3, 1, 0xFFFFFFFFu, 1, 0x17FFFFFFFull, 300, 0, true},
        {"one-frame loop, odd step", 8, LOOP_FORWARD, 7, 1, 0, 0, 1, 0x380000001ull, 301, 0, true},
        {"a level left without a ramp is not silent", 64, LOOP_FORWARD, 8, 50, 3, 0, 1, 0x0C0000001ull, 7, 100, true},
        {"step just below 2^40", 100, LOOP_FORWARD, 10, 90, 0, 0, 1, (1ull << 40) - 1, 9, 0, false},
        {"step of 2^40", 100, LOOP_FORWARD, 10, 90, 0, 0, 1, 1ull << 40, 9, 0, false},
        {"2^22 - 1 frames", 200, LOOP_FORWARD, 100, 57, 0, 0, 1, 0xB3333333ull, (1 << 22) - 1, 0, false},
        {"ping-pong across many turns", 40, LOOP_PINGPONG, 10, 7, 3, 0, 1, 0x1E0000001ull, 500, 0, true},
        {"ping-pong backward", 40, LOOP_PINGPONG, 10, 7, 15, 0x1234u, 2, 0x0E0000000ull, 500, 0, true},
        {"one-shot ends inside the span", 300, LOOP_NONE, 0, 0, 10, 0, 1, 0x0F0000001ull, 400, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSample s = makeSample(ramp(c.length, 120, 1777), c.mode, c.loopStart, c.loopLength);
        Voice quiet{};
        quiet.sample = &s.sample;
        quiet.position = c.startWhole;
        quiet.positionFrac = c.startFrac;
        quiet.direction = c.direction;
        quiet.step = static_cast<uint32_t>(c.step >> 32);
        quiet.stepFrac = static_cast<uint32_t>(c.step);
        quiet.rampLeft = c.rampLeft;
        Voice audible = quiet;
        audible.leftVolume = audible.rightVolume = audible.rampTargetLeft = audible.rampTargetRight = 1;
        audible.rampLeft = audible.rampRight = 256;

        std::vector<float> out(2 * static_cast<size_t>(c.frames));
        for (size_t j = 0; j < out.size(); ++j) out[j] = j % 3 ? 0.0f : static_cast<float>(j % 1000) - 500.0f;
        const std::vector<float> before = out;
        resetVoices(&player);
        player.voices[0] = audible;
        std::vector<float> scratch(out.size(), 0.0f);
        mixVoices(&player, scratch.data(), c.frames);
        audible = player.voices[0];
        player.voices[0] = quiet;
        mixVoices(&player, out.data(), c.frames);
        const Voice mixed = player.voices[0];
        EXPECT_EQ(mixed.sample, audible.sample);
        EXPECT_EQ(mixed.position, audible.position);
        EXPECT_EQ(mixed.positionFrac, audible.positionFrac);
        EXPECT_EQ(mixed.direction, audible.direction);
        if (c.rampLeft == 0) {
            EXPECT_TRUE(sameBits(out, before));
        }
        if (c.model) {
            std::vector<float> want = before;
            Voice expected = quiet;
            mixModel(player, expected, want.data(), c.frames);
            EXPECT_EQ(std::memcmp(&mixed, &expected, sizeof mixed), 0);
            EXPECT_TRUE(sameBits(out, want));
        }
    }
}

#ifndef XM_PROGRAM_MODE  // (the programs' engine hears every voice, always into a span)
// Voices of muted channels, and every voice when there is no span to mix
// into, add nothing but move on exactly as heard ones do: position,
// direction, ramp levels and the end of a one-shot, over calls in which the
// targets change. Channel i owns voices i and i + 32; the others are heard.
TEST_F(MixerTest, MutedAndUnheardVoicesMoveOnAsHeardOnes) {
    struct Case {
        const char* what;
        int length;
        uint8_t mode;
        uint32_t loopStart, loopLength;
        int32_t position, direction;
        uint32_t step, stepFrac;
        int32_t level;  // rampLeft and rampRight at the start, -1 the targets (200 and 90)
    } cases[] = {
        {"forward loop, fading in", 300, LOOP_FORWARD, 100, 150, 5, 1, 1, 0x3456789Au, 0},
        {"short forward loop at steady gains", 64, LOOP_FORWARD, 60, 3, 61, 1, 0, 0xB0000001u, -1},
        {"ping-pong loop going backward", 90, LOOP_PINGPONG, 20, 30, 45, 2, 2, 0x10000000u, 77},
        {"one-shot that ends", 500, LOOP_NONE, 0, 0, 10, 1, 1, 0x80000000u, 9000},
    };
    struct Hearing {
        const char* what;
        int slot;
        uint32_t muted;
        bool span;
    } hearings[] = {
        {"voice 3 of muted channel 3", 3, 1u << 3, true},
        {"voice 35 of muted channel 3", 35, 1u << 3, true},
        {"every channel muted", 3, 0xFFFFFFFFu, true},
        {"no span", 3, 0, false},
    };
    const int32_t spans[] = {100, 333, 901};
    TestSample other = makeSample(ramp(40, 300, 2111), LOOP_FORWARD, 8, 32);
    for (const Case& c : cases) {
        TestSample s = makeSample(ramp(c.length, 700, 1453), c.mode, c.loopStart, c.loopLength);
        Voice start{};
        start.sample = &s.sample;
        start.position = c.position;
        start.direction = c.direction;
        start.step = c.step;
        start.stepFrac = c.stepFrac;
        start.leftVolume = 200;
        start.rightVolume = 90;
        const bool steady = c.level < 0;  // a finished ramp at the targets
        start.rampLeft = steady ? 200 * 256 : c.level;
        start.rampRight = steady ? 90 * 256 : c.level;
        start.rampTargetLeft = steady ? 200 : 0;
        start.rampTargetRight = steady ? 90 : 0;
        for (const Hearing& h : hearings) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << h.what);
            const bool othersHeard = h.muted != 0xFFFFFFFFu && h.span;
            // Heard: the voice after each call, and the sound of the voice on
            // channel 4 alone.
            std::vector<Voice> after;
            std::vector<std::vector<float>> otherAlone;
            for (bool alone : {false, true}) {
                resetVoices(&player);
                player.mutedChannels = 0;
                if (!alone) {
                    player.voices[h.slot] = start;
                    player.voices[h.slot].index = h.slot;
                }
                steadyVoice(4, &other.sample, 120, 255, 0, 0x9E3779B9u);
                for (int32_t span : spans) {
                    std::vector<float> out(2 * span, 0.0f);
                    mixVoices(&player, out.data(), span);
                    if (alone) otherAlone.push_back(out);
                    if (alone) continue;
                    Voice& v = player.voices[h.slot];
                    after.push_back(v);
                    v.leftVolume = 30;
                    v.rightVolume = 255;
                }
            }
            resetVoices(&player);
            player.mutedChannels = h.muted;
            player.voices[h.slot] = start;
            player.voices[h.slot].index = h.slot;
            steadyVoice(4, &other.sample, 120, 255, 0, 0x9E3779B9u);
            for (size_t call = 0; call < std::size(spans); ++call) {
                SCOPED_TRACE(testing::Message() << "call " << call);
                std::vector<float> out(2 * spans[call], 0.0f);
                mixVoices(&player, h.span ? out.data() : nullptr, spans[call]);
                Voice& v = player.voices[h.slot];
                EXPECT_EQ(std::memcmp(&v, &after[call], sizeof v), 0);
                if (othersHeard) {
                    EXPECT_TRUE(sameBits(out, otherAlone[call]));
                } else {
                    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float f) { return f == 0.0f; }));
                }
                v.leftVolume = 30;
                v.rightVolume = 255;
            }
        }
    }
}

#endif

// At another rate a ramp lasts its own number of frames: 139 at 48000 Hz.
TEST_F(MixerTest, NoteFadesInOverTheRampLengthOfTheRate) {
    player.rate = 48000;
    computeRampLength(&player);
    TestSample s = makeSample(std::vector<int16_t>(400, 1000), LOOP_FORWARD, 0, 400);
    Voice& v = steadyVoice(2, &s.sample, 255, 51, 1, 0);
    v.rampLeft = v.rampRight = 0;
    v.rampTargetLeft = v.rampTargetRight = 0;
    std::vector<float> out(2 * 200, 0.0f);
    mixVoices(&player, out.data(), 138);
    EXPECT_EQ(v.rampRemaining, 1);
    EXPECT_EQ(v.rampStepLeft, 255.0f * kInv255 * (1.0f / 139.0f));
    EXPECT_LT(v.rampLeft, 255 * 256);
    mixVoices(&player, out.data() + 2 * 138, 1);
    EXPECT_EQ(v.rampRemaining, 0);
    EXPECT_EQ(v.rampLeft, 255 * 256);
    EXPECT_EQ(v.rampRight, 51 * 256);
}

}  // namespace
}  // namespace xm::engine
