// FastTracker 2 mode's pitch slides on its 16-bit periods.
#pragma once
#include <cstdint>

#include "player/play/channel.h"

namespace xm::engine {

// FastTracker 2 mode: a 16-bit period moved by a pitch slide (1xx, E1x, X1x
// up in pitch; 2xx, E2x, X2x down). Up stops at 1; down stops at 31999, but
// FT2 tests that bound on the signed value, so a step past 32767 escapes it
// and the period wraps on.
int32_t slidePeriodUpFt2(int32_t period, int32_t amount);
int32_t slidePeriodDownFt2(int32_t period, int32_t amount);

// The slides themselves: 1xx and 2xx, E1x and E2x move the period by 4 units
// a step, X1x and X2x by 1; the amount is the value or, for 0, the one the
// effect's memory keeps.
void slidePitchUpFt2(Channel* c, uint8_t& memory, uint8_t value, int32_t unit);
void slidePitchDownFt2(Channel* c, uint8_t& memory, uint8_t value, int32_t unit);

}  // namespace xm::engine
