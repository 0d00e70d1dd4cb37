// First-tick actions of the effect column, one function per effect.
#pragma once
#include "player/play/channel_tick.h"

namespace xm {

void applyFirstTickEffect(CellContext& row);

}  // namespace xm
