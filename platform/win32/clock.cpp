// The animation clock: WinMM's millisecond count, taken from the first reading.
#include "platform/clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace platform {

// timeGetTime counts from system start. The effect keeps its time in single
// precision, so a machine up for days would give readings too large for the
// per-frame steps to register and the animation would stand still; counting
// from the program's first reading keeps the steps visible for a day of run time.
uint32_t monotonicMilliseconds() {
    static const DWORD start = timeGetTime();
    return static_cast<uint32_t>(timeGetTime() - start);
}

}  // namespace platform
