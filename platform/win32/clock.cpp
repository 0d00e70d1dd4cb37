// The animation clock: WinMM's millisecond count, taken from the first reading.
// The pacing clock over the performance counter, and Sleep at 1-ms resolution.
#include "platform/clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace platform {

// Set on the first call of each clock. The programs read their clocks on the
// main thread only, so plain variables do (no guarded statics, no runtime).
namespace {
bool started = false;
DWORD startMilliseconds = 0;
LONGLONG counterFrequency = 0;
bool fineTimerAsked = false;
}  // namespace

// timeGetTime counts from system start. The effect's time is a single-precision
// value of the elapsed milliseconds, so a machine up for days would start it
// where its resolution is coarse; counting from the program's first reading
// starts it where the resolution is finest.
uint32_t monotonicMilliseconds() {
    if (!started) {
        startMilliseconds = timeGetTime();
        started = true;
    }
    return static_cast<uint32_t>(timeGetTime() - startMilliseconds);
}

uint64_t monotonicMicroseconds() {
    if (counterFrequency == 0) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        counterFrequency = f.QuadPart;
    }
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    // Whole seconds and the remainder apart, so that the product cannot overflow.
    const uint64_t ticks = uint64_t(count.QuadPart), perSecond = uint64_t(counterFrequency);
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

void sleepMicroseconds(uint32_t microseconds) {
    // Sleep's default granularity is the 15.6-ms system tick, a whole frame too
    // coarse; 1 ms is asked for once and kept until the process ends.
    if (!fineTimerAsked) {
        timeBeginPeriod(1);
        fineTimerAsked = true;
    }
    Sleep((microseconds + 500) / 1000);
}

}  // namespace platform
