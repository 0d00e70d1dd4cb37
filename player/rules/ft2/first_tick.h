// FastTracker 2 mode: first-tick actions of the volume column and the effect column.
#pragma once
#include "player/play/channel_tick.h"

namespace xm::engine {

void applyFirstTickEffectFt2(CellContext& row);

}  // namespace xm::engine
