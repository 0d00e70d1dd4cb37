// The animation clock over SDL's millisecond ticks.
#include <SDL.h>

#include "platform/clock.h"

namespace platform {

// Counts from SDL's first use in the process rather than from boot: the effect
// keeps its time in single precision, and a reading of days' worth of
// milliseconds would leave no room for the per-millisecond steps.
uint32_t monotonicMilliseconds() { return SDL_GetTicks(); }

}  // namespace platform
