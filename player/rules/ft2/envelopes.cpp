// FastTracker 2 mode's envelopes: the tick advances before it meets the
// points, there is no done flag, and the level moves in FT2's 1/256 steps.
#include "player/rules/ft2/envelopes.h"

#include <algorithm>

namespace xm::engine {

namespace {

// Per-tick change of the segment from `from` to `to`, in 1/256 units.
int32_t segmentDeltaFt2(const EnvelopePoint& from, const EnvelopePoint& to) {
    if (to.tick <= from.tick) return 0;
    return (to.value - from.value) * 256 / (to.tick - from.tick);
}

}  // namespace

void stepEnvelopeFt2(Channel* channel, EnvelopeState state, EnvelopeShape shape) {
    const int32_t count = envelopePointCount(shape);
    if (count == 0) return;
    // A note without instrument number may have brought a shorter envelope.
    int32_t p = std::clamp(*state.point, 0, count - 1);
    *state.tick = (*state.tick + 1) & 0xFFFF;
    EnvelopePoint here = envelopePoint(shape, p);
    if (*state.tick != here.tick) {
        *state.frac = wrappingAdd(*state.frac, *state.step);
        return;
    }
    const bool sustainHere = (shape.flags & ENVELOPE_SUSTAIN) && p == shape.sustainPoint;
    // After key-off a sustain point on the loop end no longer loops.
    if ((shape.flags & ENVELOPE_LOOP) && p == shape.loopEnd && !(sustainHere && channel->keyOff) &&
        shape.loopStart < count) {
        p = shape.loopStart;
        *state.point = p;
        here = envelopePoint(shape, p);
        *state.tick = here.tick;
    }
    *state.frac = here.value * 256;
    *state.step = 0;
    const bool hold = (shape.flags & ENVELOPE_SUSTAIN) && p == shape.sustainPoint && !channel->keyOff;
    if (p + 1 < count && !hold) {
        const EnvelopePoint next = envelopePoint(shape, p + 1);
        *state.point = p + 1;
        *state.step = segmentDeltaFt2(here, next);
    }
}

void setEnvelopePositionFt2(EnvelopeState state, EnvelopeShape shape, int32_t position) {
    const int32_t count = envelopePointCount(shape);
    // One tick before: the step on the same tick then lands on `position`.
    *state.tick = (position - 1) & 0xFFFF;
    for (int32_t k = 1; k < count; ++k) {
        const EnvelopePoint next = envelopePoint(shape, k);
        if (position >= next.tick) continue;
        const EnvelopePoint from = envelopePoint(shape, k - 1);
        const int32_t into = position - from.tick;
        if (into == 0) {
            *state.point = k - 1;  // on a point: the step reads it afresh
            return;
        }
        const int32_t delta = segmentDeltaFt2(from, next);
        *state.step = delta;
        // FT2 keeps the product in 16 bits.
        *state.frac = from.value * 256 + static_cast<int16_t>(delta * (into - 1));
        *state.point = k;
        return;
    }
    const int32_t last = count > 0 ? count - 1 : 0;
    *state.point = last;
    *state.step = 0;
    *state.frac = count > 0 ? envelopePoint(shape, last).value * 256 : 0;
}

}  // namespace xm::engine

namespace xm::engine {

EnvelopeState volumeEnvelopeStateFt2(Channel* channel) {
    return {&channel->volumeEnvelopeTick, &channel->volumeEnvelopePoint, &channel->volumeEnvelopeLevel,
            &channel->volumeEnvelopeValue, &channel->volumeEnvelopeDelta, &channel->volumeEnvelopeDone};
}

EnvelopeState panEnvelopeStateFt2(Channel* channel) {
    return {&channel->panEnvelopeTick, &channel->panEnvelopePoint, &channel->panEnvelopeLevel,
            &channel->panEnvelopeValue, &channel->panEnvelopeDelta, &channel->panEnvelopeDone};
}

int32_t volumeEnvelopeValueFt2(const Channel& channel) {
    return std::clamp<int32_t>(channel.volumeEnvelopeLevel >> 8, 0, 64);
}

int32_t panEnvelopeLevelFt2(const Channel& channel) {
    return std::clamp<int32_t>(channel.panEnvelopeLevel, 0, 64 * 256);
}

}  // namespace xm::engine
