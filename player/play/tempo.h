// The tempo rule: frames per tick at the player's rate.
#pragma once
#include <cstdint>

#include "player/play/player.h"

namespace xm::engine {

// samplesPerTick = trunc((1000 / (bpm * 0.4f)) * rate * 0.001f): at 44100
// frames per second, 2.5 s / bpm as the Parts count it; at any other rate the
// same expression with that rate, so a tick lasts as long (to the frame).
void setBpm(Player* player, int32_t bpm);

}  // namespace xm::engine
