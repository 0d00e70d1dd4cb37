// FastTracker 2 mode: later ticks of a row, and its multi-retrigger.
#pragma once
#include "player/play/channel_tick.h"

namespace xm::engine {

void applyLaterTickEffectsFt2(CellContext& t);

// Multi-retrigger, on the first tick and the later ones: Rxy's two memories,
// and one step of its count (a retrigger when it is due).
void rememberRetrigger(Channel* c, uint8_t p);
void multiRetriggerStepFt2(CellContext& t);

}  // namespace xm::engine
