// The song's tick handler: row or later tick, and the song position.
#pragma once
#include "player/play/player.h"

namespace xm::engine {

void songTick(Player* player);

// The engine's own rules for what follows a row and how long it lasts.
void chooseFollowingRowDefault(Player* player);
int32_t rowLengthDefault(const Player* player);

// The order position after `order`, at the end of the song the restart position.
int32_t orderAfter(const Song* song, int32_t order);

}  // namespace xm::engine
