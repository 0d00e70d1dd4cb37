/*
 * Computes FT2's clamped pitch-slide periods and applies them: the slide functions take the amount
 * from effect memory and write the result through ft2SetPeriod, which also updates the heard
 * period.
 */
#include "player/rules/ft2/periods.h"

#include "player/rules/effects.h"
#include "player/rules/ft2/notes.h"

namespace xm::engine {

int32_t slidePeriodUpFt2(int32_t period, int32_t amount) {
    // Example: period 100 with amount 150 gives -50, which is returned as 1.
    const int16_t next = static_cast<int16_t>(period - amount);
    return next < 1 ? 1 : next;
}

int32_t slidePeriodDownFt2(int32_t period, int32_t amount) {
    const uint16_t next = static_cast<uint16_t>(period + amount);
    // Deliberately the signed test FT2 makes: from 32768 on the bound no longer holds.
    return static_cast<int16_t>(next) >= 32000 ? 31999 : next;
}

void slidePitchUpFt2(Channel* c, uint8_t& memory, uint8_t value, int32_t unit) {
    remember(memory, value);
    ft2SetPeriod(c, slidePeriodUpFt2(c->period, unit * memory));
}

void slidePitchDownFt2(Channel* c, uint8_t& memory, uint8_t value, int32_t unit) {
    remember(memory, value);
    ft2SetPeriod(c, slidePeriodDownFt2(c->period, unit * memory));
}

}  // namespace xm::engine
