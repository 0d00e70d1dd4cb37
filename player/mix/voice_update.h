// Carries a channel's flagged changes to its mixer voice.
#pragma once
#include "player/play/channel.h"

namespace xm {

void updateVoice(Channel* channel, Sample* sample, Song* song);

}  // namespace xm
