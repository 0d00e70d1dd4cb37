// Frame pacing against simulated displays: a swap that waits for vertical sync
// or returns at once, displays that name their rate or not, slow passes, sleeps
// that run long, and stalls. The loop is modelled as the main routine runs it:
// begin the pass, work, swap, sleep what endPass asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "shell/frame_pacing.h"

namespace {

constexpr int64_t second = 1000000;

struct Display {
    int32_t reportedRate;   // Hz the platform names; 0: unknown
    int64_t vblankPeriod;   // microseconds between refreshes; 0: the swap waits for nothing
    int64_t work;           // microseconds per pass before the swap returns (messages, drawing)
    int64_t oversleep;      // microseconds each sleep runs past what was asked
};

struct LoopRun {
    std::vector<int64_t> presents;  // when each swap returned
    int64_t slept = 0;  // after the first second
    int64_t longestSleep = 0;
    int64_t longestGapBetweenPasses = 0;  // pass start to pass start: how long messages wait
};

// Runs the loop for duration microseconds; stallAt (if not 0) makes the pass
// that starts after it last stallLength.
LoopRun simulate(const Display& d, int64_t duration, int64_t stallAt = 0, int64_t stallLength = 0,
             int64_t vsyncUntil = INT64_MAX) {
    xm::FramePacer pacer;
    int64_t now = 1000;
    xm::startPacing(&pacer, d.reportedRate, now);
    LoopRun run;
    int64_t lastPassStart = now;
    bool stalled = false;
    while (now < duration) {
        run.longestGapBetweenPasses = std::max(run.longestGapBetweenPasses, now - lastPassStart);
        lastPassStart = now;
        xm::beginPass(&pacer, now);
        now += d.work;
        if (stallAt && !stalled && now >= stallAt) {
            now += stallLength;
            stalled = true;
        }
        if (d.vblankPeriod && now < vsyncUntil)
            now = (now / d.vblankPeriod + 1) * d.vblankPeriod;  // the swap waits for the next refresh
        run.presents.push_back(now);
        const int64_t pause = xm::endPass(&pacer, now);
        EXPECT_GE(pause, 0);
        if (now >= second)
            run.slept += pause;
        run.longestSleep = std::max(run.longestSleep, pause);
        if (pause > 0)
            now += pause + d.oversleep;
    }
    return run;
}

// Frames per second presented between from and to.
double framesPerSecond(const LoopRun& run, int64_t from, int64_t to) {
    const auto frames = std::count_if(run.presents.begin(), run.presents.end(),
                                      [&](int64_t t) { return t >= from && t < to; });
    return double(frames) * 1e6 / double(to - from);
}

int64_t shortestGap(const LoopRun& run, int64_t from) {
    int64_t gap = INT64_MAX;
    for (size_t i = 1; i < run.presents.size(); ++i)
        if (run.presents[i - 1] >= from)
            gap = std::min(gap, run.presents[i] - run.presents[i - 1]);
    return gap;
}

struct PacingCase {
    const char* what;
    Display display;
    double lowestFps, highestFps;  // over seconds 1 to 10
    bool sleeps;                   // whether the loop sleeps after the first second
};

const PacingCase pacingCases[] = {
    {"no vsync, display says 60 Hz: sleeps to 60 frames a second", {60, 0, 200, 0}, 59.9, 60.1, true},
    {"no vsync, rate unknown: 60 Hz", {0, 0, 200, 0}, 59.9, 60.1, true},
    {"no vsync, display says 144 Hz", {144, 0, 200, 0}, 143.5, 144.5, true},
    {"no vsync, drawing takes 5 ms: still 60", {60, 0, 5000, 0}, 59.9, 60.1, true},
    {"no vsync, every sleep 2 ms late: the cadence makes it up", {60, 0, 200, 2000}, 59.9, 60.1,
     true},
    {"vsync at 60 Hz: the swap paces, no sleep", {60, 16667, 200, 0}, 59.9, 60.1, false},
    {"vsync at 59.94 Hz named 60: no sleep, the display's own rate", {60, 16683, 200, 0}, 59.8,
     60.0, false},
    {"vsync at 75 Hz named 60: the swap paces", {60, 13333, 200, 0}, 74.9, 75.1, false},
    {"no vsync, a slow machine (30-ms passes): never sleeps", {60, 0, 30000, 0}, 33.2, 33.4,
     false},
    {"no vsync, display says 10 Hz: sleeps at most 50 ms", {10, 0, 200, 0}, 19.9, 20.1, true},
};

TEST(FramePacingTest, AtMostOneFramePerRefresh) {
    for (const PacingCase& c : pacingCases) {
        SCOPED_TRACE(c.what);
        const LoopRun run = simulate(c.display, 10 * second);
        const double fps = framesPerSecond(run, 1 * second, 10 * second);
        EXPECT_GE(fps, c.lowestFps);
        EXPECT_LE(fps, c.highestFps);
        EXPECT_EQ(run.slept > 0, c.sleeps);
        // Messages (Escape) are taken at least every 50 ms plus a pass's work.
        EXPECT_LE(run.longestSleep, xm::longestRefreshInterval);
        EXPECT_LE(run.longestGapBetweenPasses,
                  std::max<int64_t>(c.display.work, 0) + xm::longestRefreshInterval +
                      c.display.oversleep + 20000);
    }
}

TEST(FramePacingTest, SleepingLoopNeverPresentsTwiceInOneRefresh) {
    // Without vsync, consecutive frames are at least one interval apart, give or
    // take the lateness of one sleep, that the next sleep makes up.
    const LoopRun run = simulate({60, 0, 200, 1500}, 5 * second);
    EXPECT_GE(shortestGap(run, second), 16666 - 1500);
    const LoopRun exact = simulate({60, 0, 200, 0}, 5 * second);
    EXPECT_GE(shortestGap(exact, second), 16666);
}

TEST(FramePacingTest, StallIsNotFollowedByABurst) {
    // A 500-ms pass (the window dragged, the machine busy): afterwards the loop
    // goes on at 60 frames a second from there instead of presenting the 30
    // frames it missed at once.
    const LoopRun run = simulate({60, 0, 200, 0}, 4 * second, 2 * second, 500000);
    EXPECT_GE(shortestGap(run, 2 * second), 16666);
    const double after = framesPerSecond(run, 2600000, 4 * second);
    EXPECT_GE(after, 59.5);
    EXPECT_LE(after, 60.5);
}

TEST(FramePacingTest, VsyncThatStopsIsNoticedWithinAFewFrames) {
    // The swap waits for the first two seconds only (the driver changes its mind,
    // the window moves to a display without vsync): the loop then sleeps.
    const LoopRun run = simulate({60, 16667, 200, 0}, 4 * second, 0, 0, 2 * second);
    EXPECT_EQ(framesPerSecond(run, 0, 2 * second) >= 59.0, true);
    const double after = framesPerSecond(run, 2500000, 4 * second);
    EXPECT_GE(after, 59.5);
    EXPECT_LE(after, 60.5);
    // The last frame the swap waited for, then half a window of short passes at
    // most before the loop sleeps.
    const auto burst = std::count_if(run.presents.begin(), run.presents.end(), [](int64_t t) {
        return t >= 2 * second && t < 2 * second + 16667;
    });
    EXPECT_LE(burst, xm::pacingWindow / 2 + 2);
}

}  // namespace
