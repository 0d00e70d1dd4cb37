// A row's first tick and its later ticks, channel by channel.
#pragma once
#include "player/play/player.h"

namespace xm::engine {

// First tick of a row: notes, instruments and first-tick effects of every cell.
void processRow(Player* player);
// Later ticks: slides, portamento, vibrato, retrigger, cut, delay.
void processTickEffects(Player* player);

}  // namespace xm::engine
