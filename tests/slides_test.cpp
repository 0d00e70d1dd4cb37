// The arithmetic of slides.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "player/rules/slides.h"

namespace {

namespace engine = xm::engine;

// Each sum is clamped to the int32 range instead of wrapping. For example, INT32_MAX - 1019 plus
// 1020 would be INT32_MAX + 1, so it is held at INT32_MAX. A sum that lands inside the range
// passes through unchanged, even when it starts at a limit: INT32_MIN + 1020 or INT32_MAX - 15.
TEST(SaturatingAdd, HoldsAtTheInt32Limits) {
    struct Case {
        int32_t value, amount, expected;
    };
    const std::vector<Case> cases = {
        {4608, -60, 4548},
        {4608, 1020, 5628},
        {INT32_MAX - 1020, 1020, INT32_MAX},
        {INT32_MAX - 1019, 1020, INT32_MAX},
        {INT32_MAX, 1, INT32_MAX},
        {INT32_MIN + 60, -60, INT32_MIN},
        {INT32_MIN + 59, -60, INT32_MIN},
        {INT32_MIN, -1, INT32_MIN},
        {INT32_MIN, 1020, INT32_MIN + 1020},
        {INT32_MAX, -15, INT32_MAX - 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::saturatingAdd(c.value, c.amount), c.expected) << c.value << " + " << c.amount;
    }
}

// A nonzero high nibble adds itself and is capped at the ceiling. Only when it is zero does the
// low nibble subtract, with a floor of 0. So 0x31 on 30 gives 33 and its low 1 is ignored, 0x20 on
// 63 would give 65 and is held at 64, and 0x0F on 10 stops at 0.
TEST(SlideByNibbles, UpByTheHighNibbleElseDownByTheLow) {
    struct Case {
        std::string name;
        int32_t value;
        uint8_t memory;
        int32_t ceiling;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"global volume up by 2", 60, 0x20, 64, 62},
        {"held at the ceiling", 63, 0x20, 64, 64},
        {"the high nibble wins", 30, 0x31, 64, 33},
        {"down by the low nibble to 0", 10, 0x0F, 255, 0},
        {"down by 3", 200, 0x03, 255, 197},
        {"memory 0 changes nothing", 300, 0x00, 255, 300},
        // Each bound on its own side: a value already beyond the other one moves from where it is.
        {"above the ceiling slides down", 300, 0x01, 255, 299},
        {"below 0 slides up", -5, 0x10, 255, -4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::slideByNibbles(c.value, c.memory, c.ceiling), c.expected) << c.name;
    }
}

}  // namespace
