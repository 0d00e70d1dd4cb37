// Note periods in both frequency tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "player/rules/periods.h"

namespace {

namespace engine = xm::engine;

// Note 48 at finetune 0 gives 1712 and note 60, twelve notes up, gives 856, half of it; from note
// 177 on the period is 0 whatever the finetune.
TEST(AmigaPeriod, NotesAndFinetunes) {
    struct Case {
        int32_t note;
        int32_t finetune;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {48, 0, 1712},     {48, 127, 1616},  {48, 64, 1664},    {48, -64, 1762}, {48, -128, 1813},
        {0, 0, 27392},     {0, -128, 28930}, {0, 127, 25867},   {0, -1, 27404},  {12, 0, 13696},
        {60, 0, 856},      {95, 0, 113},     {96, 0, 107},      {176, 0, 1},     {177, 0, 0},
        {255, 0, 0},       {270, 127, 0},    {270, -128, 0},
        // Below note 0 (no cell produces it) plays as note 0.
        {-5, 0, 27392},    {-100000, -128, 28930},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::amigaPeriod(c.note, c.finetune), c.expected)
            << "note " << c.note << " finetune " << c.finetune;
    }
}

// The engine's written-out table against the formula it was made from, for
// every note a cell and an arpeggio can reach (0 ... 255 + 15).
TEST(AmigaPeriod, TableIsTheFormula) {
    // The exponent uses the float value of 1/12 widened to double, so the expected periods carry
    // that float rounding rather than an exact twelfth.
    const float kTwelfth = 1.0f / 12.0f;
    for (int32_t note = 0; note <= 270; ++note) {
        // The cast truncates: note 48 gives 13.375 * 2^7 = 1712 exactly, and note 132 gives
        // 13.375, read as 13.
        const auto formula = static_cast<int32_t>(
            13.375 * std::pow(2.0, (132 - note) * static_cast<double>(kTwelfth)));
        // ASSERT stops at the first mismatch, so a shifted table reports one note instead of 271.
        ASSERT_EQ(engine::amigaPeriod(note, 0), formula) << "note " << note;
    }
}

TEST(PeriodOfNote, LinearAndAmigaTables) {
    // A Song left zeroed reads the Amiga table, which is why the amiga cases match amigaPeriod.
    engine::Song linear{};
    linear.flags = engine::SONG_LINEAR_FREQUENCIES;
    engine::Song amiga{};
    struct Case {
        std::string name;
        const engine::Song* song;
        int32_t note;
        int32_t finetune;
        int32_t expected;
    };
    // The linear cases fit 7680 - 64*note - finetune/2 with division truncating toward zero: note
    // 48, finetune -3 gives 4608 + 1 = 4609.
    const std::vector<Case> cases = {
        {"linear -3 halves toward zero", &linear, 48, -3, 4609},
        {"linear middle", &linear, 48, 0, 4608},
        {"linear top finetune", &linear, 0, 127, 7617},
        {"linear lowest finetune", &linear, 95, -128, 1664},
        {"amiga table", &amiga, 48, 127, 1616},
        {"amiga note 0 negative finetune", &amiga, 0, -128, 28930},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::periodOfNote(c.song, c.note, c.finetune), c.expected) << c.name;
    }
}

}  // namespace
