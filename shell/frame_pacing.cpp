#include "shell/frame_pacing.h"

#include <algorithm>

namespace xm {

namespace {

int64_t medianPass(const FramePacer& pacer) {
    int64_t sorted[pacingWindow];
    std::copy(pacer.passDurations, pacer.passDurations + pacer.passCount, sorted);
    std::nth_element(sorted, sorted + pacer.passCount / 2, sorted + pacer.passCount);
    return sorted[pacer.passCount / 2];
}

}  // namespace

void startPacing(FramePacer* pacer, int32_t refreshRate, int64_t now) {
    *pacer = FramePacer{};
    const int32_t rate = refreshRate > 0 ? refreshRate : defaultRefreshRate;
    pacer->refreshInterval = std::min<int64_t>(1000000 / rate, longestRefreshInterval);
    pacer->passStart = now;
    pacer->nextPassStart = now;
}

void beginPass(FramePacer* pacer, int64_t now) { pacer->passStart = now; }

int64_t endPass(FramePacer* pacer, int64_t now) {
    pacer->passDurations[pacer->nextSlot] = now - pacer->passStart;
    pacer->nextSlot = (pacer->nextSlot + 1) % pacingWindow;
    pacer->passCount = std::min(pacer->passCount + 1, pacingWindow);
    // Three quarters: a waiting swap fills nearly the whole interval, a pass that
    // only draws stays well short of it. A pass that is long without any waiting
    // (a slow machine) needs no sleep either.
    const int64_t typicalPass = medianPass(*pacer);
    pacer->swapWaits = typicalPass * 4 >= pacer->refreshInterval * 3;
    // The first window of passes runs unpaced, so that a sleep cannot hide a
    // swap that waits.
    if (pacer->swapWaits || pacer->passCount < pacingWindow) {
        pacer->nextPassStart = now;
        return 0;
    }
    // Passes start on a steady cadence, so that a sleep that ran long is made up
    // in the next. A pass that ran past its successor's start (a stall) starts
    // the cadence afresh one refresh after this frame, without a burst of
    // frames to catch up.
    pacer->nextPassStart += pacer->refreshInterval;
    if (pacer->nextPassStart < now)
        pacer->nextPassStart = now + pacer->refreshInterval - typicalPass;
    // A sleep that ended early never makes the next one longer than a refresh.
    return std::min(pacer->nextPassStart - now, pacer->refreshInterval);
}

}  // namespace xm
