// The animation clock over SDL's millisecond ticks; the pacing clock and sleep
// over the C++ steady clock.
#include <SDL.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace platform {

// Counts from SDL's first use in the process rather than from boot: the effect's
// time is a single-precision value of the elapsed milliseconds, whose resolution
// is finest near the start.
uint32_t monotonicMilliseconds() { return SDL_GetTicks(); }

uint64_t monotonicMicroseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

void sleepMicroseconds(uint32_t microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

}  // namespace platform
