// Envelopes and modulators: one tick of a channel's time-varying state.
#include "player/rules/envelopes.h"

#include <algorithm>
#include <cmath>

#include "player/rules/ft2/tables.h"

namespace xm {

namespace {

constexpr int32_t kEnvelopeMax = 64;

// Ticks and fractions move with wrapping 32-bit arithmetic: an envelope that
// holds between points keeps counting ticks for as long as the song plays.
int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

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

// Amplitude 0..255 of the vibrato and tremolo sine at phase p (-32..31).
int32_t sineAmplitude(int32_t p) {
    const float kPhaseStep = 0.049087375f;  // pi / 64: 64 phases per cycle
    return static_cast<int32_t>(256.0 * std::fabs(std::sin(p * 2 * static_cast<double>(kPhaseStep))));
}

// Amplitude 0..255 of the ramp at phase p (-32..31).
int32_t rampAmplitude(int32_t p) {
    int32_t a = (8 * p) & 255;  // (8p) mod 256, non-negative
    return p >= 0 ? a : 255 - a;
}

// Phase step shared by vibrato and tremolo: signed 8-bit add, then wrap into -32..31.
int8_t advancePhase(int8_t position, uint8_t speed) {
    int8_t next = static_cast<int8_t>(static_cast<uint8_t>(position + speed));
    if (next > 31) next = static_cast<int8_t>(next - 64);
    return next;
}

// Auto-vibrato amplitude -64..64 at phase p (0..255).
int32_t autoVibratoAmplitude(uint8_t type, int32_t p) {
    const float kPhaseStep = 0.0245436877f;  // pi / 128: 256 phases per cycle
    p &= 255;
    switch (type) {
        case 1: return p < 128 ? 64 : -64;
        case 2: return (128 - ((p + 128) & 255)) >> 1;
        case 3: return (128 - ((384 - p) & 255)) >> 1;
        // Types above 3 have no waveform of their own; they play the sine,
        // as type 0 does, rather than dropping the instrument's vibrato.
        default: return static_cast<int32_t>(64.0 * std::sin(p * static_cast<double>(kPhaseStep)));
    }
}

}  // namespace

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

void tonePortamento(Channel* channel) {
    if (channel == nullptr) return;
    const int32_t slide = 4 * channel->portaSpeed;
    if (channel->period < channel->portaTarget) {
        channel->period += slide;
        if (channel->period > channel->portaTarget) channel->period = channel->portaTarget;
    } else if (channel->period > channel->portaTarget) {
        channel->period -= slide;
        if (channel->period < channel->portaTarget) channel->period = channel->portaTarget;
    }
    channel->updateFlags |= FREQUENCY;  // also once the target is reached
}

void vibrato(Channel* channel) {
    if (channel == nullptr) return;
    const int32_t p = channel->vibratoPosition;
    int32_t a = 255;  // waveforms 2 and 3: square
    switch (channel->waveControl & 3) {
        case 0: a = sineAmplitude(p); break;
        case 1: a = rampAmplitude(p); break;
    }
    const int32_t d = ((a * channel->vibratoDepth) >> 5) & ~3;
    channel->periodDelta = p >= 0 ? -d : d;
    channel->updateFlags |= FREQUENCY;
}

void advanceVibrato(Channel* channel) {
    if (channel == nullptr) return;
    channel->vibratoPosition = advancePhase(channel->vibratoPosition, channel->vibratoSpeed);
}

void vibratoTick(Channel* channel) {
    vibrato(channel);
    advanceVibrato(channel);
}

void tremolo(Channel* channel) {
    if (channel == nullptr) return;
    const int32_t p = channel->tremoloPosition;
    int32_t a = 0;
    switch ((channel->waveControl >> 4) & 3) {
        case 1: a = rampAmplitude(p); break;
        case 2: a = 255; break;
        default: a = sineAmplitude(p); break;  // 0 and 3: unlike vibrato, 3 is a sine here
    }
    int32_t d = (a * channel->tremoloDepth) >> 6;
    if (p >= 0) {
        if (channel->volume + d > 64) d = 64 - channel->volume;
        channel->volumeDelta = d;
    } else {
        if (channel->volume - d < 0) d = channel->volume;
        channel->volumeDelta = -d;
    }
    channel->tremoloPosition = advancePhase(channel->tremoloPosition, channel->tremoloSpeed);
    channel->updateFlags |= VOLUME;
}

void tremor(Channel* channel) {
    if (channel == nullptr) return;
    if (channel->tremorCounter >= channel->tremorOnTicks) channel->volumeDelta = -channel->volume;
    channel->tremorCounter = static_cast<uint8_t>(channel->tremorCounter + 1);
    if (channel->tremorCounter >= channel->tremorOnTicks + channel->tremorOffTicks) {
        channel->tremorCounter = 0;
    }
    channel->updateFlags |= VOLUME;
}

void autoVibrato(Channel* channel, const Instrument* instrument) {
    if (channel == nullptr) return;
    if (instrument == nullptr) instrument = &emptyInstrument;
    const int32_t sweep = instrument->autoVibratoSweep;
    int32_t x = autoVibratoAmplitude(instrument->autoVibratoType, channel->autoVibratoPosition) *
                instrument->autoVibratoDepth;
    if (sweep != 0) x = channel->autoVibratoSweepCount * x / sweep;
    channel->periodDelta += x >> 6;

    channel->autoVibratoSweepCount += 1;
    if (channel->autoVibratoSweepCount > sweep) channel->autoVibratoSweepCount = sweep;
    channel->autoVibratoPosition += instrument->autoVibratoRate;
    if (channel->autoVibratoPosition > 255) channel->autoVibratoPosition -= 256;
    // Every channel's frequency is recomputed every tick, with or without auto-vibrato.
    channel->updateFlags |= FREQUENCY;
}

// --- FastTracker 2 mode ----------------------------------------------------
// Envelope values there are in 1/256 units, the tick is 16-bit and advances
// before the point is compared; modulators write outPeriod and outVolume,
// which stay until something writes them again.

namespace {

// Per-tick change of the segment from `from` to `to`, in 1/256 units.
int32_t segmentDeltaFt2(const EnvelopePoint& from, const EnvelopePoint& to) {
    if (to.tick <= from.tick) return 0;
    return (to.value - from.value) * 256 / (to.tick - from.tick);
}

// Vibrato and tremolo amplitude 0..255 of FT2's half-sine and ramp at phase p.
int32_t waveformAmplitudeFt2(uint8_t waveform, int8_t p) {
    switch (waveform & 3) {
        case 0: return ft2::vibratoSine(p & 31);
        case 1: return rampAmplitude(p);
        default: return 255;  // 2 and 3: square
    }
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

void tonePortamentoFt2(Channel* channel, bool linear) {
    if (channel->portaDirection == 0) return;  // no target was ever set: nothing at all
    const int32_t speed = 4 * channel->portaSpeed;
    int32_t p = channel->period;
    if (channel->portaDirection == 2) {
        const int16_t next = static_cast<int16_t>(p - speed);
        if (next <= static_cast<int16_t>(channel->portaTarget)) {
            p = channel->portaTarget;
            // Deliberately "rising" after reaching the target from above, as FT2
            // does: a later portamento up past it then snaps straight back.
            channel->portaDirection = 1;
        } else {
            p = static_cast<uint16_t>(next);
        }
    } else {
        const uint16_t next = static_cast<uint16_t>(p + speed);
        if (next >= static_cast<uint16_t>(channel->portaTarget)) {
            p = channel->portaTarget;
        } else {
            p = next;
        }
    }
    channel->period = p;
    channel->outPeriod = channel->glissando ? ft2::roundedPeriod(linear, p, 0, channel->finetune) : p;
    channel->updateFlags |= FREQUENCY;
}

void vibratoTickFt2(Channel* channel) {
    const int8_t p = channel->vibratoPosition;
    const int32_t d = (waveformAmplitudeFt2(channel->waveControl, p) * channel->vibratoDepth) >> 5;
    channel->outPeriod = (p >= 0 ? channel->period + d : channel->period - d) & 0xFFFF;
    channel->updateFlags |= FREQUENCY;
    advanceVibrato(channel);
}

void tremoloTickFt2(Channel* channel) {
    const int8_t p = channel->tremoloPosition;
    int32_t a = waveformAmplitudeFt2(channel->waveControl >> 4, p);
    if (((channel->waveControl >> 4) & 3) == 1) {
        // FT2 turns the ramp by the vibrato's phase, not the tremolo's.
        const int32_t up = (p & 31) * 8;
        a = channel->vibratoPosition < 0 ? 255 - up : up;
    }
    const int32_t d = (a * channel->tremoloDepth) >> 6;
    channel->outVolume = p >= 0 ? std::min(channel->volume + d, 64) : std::max(channel->volume - d, 0);
    channel->tremoloPosition = advancePhase(channel->tremoloPosition, channel->tremoloSpeed);
    channel->updateFlags |= VOLUME;
}

void tremorTickFt2(Channel* channel) {
    bool on = (channel->tremorCounter & 0x80) != 0;
    int32_t count = (channel->tremorCounter & 0x7F) - 1;
    if (count < 0) {
        on = !on;
        count = on ? channel->tremorOnTicks : channel->tremorOffTicks;
    }
    channel->tremorCounter = static_cast<uint8_t>((on ? 0x80 : 0) | (count & 0x7F));
    channel->outVolume = on ? channel->volume : 0;
    channel->updateFlags |= VOLUME;
}

void autoVibratoFt2(Channel* channel, const Instrument* instrument) {
    channel->finalPeriod = channel->outPeriod;
    const int32_t depth = instrument->autoVibratoDepth;
    if (depth == 0) return;
    uint32_t amplitude = channel->autoVibratoAmplitude;
    if (channel->autoVibratoSweepStep > 0) {
        // The sweep stops growing at key-off; until it is done the vibrato
        // then plays at one sweep step only.
        amplitude = channel->autoVibratoSweepStep;
        if (!channel->keyOff) {
            amplitude = channel->autoVibratoAmplitude + channel->autoVibratoSweepStep;
            if ((amplitude >> 8) > static_cast<uint32_t>(depth)) {
                amplitude = depth * 256;
                channel->autoVibratoSweepStep = 0;
            }
            channel->autoVibratoAmplitude = static_cast<uint16_t>(amplitude);
        }
    }
    channel->autoVibratoPosition = (channel->autoVibratoPosition + instrument->autoVibratoRate) & 255;
    const int32_t wave = ft2::autoVibratoWave(instrument->autoVibratoType,
                                              static_cast<uint8_t>(channel->autoVibratoPosition));
    const int32_t period = channel->outPeriod + ((wave * static_cast<int32_t>(amplitude)) >> 14);
    channel->finalPeriod = period < 0 || period >= 32000 ? 0 : period;
    channel->updateFlags |= FREQUENCY;
}

}  // namespace xm
