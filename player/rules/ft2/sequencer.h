// FastTracker 2 mode: where the end of a row leads, how long a row lasts, and
// how many output frames a tick lasts.
#pragma once
#include "player/play/player.h"

namespace xm::engine {

void chooseFollowingRowFt2(Player* player);
int32_t rowLengthFt2(const Player* player);
int32_t rowsAtOrderFt2(const Song* song, int32_t order);

// FT2's tick at a tempo: the whole frames FT2 mixed at its own 44000 Hz, as
// long at the player's rate, split into samplesPerTick and the fraction each
// tick carries on (tickFractionStep). The carried fraction is left alone.
void setTickLengthFt2(Player* player, int32_t bpm);
// Adds one tick's fraction to the carried one: 1 when the tick gets a frame
// more than samplesPerTick, else 0.
int32_t carryTickFractionFt2(Player* player);

}  // namespace xm::engine
