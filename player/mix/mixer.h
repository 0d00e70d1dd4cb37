// The voice mixer of a player.
#pragma once
#include <cstdint>

#include "player/mix/voice.h"

namespace xm::engine {

struct Player;

// Clears the player's voices: index = slot, step 1.0, everything else 0.
void resetVoices(Player* player);
// Sets rampLength and inverseRampLength from the player's rate.
void computeRampLength(Player* player);

// Adds every voice into `frames` stereo float frames at out, in voice order.
// Voices of muted channels, and all of them when out is null, are not heard:
// their positions and gain ramps move on exactly as if they were.
void mixVoices(Player* player, float* out, int32_t frames);
// One voice, heard, into out.
void mixVoice(const Player* player, Voice* voice, float* out, int32_t frames);

}  // namespace xm::engine
