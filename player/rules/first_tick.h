// First-tick actions of the effect column, one function per effect.
#pragma once
#include "player/play/channel_tick.h"

namespace xm::engine {

void applyFirstTickEffect(CellContext& row);
// Fxx, in both modes: a speed below 32, else a tempo.
void setSpeedOrTempo(CellContext& row);

}  // namespace xm::engine
