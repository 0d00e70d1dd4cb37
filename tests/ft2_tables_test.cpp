// The FastTracker 2 mode's tables and arithmetic, against values worked out
// by hand from FT2's rules (periods of 64 per semitone and 4 per finetune
// step, the 1936-entry table, the octave-and-shift frequency, the square-root
// pan law).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/rules/ft2/tables.h"
#include "tests/song_fixture.h"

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

// FT2's Amiga table is irregular (ProTracker's rounded periods, halved per
// octave with ties down, odd entries the floor of their neighbours' mean, a
// nonsense tail): a smooth curve misses entries by a unit or two, and these
// sums over all 1936 entries catch any single one that is off.
TEST(Ft2Tables, AmigaTableIsFt2sOwn) {
    int64_t sum = 0, even = 0, odd = 0, weighted = 0;
    for (int32_t i = 0; i < ft2::kNoteTableSize; ++i) {
        const int64_t t = ft2::tablePeriod(false, i);
        sum += t;
        (i % 2 == 0 ? even : odd) += t;
        weighted += i * t;
    }
    EXPECT_EQ(sum, 8044317);
    EXPECT_EQ(even, 4029475);
    EXPECT_EQ(odd, 4014842);
    EXPECT_EQ(weighted, 2209212376);

    struct Entry {
        const char* name;
        int32_t index;
        int32_t period;
    };
    const Entry entries[] = {
        {"C-0 at finetune -16", 0, 29024},
        {"C-4", 784, 1712},
        {"the first rounded octave: 907 / 2", 1152, 453},
        {"856 / 16 = 53.5 rounds down", 1744, 53},
        {"the highest a trigger reads, from the tail", 1919, 22},
        {"odd: floor((1712 + 1700) / 2)", 785, 1706},
        {"the tail", 1924, 32},
        {"the last entry", 1935, 0},
        {"below the table: entry 0", -5, 29024},
        {"past the table: the last entry", 2000, 0},
    };
    for (const Entry& e : entries) EXPECT_EQ(ft2::tablePeriod(false, e.index), e.period) << e.name;
    // Entry 82 = 16 x 5 + 2: real note 5 at finetune step 2 (16..23).
    EXPECT_EQ(ft2::notePeriod(false, 5, 16), 21600);
}

// Arpeggio and glissando round the period to a semitone before their step, on
// the table of the song's frequency mode. On the Amiga table too the boundary
// between two notes is the entry half a semitone below the higher one, not the
// mean of their periods.
TEST(Ft2Tables, RoundingToASemitoneBeforeTheStep) {
    struct Case {
        const char* name;
        bool linear;
        int32_t period;
        int32_t semitones;
        int32_t finetune;
        int32_t expected;
    };
    const Case cases[] = {
        {"linear: on the note", true, 4608, 0, 0, 4608},
        {"linear: just under half a semitone lower stays", true, 4639, 0, 0, 4608},
        {"linear: exactly half-way goes to the lower note", true, 4640, 0, 0, 4672},
        {"linear: half-way toward the higher note also stays", true, 4576, 0, 0, 4608},
        {"linear: past half-way goes up", true, 4575, 0, 0, 4544},
        {"linear: plus a fifth", true, 4630, 7, 0, 4608 - 7 * 64},
        {"linear: finetune 8 rounds on its own grid", true, 4604, 12, 8, 4604 - 12 * 64},
        {"linear: above B-7 rounds down to B-7, the highest it scans", true, 1500, 0, 0, 1600},
        {"linear: C-9 plus an octave is capped at entry 1551", true, 1000, 12, 0, 1540},
        {"linear: B-7 plus one semitone reaches the cap", true, 1600, 1, 0, 1540},
        {"linear: periods beyond C-0 round to C-0", true, 9000, 0, 0, 7680},
        {"Amiga: C-4 itself", false, 1712, 0, 0, 1712},
        {"Amiga: on the C/C# boundary (entry 792): the lower note", false, 1664, 0, 0, 1712},
        {"Amiga: just past it: C#4", false, 1663, 0, 0, 1616},
        {"Amiga: on the C#/D boundary (entry 808)", false, 1570, 0, 0, 1616},
        {"Amiga: just past it: D-4", false, 1569, 0, 0, 1524},
        {"Amiga: C-4 plus an octave", false, 1712, 12, 0, 856},
        {"Amiga: finetune +16 rounds on its own grid", false, 1690, 0, 16, ft2::tablePeriod(false, 786)},
        {"Amiga: above B-7 rounds down to B-7", false, 50, 0, 0, ft2::tablePeriod(false, 1536)},
        {"Amiga: capped at entry 1551", false, 100, 5, 0, ft2::tablePeriod(false, 1551)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ft2::roundedPeriod(c.linear, c.period, c.semitones, c.finetune), c.expected) << c.name;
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
}

// An Amiga period sounds through FT2's whole 16.16 step per frame at 44000 Hz:
// floor(21325200 / period), heard as step x 44000 / 65536 Hz.
TEST(Ft2Tables, AmigaFrequencyIsFt2sWholeStep) {
    struct Case {
        uint16_t period;
        int32_t step;
    };
    const Case cases[] = {{1712, 12456}, {856, 24912}, {29024, 734}, {1, 21325200}, {65535, 325}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(ft2::frequency(false, c.period), c.step * 44000.0 / 65536.0) << c.period;
    }
    EXPECT_NEAR(ft2::frequency(false, 1712), 8362.79, 0.005);
    EXPECT_NEAR(ft2::frequency(false, 856), 16725.59, 0.005);
    EXPECT_DOUBLE_EQ(ft2::frequency(false, 0), 0.0);
}

// Glissando on the Amiga table, tick by tick (Amiga frequencies, finetune 0,
// speed 6): C-4 = 1712, C#4 = 1616, D-4 = 1524, boundaries 1664 and 1570.
// Rows `C-4 01 E31`, `D-4 -- 304` (16 per tick), `--- -- 300`, `--- -- 300`.
// The portamento step rounds on every later tick, and the rounded period
// reaches the voice on that same tick.
TEST(Ft2Tables, GlissandoOnTheAmigaTableStepsOnTheTickItCrosses) {
    xmb::Module m = fixture::basicModule(4, 1);
    m.linear = false;
    xmb::setCell(m, 0, 0, 0, xmb::note(fixture::C4, 1, 0, 0xE, 0x31));
    xmb::setCell(m, 0, 1, 0, xmb::note(fixture::C4 + 2, 0, 0, 0x3, 0x04));
    xmb::setCell(m, 0, 2, 0, xmb::effect(0x3, 0x00));
    xmb::setCell(m, 0, 3, 0, xmb::effect(0x3, 0x00));
    fixture::PlayingSong s(m, engine::PLAYBACK_FT2);
    ASSERT_TRUE(s.loaded());
    std::vector<int32_t> base, heard;
    std::vector<double> voiceHz;
    s.ticks(24, [&] {
        base.push_back(s.channel(0).period);
        heard.push_back(s.channel(0).finalPeriod);
        const engine::Voice& v = s.voice(0);
        voiceHz.push_back((v.step + v.stepFrac / 4294967296.0) * s.player->rate);
    });
    using V = std::vector<int32_t>;
    EXPECT_EQ(base, (V{1712, 1712, 1712, 1712, 1712, 1712,   // C-4 E31
                       1712, 1696, 1680, 1664, 1648, 1632,   // D-4 304
                       1632, 1616, 1600, 1584, 1568, 1552,   // 300
                       1552, 1536, 1524, 1524, 1524, 1524}));
    EXPECT_EQ(heard, (V{1712, 1712, 1712, 1712, 1712, 1712,
                        1712, 1712, 1712, 1712, 1616, 1616,
                        1616, 1616, 1616, 1616, 1524, 1524,
                        1524, 1524, 1524, 1524, 1524, 1524}));
    for (size_t t = 0; t < heard.size(); ++t) {
        EXPECT_NEAR(voiceHz[t], ft2::frequency(false, uint16_t(heard[t])), 1e-3) << "tick " << t;
    }
}

// A slow glissando in the lowest octaves, where FT2's table and a smooth
// curve part most: from A#0 (15360) toward B-0 (14512) at 4 per tick the
// heard note turns on the very tick the period falls below the boundary,
// entry 184 = 14944 (a curve puts it at 14936, two ticks later).
TEST(Ft2Tables, SlowAmigaGlissandoTurnsAtTheTablesBoundary) {
    xmb::Module m = fixture::basicModule(5, 1);
    m.linear = false;
    m.speed = 31;
    constexpr uint8_t A_0 = 11, B_0 = 12;
    xmb::setCell(m, 0, 0, 0, xmb::note(A_0, 1, 0, 0xE, 0x31));
    xmb::setCell(m, 0, 1, 0, xmb::note(B_0, 0, 0, 0x3, 0x01));
    for (int row = 2; row < 5; ++row) xmb::setCell(m, 0, row, 0, xmb::effect(0x3, 0x00));
    fixture::PlayingSong s(m, engine::PLAYBACK_FT2);
    ASSERT_TRUE(s.loaded());
    int32_t lastBase = 0, lastHeard = 0;
    bool turned = false;
    for (int tick = 0; tick < 5 * 31 && !turned; ++tick) {
        s.ticks(1);
        const int32_t base = s.channel(0).period, heard = s.channel(0).finalPeriod;
        if (heard != 15360) {
            EXPECT_EQ(heard, 14512);
            EXPECT_EQ(base, 14940) << "the first period below 14944";
            EXPECT_EQ(lastBase, 14944);
            EXPECT_EQ(lastHeard, 15360);
            turned = true;
        }
        lastBase = base;
        lastHeard = heard;
    }
    EXPECT_TRUE(turned);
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
