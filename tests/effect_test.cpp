// The point effect's arithmetic: where each point stands and how the effect
// clock advances, to the bit, since the picture depends on single-precision
// rounding.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "effect/effect.h"

namespace {

struct PositionCase {
    const char* what;
    int32_t index;
    float time;
    uint32_t x, y, z;  // float bit patterns
};

// Each row also fails one plausible fault: products taken in single precision,
// i/2, i/3, i/5 as real quotients, or 0.4 as a double constant.
const PositionCase positionCases[] = {
    {"point 0 at time 0: the single-precision 0.4 widened", 0, 0.0f, 0x3ecccccdu, 0x3ecccccdu,
     0x3ecccccdu},
    {"point 1 shares point 0's sine term through 1/2 = 0", 1, 0.0f, 0x3e5d4eceu, 0x3f3c910fu,
     0x3ecccccdu},
    {"small time: double products, double 0.4 differs", 5, 123.456f, 0x3b6ea461u, 0xbe114128u,
     0xbe9a3bdfu},
    {"integer quotients of 7", 7, 2500.75f, 0xbab61ebfu, 0x3dea77b4u, 0xbdb94405u},
    {"last point of a full cloud", 299, 98765.5f, 0xbf407ca4u, 0xbe4e2b45u, 0xbf210680u},
    {"a time with half-unit resolution", 150, 4194304.5f, 0x3f0b88e4u, 0x3ecb5cadu,
     0xbdb8b236u},
};

TEST(EffectTest, PointPositionsToTheBit) {
    for (const PositionCase& c : positionCases) {
        SCOPED_TRACE(c.what);
        const xm::PointPosition p = xm::pointPosition(c.index, c.time);
        EXPECT_EQ(std::bit_cast<uint32_t>(p.x), c.x);
        EXPECT_EQ(std::bit_cast<uint32_t>(p.y), c.y);
        EXPECT_EQ(std::bit_cast<uint32_t>(p.z), c.z);
    }
}

TEST(EffectTest, SameTimeDrawsTheSameCloud) {
    for (int32_t i = 0; i < xm::maxPointCount; ++i) {
        const xm::PointPosition a = xm::pointPosition(i, 777.25f);
        const xm::PointPosition b = xm::pointPosition(i, 777.25f);
        EXPECT_EQ(std::bit_cast<uint32_t>(a.x), std::bit_cast<uint32_t>(b.x));
        EXPECT_EQ(std::bit_cast<uint32_t>(a.y), std::bit_cast<uint32_t>(b.y));
        EXPECT_EQ(std::bit_cast<uint32_t>(a.z), std::bit_cast<uint32_t>(b.z));
    }
}

struct ClockCase {
    const char* what;
    uint32_t lastFrameTime;
    float effectTime;
    uint32_t reading, secondReading;
    int32_t frameDelta;
    uint32_t effectTimeAfter;  // float bit pattern
};

const ClockCase clockCases[] = {
    {"first frame adds the whole reading", 0, 0.0f, 1000, 1001, 1000, 0x42480000u /* 50 */},
    {"same millisecond leaves the time", 500, 12.5f, 500, 500, 0, 0x41480000u /* 12.5 */},
    {"the clock's wrap is a small step", 0xFFFFFFF0u, 0.0f, 0x10, 0x10, 32,
     0x3fcccccdu /* 1.6f */},
    {"sum rounded in single precision, not double", 0, std::bit_cast<float>(0x41a84703u), 81, 81,
     81, 0x41c8ad6au},
    {"a step below half a unit is lost at 2^22", 0, 4194304.0f, 4, 4, 4,
     0x4a800000u /* 4194304 */},
    {"a step above half a unit is kept at 2^22", 0, 4194304.0f, 6, 6, 6,
     0x4a800001u /* 4194304.5 */},
};

TEST(EffectTest, ClockStepsInSinglePrecision) {
    for (const ClockCase& c : clockCases) {
        SCOPED_TRACE(c.what);
        xm::lastFrameTime = c.lastFrameTime;
        xm::effectTime = c.effectTime;
        xm::advanceEffectTime(c.reading, c.secondReading);
        EXPECT_EQ(xm::frameDelta, c.frameDelta);
        EXPECT_EQ(xm::lastFrameTime, c.secondReading);
        EXPECT_EQ(std::bit_cast<uint32_t>(xm::effectTime), c.effectTimeAfter);
    }
}

TEST(EffectTest, NextFrameMeasuresFromTheSecondReading) {
    xm::lastFrameTime = 0;
    xm::effectTime = 0.0f;
    xm::advanceEffectTime(100, 103);
    xm::advanceEffectTime(110, 110);
    EXPECT_EQ(xm::frameDelta, 7);
}

}  // namespace
