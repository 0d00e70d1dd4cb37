// FastTracker 2 mode's modulators: they write outPeriod and outVolume, which
// stay until something writes them again.
#include "player/rules/ft2/modulators.h"

#include <algorithm>

#include "player/rules/ft2/tables.h"
#include "player/rules/modulators.h"

namespace xm::engine {

namespace {

// Vibrato and tremolo amplitude 0..255 of FT2's half-sine and ramp at phase p.
int32_t waveformAmplitudeFt2(uint8_t waveform, int8_t p) {
    switch (waveform & 3) {
        case 0: return ft2::vibratoSine(p & 31);
        case 1: return rampAmplitude(p);
        default: return 255;  // 2 and 3: square
    }
}

}  // namespace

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
    bool on = (channel->tremorState & 0x80) != 0;
    int32_t count = (channel->tremorState & 0x7F) - 1;
    if (count < 0) {
        on = !on;
        count = on ? channel->tremorOnTicks : channel->tremorOffTicks;
    }
    channel->tremorState = static_cast<uint8_t>((on ? 0x80 : 0) | (count & 0x7F));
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

}  // namespace xm::engine
