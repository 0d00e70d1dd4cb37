// FastTracker 2 mode's volume column: first tick and later ticks.
#pragma once
#include <cstdint>

#include "player/play/channel.h"

namespace xm::engine {

// FastTracker 2 mode. First tick: set volume, fine slides, vibrato speed and
// panning only. Returns the byte as FT2's multi-retrigger sees it afterwards:
// 0 for an empty column and for whatever came out as 0 (set volume 0, a fine
// slide down to silence, A0, C0).
uint8_t applyVolumeColumnFt2(Channel* channel, uint8_t value);
// Later ticks: slides, vibrato, pan slides and tone portamento.
void volumeColumnTickFt2(Channel* channel, uint8_t value, bool linear);

}  // namespace xm::engine
