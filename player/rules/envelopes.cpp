// Envelopes: one tick of an instrument envelope on a channel, and effect L.
#include "player/rules/envelopes.h"

namespace xm::engine {

namespace {

constexpr int32_t kEnvelopeMax = 64;

int32_t clampEnvelope(int32_t value) {
    if (value < 0) return 0;
    if (value > kEnvelopeMax) return kEnvelopeMax;
    return value;
}

// Step of the segment from point i to point i + 1 in 16.16 per tick. A
// segment whose end does not lie after its start (equal or decreasing ticks)
// has step 0: the envelope holds point i's value, since its tick passes the
// next point's tick without meeting it.
int32_t segmentStep(const EnvelopePoint& from, const EnvelopePoint& to) {
    int32_t ticks = static_cast<int32_t>(to.tick) - static_cast<int32_t>(from.tick);
    if (ticks <= 0) return 0;
    return (to.value * 65536 - from.value * 65536) / ticks;
}

}  // namespace

int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}


EnvelopeState volumeEnvelopeState(Channel* channel) {
    return {&channel->volumeEnvelopeTick, &channel->volumeEnvelopePoint,
            &channel->volumeEnvelopeFrac, &channel->volumeEnvelopeValue,
            &channel->volumeEnvelopeStep, &channel->volumeEnvelopeDone};
}

EnvelopeState panEnvelopeState(Channel* channel) {
    return {&channel->panEnvelopeTick, &channel->panEnvelopePoint,
            &channel->panEnvelopeFrac, &channel->panEnvelopeValue,
            &channel->panEnvelopeStep, &channel->panEnvelopeDone};
}

EnvelopeShape volumeEnvelopeShape(const Instrument* instrument) {
    if (instrument == nullptr) instrument = &emptyInstrument;
    return {instrument->volumeEnvelope, instrument->volumePointCount,
            instrument->volumeSustainPoint, instrument->volumeLoopStart,
            instrument->volumeLoopEnd, instrument->volumeEnvelopeFlags};
}

EnvelopeShape panEnvelopeShape(const Instrument* instrument) {
    if (instrument == nullptr) instrument = &emptyInstrument;
    return {instrument->panEnvelope, instrument->panPointCount,
            instrument->panSustainPoint, instrument->panLoopStart,
            instrument->panLoopEnd, instrument->panEnvelopeFlags};
}

int32_t envelopePointCount(const EnvelopeShape& shape) {
    if (shape.points == nullptr) return 0;
    return shape.pointCount > kMaxEnvelopePoints ? kMaxEnvelopePoints : shape.pointCount;
}

EnvelopePoint envelopePoint(const EnvelopeShape& shape, int32_t k) {
    const EnvelopePoint& point = shape.points[k];
    return {point.tick, point.value > kEnvelopeMax ? static_cast<uint16_t>(kEnvelopeMax) : point.value};
}

void stepEnvelope(Channel* channel, EnvelopeState state, EnvelopeShape shape, uint8_t bit) {
    if (channel == nullptr) return;
    const int32_t count = envelopePointCount(shape);
    int32_t i = *state.point;
    channel->updateFlags |= bit;

    // Past the last point (or a position no loaded point backs): hold the fraction.
    if (i < 0 || i >= count) {
        *state.value = clampEnvelope(static_cast<int16_t>(*state.frac >> 16));
        *state.tick = wrappingAdd(*state.tick, 1);
        return;
    }
    // Between two points: one addition per tick.
    if (*state.tick != envelopePoint(shape, i).tick) {
        *state.frac = wrappingAdd(*state.frac, *state.step);
        *state.value = clampEnvelope(*state.frac >> 16);
        *state.tick = wrappingAdd(*state.tick, 1);
        return;
    }
    // At point i. The loop jump comes first, so a loop ending on the last
    // point never finishes and the loop end's own value is never output. A
    // loop start no loaded point backs switches the loop off.
    if ((shape.flags & ENVELOPE_LOOP) && i == shape.loopEnd && shape.loopStart < count) {
        i = shape.loopStart;
        *state.point = i;
        *state.tick = envelopePoint(shape, i).tick;
    }
    const EnvelopePoint here = envelopePoint(shape, i);
    if (i == count - 1) {
        *state.value = here.value;
        *state.done = 1;
        return;
    }
    if ((shape.flags & ENVELOPE_SUSTAIN) && i == shape.sustainPoint && !channel->keyOff) {
        *state.value = here.value;  // tick stays: held until key off
        return;
    }
    // Start the next segment from point i's exact value, so rounding never accumulates.
    *state.step = segmentStep(here, envelopePoint(shape, i + 1));
    *state.frac = here.value * 65536;
    *state.point = i + 1;
    *state.value = here.value;
    *state.tick = wrappingAdd(*state.tick, 1);
}

void setVolumeEnvelopePosition(Channel* channel, const Instrument* instrument, int32_t position) {
    if (channel == nullptr) return;
    const EnvelopeShape shape = volumeEnvelopeShape(instrument);
    const EnvelopeState state = volumeEnvelopeState(channel);
    const int32_t count = envelopePointCount(shape);
    if (count == 0) return;

    int32_t j = 0;
    while (j + 1 < count && position > envelopePoint(shape, j + 1).tick) ++j;
    *state.point = j;
    if (j >= count - 1) {
        *state.value = envelopePoint(shape, count - 1).value;
        *state.done = 1;
        return;
    }
    // Inside segment j, as the stepping would have reached it tick by tick.
    const EnvelopePoint from = envelopePoint(shape, j);
    const int32_t step = segmentStep(from, envelopePoint(shape, j + 1));
    const int64_t frac = int64_t{from.value} * 65536 + (int64_t{position} - from.tick) * step;
    *state.done = 0;
    *state.tick = position;
    *state.step = step;
    *state.point = j + 1;
    *state.frac = static_cast<int32_t>(frac);
    // The upper half as a signed number, unclamped: a tick before the first
    // point's extrapolates the segment backwards.
    *state.value = static_cast<int16_t>(static_cast<uint32_t>(frac) >> 16);
}

}  // namespace xm::engine
