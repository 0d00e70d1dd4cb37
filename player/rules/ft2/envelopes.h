// FastTracker 2 mode's envelopes.
#pragma once
#include <cstdint>

#include "player/rules/envelopes.h"

namespace xm::engine {

// The envelope tick advances first, then meets the points; no done flag.
void stepEnvelopeFt2(Channel* channel, EnvelopeState state, EnvelopeShape shape);
// Effect L: the envelope where the next step puts it on tick `position`.
void setEnvelopePositionFt2(EnvelopeState state, EnvelopeShape shape, int32_t position);
// The channel's envelope state in FT2's units: the level and its per-tick
// delta in 1/256 steps.
EnvelopeState volumeEnvelopeStateFt2(Channel* channel);
EnvelopeState panEnvelopeStateFt2(Channel* channel);
// The volume envelope's whole value, 0..64.
int32_t volumeEnvelopeValueFt2(const Channel& channel);
// The pan envelope as FT2 hears it: 0..64 x 256, 32 x 256 centre.
int32_t panEnvelopeLevelFt2(const Channel& channel);

}  // namespace xm::engine
