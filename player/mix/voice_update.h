// Carries a channel's flagged changes to its mixer voice.
#pragma once
#include "player/play/channel.h"

namespace xm::engine {

struct Player;

void updateVoice(Player* player, Channel* channel, const Sample* sample);
// FastTracker 2 mode: only what the tick marked reaches the voice.
void updateVoiceFt2(Player* player, Channel* channel, const Sample* sample);

// Starts the sample on the channel's voice, moving the channel to the partner
// voice while the old note still sounds. `stopPastEnd`: a start offset at or
// past the sample's end silences the channel (FT2 mode) instead of starting
// the sample from its beginning.
void trigger(Player* player, Channel& channel, const Sample* sample, bool stopPastEnd);

}  // namespace xm::engine
