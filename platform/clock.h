// The clocks that drive animation and frame pacing, and the sleep that paces.
#pragma once
#include <cstdint>

namespace platform {

// Monotonic milliseconds from a fixed start; wraps around after 2^32 ms.
uint32_t monotonicMilliseconds();

// Monotonic microseconds from a fixed start, for timing frames.
uint64_t monotonicMicroseconds();

// Gives up the processor for about this long (to within a millisecond); never spins.
void sleepMicroseconds(uint32_t microseconds);

}  // namespace platform
