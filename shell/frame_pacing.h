// At most one frame per display refresh. Where the buffer swap waits for
// vertical sync, the swap sets the pace and the loop never sleeps; where it
// does not (no vsync, a virtual display, a driver that ignores the swap
// interval), the loop sleeps until the next refresh. Which of the two holds is
// measured, not taken from the driver: a pass of the loop (messages, drawing,
// swap) that itself lasts most of a refresh interval is a swap that waits. The
// first passes run unpaced while they are measured.
#pragma once
#include <cstdint>

namespace xm {

constexpr int32_t defaultRefreshRate = 60;  // Hz, when the display does not say
// Never sleep longer than this in one pass (Hz below it count as this rate), so
// that Escape and the close box are answered within well under 100 ms.
constexpr int64_t longestRefreshInterval = 50000;  // microseconds
constexpr int32_t pacingWindow = 15;  // passes whose median decides

struct FramePacer {
    int64_t refreshInterval;                // microseconds
    int64_t passStart;                      // microseconds; when the current pass began
    int64_t nextPassStart;                  // microseconds; when the next pass is due
    int64_t passDurations[pacingWindow];    // microseconds, sleeps excluded
    int32_t passCount;                      // durations held, up to pacingWindow
    int32_t nextSlot;
    bool swapWaits;                         // the median pass lasts most of a refresh
};

// refreshRate in Hz, 0 when unknown; now in microseconds.
void startPacing(FramePacer* pacer, int32_t refreshRate, int64_t now);
// At the start of each pass of the loop, after any sleep.
void beginPass(FramePacer* pacer, int64_t now);
// After the swap: how long to sleep before the next pass, in microseconds (0:
// none), between 0 and the refresh interval.
int64_t endPass(FramePacer* pacer, int64_t now);

}  // namespace xm
