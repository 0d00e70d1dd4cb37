// FastTracker 2 mode's pitch slides on its 16-bit periods.
#pragma once
#include <cstdint>

namespace xm::engine {

// FastTracker 2 mode: a 16-bit period moved by a pitch slide (1xx, E1x, X1x
// up in pitch; 2xx, E2x, X2x down). Up stops at 1; down stops at 31999, but
// FT2 tests that bound on the signed value, so a step past 32767 escapes it
// and the period wraps on.
int32_t slidePeriodUpFt2(int32_t period, int32_t amount);
int32_t slidePeriodDownFt2(int32_t period, int32_t amount);

}  // namespace xm::engine
