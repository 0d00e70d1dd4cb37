// Later ticks of a row: slides, portamento, vibrato, retrigger, cut, delay.
#pragma once
#include "player/play/channel_tick.h"

namespace xm {

void processTickEffects(Song* song);
// The running part of the cell's volume column and effect on a later tick.
void applyLaterTickEffects(CellContext& t);

// FastTracker 2 mode's multi-retrigger, on the first tick and the later ones:
// Rxy's two memories, and one step of its count (a retrigger when it is due).
void rememberRetrigger(Channel* c, uint8_t p);
void multiRetriggerStepFt2(CellContext& t);

}  // namespace xm
