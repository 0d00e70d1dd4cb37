// Volume column, channel reset for a newly struck sample, and note periods.
#pragma once
#include <cstdint>

#include "player/channel.h"

namespace xm {

void applyVolumeColumn(Channel* channel, uint8_t value);
void resetChannelFromSample(Channel* channel, const Sample* sample);
int32_t amigaPeriod(int32_t note, int32_t finetune);
// Linear table: 7680 - 64 * note - finetune / 2; Amiga table: amigaPeriod.
int32_t periodOfNote(const Song* song, int32_t note, int32_t finetune);
// value + amount, held at the int32 limits. Period and pan slides have no
// bound of their own (hours of portamento down keep adding); the limits lie
// far beyond any period or pan that still changes what is heard.
int32_t saturatingAdd(int32_t value, int32_t amount);
// Volume slides, each bounded on its own side only: a sample volume above 64
// (the file may hold one) slides down from where it is.
int32_t slideVolumeDown(int32_t volume, int32_t amount);
int32_t slideVolumeUp(int32_t volume, int32_t amount);

}  // namespace xm
