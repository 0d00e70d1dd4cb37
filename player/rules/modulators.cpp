// Modulators: tone portamento, vibrato, tremolo, tremor and the instrument's
// auto-vibrato, one tick of each.
#include "player/rules/modulators.h"

#include <cmath>

namespace xm::engine {

namespace {

// Amplitude 0..255 of the vibrato and tremolo sine at phase p (-32..31).
int32_t sineAmplitude(int32_t p) {
    const float kPhaseStep = 0.049087375f;  // pi / 64: 64 phases per cycle
    return static_cast<int32_t>(256.0 * std::fabs(std::sin(p * 2 * static_cast<double>(kPhaseStep))));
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

}  // namespace xm::engine
