// The animation clock: WinMM's milliseconds since the system started.
#include "platform/clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace platform {

uint32_t monotonicMilliseconds() { return timeGetTime(); }

}  // namespace platform
