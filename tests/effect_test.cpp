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
    int64_t effectMilliseconds;
    uint32_t reading, secondReading;
    int32_t frameDelta;
    int64_t effectMillisecondsAfter;
    uint32_t effectTimeAfter;  // float bit pattern
};

const ClockCase clockCases[] = {
    {"first frame adds the whole reading", 0, 0, 1000, 1001, 1000, 1000, 0x42480000u /* 50 */},
    {"same millisecond leaves the time", 500, 250, 500, 500, 0, 250, 0x41480000u /* 12.5 */},
    {"the clock's wrap is a small step", 0xFFFFFFF0u, 0, 0x10, 0x10, 32, 32,
     0x3fcccccdu /* 1.6f */},
    {"a step below half the float's unit still counts", 0, 83886080, 4, 4, 4, 83886084,
     0x4a800001u /* 4194304.5, the float nearest 4194304.2625 */},
};

TEST(EffectTest, ClockCountsWholeMilliseconds) {
    for (const ClockCase& c : clockCases) {
        SCOPED_TRACE(c.what);
        xm::lastFrameTime = c.lastFrameTime;
        xm::effectMilliseconds = c.effectMilliseconds;
        xm::advanceEffectTime(c.reading, c.secondReading);
        EXPECT_EQ(xm::frameDelta, c.frameDelta);
        EXPECT_EQ(xm::lastFrameTime, c.secondReading);
        EXPECT_EQ(xm::effectMilliseconds, c.effectMillisecondsAfter);
        EXPECT_EQ(std::bit_cast<uint32_t>(xm::effectTime), c.effectTimeAfter);
    }
}

TEST(EffectTest, NextFrameMeasuresFromTheSecondReading) {
    xm::lastFrameTime = 0;
    xm::effectMilliseconds = 0;
    xm::advanceEffectTime(100, 103);
    xm::advanceEffectTime(110, 110);
    EXPECT_EQ(xm::frameDelta, 7);
    EXPECT_EQ(xm::effectMilliseconds, 107);
}

// A week of frames, one clock reading per frame: the time the effect sees stays
// the float nearest the true time (milliseconds x 0.05f, taken exactly in long
// double), and it keeps moving. Steps added one by one to a float would fall
// behind within the hour at 1-ms frames and stop after about five. The 1-ms
// run plays the first and the last six hours of the week and leaps over the
// days between in one frame (as a program that stalled would see them), which
// keeps the test to a few seconds under the sanitizers.
struct WeekCase {
    const char* what;
    int64_t frameTenthsOfMs;  // frame period in 1/10 ms
    int64_t leapFrom, leapTo;  // ms; no frames in between (0, 0: none)
};

constexpr int64_t hour = 3600 * 1000;  // ms
constexpr int64_t week = 7 * 24 * hour;

const WeekCase weekCases[] = {
    {"1-ms frames", 10, 6 * hour, week - 6 * hour},
    {"16.7-ms frames (readings 16 and 17 ms apart)", 167, 0, 0},
};

TEST(EffectTest, WeekOfFramesKeepsExactTime) {
    for (const WeekCase& c : weekCases) {
        SCOPED_TRACE(c.what);
        xm::lastFrameTime = 0;
        xm::effectMilliseconds = 0;
        xm::effectTime = 0.0f;
        float lastCheck = -1.0f;
        int64_t nextCheck = hour;
        int32_t wrong = 0;
        int64_t ms = 0;
        int64_t frame = 0;
        while (true) {
            ms = ++frame * c.frameTenthsOfMs / 10;
            if (c.leapTo && ms > c.leapFrom && ms < c.leapTo) {
                frame = c.leapTo * 10 / c.frameTenthsOfMs;
                ms = c.leapTo;
                nextCheck = ms;
            }
            if (ms > week)
                break;
            xm::advanceEffectTime(uint32_t(ms), uint32_t(ms));
            if (ms < nextCheck)
                continue;
            nextCheck += hour;
            const long double truth = static_cast<long double>(ms) * xm::effectTimeScale;
            const float nearest = static_cast<float>(truth);
            if (xm::effectTime != nearest && ++wrong <= 3)
                ADD_FAILURE() << "after " << ms << " ms the effect sees " << xm::effectTime
                              << ", not " << nearest;
            if (!(xm::effectTime > lastCheck) && ++wrong <= 3)
                ADD_FAILURE() << "the time stood still for the hour before " << ms << " ms";
            lastCheck = xm::effectTime;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(xm::effectMilliseconds, xm::lastFrameTime);
        EXPECT_GE(xm::lastFrameTime, week - 17);
    }
}

}  // namespace
