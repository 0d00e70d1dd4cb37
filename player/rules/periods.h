// Note periods and the frequencies they give, in both frequency tables.
#pragma once
#include <cstdint>

#include "player/play/channel.h"
#include "player/module/song.h"

namespace xm::engine {

int32_t amigaPeriod(int32_t note, int32_t finetune);
// Linear table: 7680 - 64 * note - finetune / 2; Amiga table: amigaPeriod.
int32_t periodOfNote(const Song* song, int32_t note, int32_t finetune);
// Hz of the channel's period plus its per-tick offset, before the voice's
// lower limit of 100 Hz; the caller keeps a period sum of 0 away from here.
int64_t frequency(const Channel& channel, const Song& song);

}  // namespace xm::engine
