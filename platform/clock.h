// The millisecond clock that drives animation.
#pragma once
#include <cstdint>

namespace platform {

// Monotonic milliseconds from a fixed start; wraps around after 2^32 ms.
uint32_t monotonicMilliseconds();

}  // namespace platform
