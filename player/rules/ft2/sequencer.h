// FastTracker 2 mode: where the end of a row leads, and how long a row lasts.
#pragma once
#include "player/play/player.h"

namespace xm::engine {

void chooseFollowingRowFt2(Player* player);
int32_t rowLengthFt2(const Player* player);
int32_t rowsAtOrderFt2(const Song* song, int32_t order);

}  // namespace xm::engine
