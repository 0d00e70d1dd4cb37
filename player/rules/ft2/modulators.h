// FastTracker 2 mode's modulators.
#pragma once
#include <cstdint>

#include "player/play/channel.h"

namespace xm::engine {

// One later-tick step each: the period toward portaTarget in portaDirection,
// vibrato into outPeriod, tremolo and tremor into outVolume.
void tonePortamentoFt2(Channel* channel, bool linear);
void vibratoTickFt2(Channel* channel);
void tremoloTickFt2(Channel* channel);
void tremorTickFt2(Channel* channel);
// finalPeriod from outPeriod and the playing instrument's auto-vibrato.
void autoVibratoFt2(Channel* channel, const Instrument* instrument);

}  // namespace xm::engine
