// The animation clock: WinMM's millisecond count, taken from the first reading.
// The pacing clock over the performance counter, and Sleep at 1-ms resolution.
#include "platform/clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace platform {

// timeGetTime counts from system start. The effect's time is a single-precision
// value of the elapsed milliseconds, so a machine up for days would start it
// where its resolution is coarse; counting from the program's first reading
// starts it where the resolution is finest.
uint32_t monotonicMilliseconds() {
    static const DWORD start = timeGetTime();
    return static_cast<uint32_t>(timeGetTime() - start);
}

uint64_t monotonicMicroseconds() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    // Whole seconds and the remainder apart, so that the product cannot overflow.
    const uint64_t ticks = uint64_t(count.QuadPart), perSecond = uint64_t(frequency);
    return ticks / perSecond * 1000000u + ticks % perSecond * 1000000u / perSecond;
}

void sleepMicroseconds(uint32_t microseconds) {
    // Sleep's default granularity is the 15.6-ms system tick, a whole frame too
    // coarse; 1 ms is asked for once and kept until the process ends.
    static const bool fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)fineTimer;
    Sleep((microseconds + 500) / 1000);
}

}  // namespace platform
