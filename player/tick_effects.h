// Later ticks of a row: slides, portamento, vibrato, retrigger, cut, delay.
#pragma once
#include "player/channel_tick.h"

namespace xm {

void processTickEffects(Song* song);
// The running part of the cell's volume column and effect on a later tick.
void applyLaterTickEffects(CellContext& t);

}  // namespace xm
