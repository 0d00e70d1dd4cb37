// Later ticks of a row: slides, portamento, vibrato, retrigger, cut, delay.
#pragma once
#include "player/play/channel_tick.h"

namespace xm::engine {

// The running part of the cell's volume column and effect on a later tick.
void applyLaterTickEffects(CellContext& t);

// Rxy's volume change by its mode x: FT2's two thirds are a half, an eighth
// and a sixteenth.
int32_t retriggerVolume(int32_t volume, uint8_t mode, bool ft2);

}  // namespace xm::engine
