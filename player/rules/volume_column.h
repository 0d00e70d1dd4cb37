// The volume column: its action on a row's first tick and on the later ticks.
#pragma once
#include <cstdint>

#include "player/play/channel.h"

namespace xm::engine {

// First tick (also the tick a delayed note starts on).
void applyVolumeColumn(Channel* channel, uint8_t value);
// Every later tick of the row: the slides, vibrato and tone portamento go on.
void volumeColumnTick(Channel* channel, uint8_t value);

}  // namespace xm::engine
