// Later ticks of a row: slides, portamento, vibrato, retrigger, cut, delay.
#pragma once
#include "player/song.h"

namespace xm {

void processTickEffects(Song* song);

}  // namespace xm
