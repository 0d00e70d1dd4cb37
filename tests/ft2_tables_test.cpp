// The FastTracker 2 mode's tables and arithmetic, against values worked out
// by hand from FT2's rules (periods of 64 per semitone and 4 per finetune
// step, the 1936-entry table, the octave-and-shift frequency, the square-root
// pan law).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/rules/ft2/tables.h"

namespace {

namespace ft2 = xm::engine::ft2;

TEST(Ft2Tables, NotePeriodsUseTheUpperFiveBitsOfTheFinetune) {
    struct Case {
        const char* name;
        int32_t realNote;
        int32_t finetune;
        int32_t period;
    };
    const Case cases[] = {
        {"C-4 (49), finetune 0", 49, 0, 4608},
        {"finetunes 1..7 sound as 0", 49, 7, 4608},
        {"-1 rounds down to -8: one step lower", 49, -1, 4612},
        {"-8 is the same step", 49, -8, 4612},
        {"8 is one step higher", 49, 8, 4604},
        {"E5F's 112: 14 steps", 49, 112, 4552},
        {"E50's -128: a semitone down", 49, -128, 4672},
        {"C-0 with relative note 0", 1, 0, 7680},
        {"B-9, the highest real note", 119, 0, 128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ft2::notePeriod(true, c.realNote, c.finetune), c.period) << c.name;
    }
}

TEST(Ft2Tables, AmigaPeriodsFollowTheTableCurve) {
    EXPECT_EQ(ft2::notePeriod(false, 49, 0), 1712);  // C-4
    EXPECT_EQ(ft2::notePeriod(false, 61, 0), 856);   // C-5
    EXPECT_EQ(ft2::notePeriod(false, 37, 0), 3424);  // C-3
}

TEST(Ft2Tables, RoundingToASemitoneBeforeTheArpeggioStep) {
    struct Case {
        const char* name;
        int32_t period;
        int32_t semitones;
        int32_t finetune;
        int32_t expected;
    };
    const Case cases[] = {
        {"on the note", 4608, 0, 0, 4608},
        {"just under half a semitone lower stays", 4639, 0, 0, 4608},
        {"exactly half-way goes to the lower note", 4640, 0, 0, 4672},
        {"half-way toward the higher note also stays", 4576, 0, 0, 4608},
        {"past half-way goes up", 4575, 0, 0, 4544},
        {"plus a fifth", 4630, 7, 0, 4608 - 7 * 64},
        {"finetune 8 rounds on its own grid", 4604, 12, 8, 4604 - 12 * 64},
        {"above B-7 rounds down to B-7, the highest it scans", 1500, 0, 0, 1600},
        {"C-9 plus an octave is capped at entry 1551", 1000, 12, 0, 1540},
        {"B-7 plus one semitone reaches the cap", 1600, 1, 0, 1540},
        {"periods beyond C-0 round to C-0", 9000, 0, 0, 7680},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ft2::roundedPeriod(true, c.period, c.semitones, c.finetune), c.expected) << c.name;
    }
}

TEST(Ft2Tables, LinearFrequencyAndItsWraparound) {
    EXPECT_DOUBLE_EQ(ft2::frequency(true, 4608), 8363.0);
    EXPECT_DOUBLE_EQ(ft2::frequency(true, 4608 - 768), 16726.0);
    EXPECT_DOUBLE_EQ(ft2::frequency(true, 9216), 8363.0 / 64.0);
    EXPECT_DOUBLE_EQ(ft2::frequency(true, 0), 0.0);
    EXPECT_NEAR(ft2::frequency(true, 4608 + 64), 8363.0 / std::exp2(1.0 / 12.0), 1e-6);
    // Past the table the octave shift wraps: 39000 lands on a shift of 0.
    EXPECT_GT(ft2::frequency(true, 39000), 2.0e6);
    // ... and a period just past 9216 is all but silent.
    EXPECT_LT(ft2::frequency(true, 9300), 0.1);
    EXPECT_DOUBLE_EQ(ft2::frequency(false, 1712), 8363.0);
    EXPECT_DOUBLE_EQ(ft2::frequency(false, 0), 0.0);
}

// Index t of a row's later ticks at a given speed: the down-counter is speed - t.
std::string arpeggioOrder(int32_t speed) {
    std::string order;
    for (int32_t t = 1; t < speed; ++t) order += "0xy"[ft2::arpeggioStep(speed - t)];
    return order;
}

TEST(Ft2Tables, ArpeggioFollowsTheDownCounterAndReadsPastItsTable) {
    EXPECT_EQ(arpeggioOrder(2), "x");
    EXPECT_EQ(arpeggioOrder(3), "yx");
    EXPECT_EQ(arpeggioOrder(4), "0yx");
    EXPECT_EQ(arpeggioOrder(6), "yx0yx");
    EXPECT_EQ(arpeggioOrder(16), "0yx0yx0yx0yx0yx");
    EXPECT_EQ(arpeggioOrder(17), "00yx0yx0yx0yx0yx");
    EXPECT_EQ(arpeggioOrder(19), "yy00yx0yx0yx0yx0yx");
    EXPECT_EQ(arpeggioOrder(31), std::string(14, 'y') + "00yx0yx0yx0yx0yx");
    // The first tick of a pattern-delay repeat reads the speed itself.
    EXPECT_EQ(ft2::arpeggioStep(6), 0);
    EXPECT_EQ(ft2::arpeggioStep(17), 2);
}

TEST(Ft2Tables, PanLawIsTheSquareRootTable) {
    const std::vector<std::pair<int32_t, int32_t>> entries = {
        {0, 0},         {1, 4096},      {16, 16384},    {64, 32768},     {128, 46341},
        {192, 56756},   {240, 63455},   {255, 65408},   {256, 65536},
    };
    for (auto [n, value] : entries) EXPECT_EQ(ft2::panLaw(n), value) << "T[" << n << "]";
}

TEST(Ft2Tables, FinalVolumeInFt2sIntegerForm) {
    EXPECT_EQ(ft2::finalVolume(64, 64, 32768, -1), 256);
    EXPECT_EQ(ft2::finalVolume(64, 64, 32768, 64), 256);
    EXPECT_EQ(ft2::finalVolume(32, 64, 32768, -1), 128);
    EXPECT_EQ(ft2::finalVolume(64, 32, 16384, -1), 64);
    EXPECT_EQ(ft2::finalVolume(64, 64, 32768, 0), 0);
    EXPECT_EQ(ft2::finalVolume(64, 1, 32768, 1), 0);   // (1 x 1 x 32768) >> 18 = 0
    EXPECT_EQ(ft2::finalVolume(64, 1, 32768, -1), 4);  // without envelope 16 x 32768 >> 16 = 8
}

TEST(Ft2Tables, PanningEnvelopeSwingsAsFarAsTheNearerEdge) {
    EXPECT_EQ(ft2::finalPan(128, 32 * 256), 128);
    EXPECT_EQ(ft2::finalPan(64, 0), 0);            // room 512: -8192 x 512 >> 16 = -64
    EXPECT_EQ(ft2::finalPan(64, 64 * 256), 128);
    EXPECT_EQ(ft2::finalPan(200, 0), 144);         // room (128 - 72) x 8 = 448: -56
    EXPECT_EQ(ft2::finalPan(0, 64 * 256), 0);      // no room at the edge
}

TEST(Ft2Tables, AutoVibratoWaveforms) {
    EXPECT_EQ(ft2::autoVibratoWave(0, 0), 0);
    EXPECT_EQ(ft2::autoVibratoWave(0, 64), -64);   // the sine starts toward higher pitch
    EXPECT_EQ(ft2::autoVibratoWave(0, 192), 64);
    EXPECT_EQ(ft2::autoVibratoWave(1, 0), -64);
    EXPECT_EQ(ft2::autoVibratoWave(1, 128), 64);
    EXPECT_EQ(ft2::autoVibratoWave(2, 0), 0);
    EXPECT_EQ(ft2::autoVibratoWave(2, 126), 63);
    EXPECT_EQ(ft2::autoVibratoWave(2, 128), -64);
    EXPECT_EQ(ft2::autoVibratoWave(3, 0), 0);
    EXPECT_EQ(ft2::autoVibratoWave(3, 2), -1);
    EXPECT_EQ(ft2::autoVibratoWave(3, 128), -64);
}

TEST(Ft2Tables, VibratoSineIsTheHalfWave) {
    EXPECT_EQ(ft2::vibratoSine(0), 0);
    EXPECT_EQ(ft2::vibratoSine(1), 24);
    EXPECT_EQ(ft2::vibratoSine(16), 255);
    EXPECT_EQ(ft2::vibratoSine(31), 24);
    EXPECT_EQ(ft2::vibratoSine(32), 0);
}

}  // namespace
