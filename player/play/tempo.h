// The tempo rule: frames per tick at the player's rate.
#pragma once
#include <cstdint>

#include "player/play/player.h"

namespace xm::engine {

// samplesPerTick = trunc((1000 / (bpm * 0.4f)) * rate * 0.001f): at 44100
// frames per second, 2.5 s / bpm; at any other rate the same expression with
// that rate, so a tick lasts as long (to the frame). The FT2 mode keeps
// FastTracker 2's tick instead: a whole part here and a fraction carried by
// tickFrames.
void setBpm(Player* player, int32_t bpm);

// The frames of the tick that has just run, and the fraction carried on. Every
// place that counts a tick's frames (block filling, a pass's length, seeks)
// takes them from here, once per tick, so that they all agree.
int32_t tickFrames(Player* player);

}  // namespace xm::engine
