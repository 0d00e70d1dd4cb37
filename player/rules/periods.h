// Note periods and the frequencies they give, in both frequency tables.
#pragma once
#include <cstdint>

#include "player/play/channel.h"

namespace xm {

int32_t amigaPeriod(int32_t note, int32_t finetune);
// Linear table: 7680 - 64 * note - finetune / 2; Amiga table: amigaPeriod.
int32_t periodOfNote(const Song* song, int32_t note, int32_t finetune);
// Hz of the channel's period plus its per-tick offset, before the voice's
// lower limit of 100 Hz; the caller keeps a period sum of 0 away from here.
int64_t frequency(const Channel& channel, const Song& song);

// FastTracker 2 mode: a 16-bit period moved by a pitch slide (1xx, E1x, X1x
// up in pitch; 2xx, E2x, X2x down). Up stops at 1; down stops at 31999, but
// FT2 tests that bound on the signed value, so a step past 32767 escapes it
// and the period wraps on.
int32_t slidePeriodUpFt2(int32_t period, int32_t amount);
int32_t slidePeriodDownFt2(int32_t period, int32_t amount);

}  // namespace xm
