// Carries a channel's flagged changes to its mixer voice: note starts (on the
// partner voice while the old note still sounds), volume, pan and step.
#include "player/mix/voice_update.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "player/rules/ft2/tables.h"
#include "player/rules/periods.h"

namespace xm {

namespace {

constexpr uint32_t kLowestFrequency = 100;

Voice* partnerOf(const Voice* v) {
    auto n = v - voices;
    return &voices[n < kChannelCount ? n + kChannelCount : n - kChannelCount];
}

// Gains follow the XM direction: pan 0 is left, 255 right. The first sample of
// an output frame is the left channel.
void setGains(Voice& v) {
    v.leftVolume = v.volume * (255 - v.pan) / 255;
    v.rightVolume = v.pan * v.volume / 255;
}

// `stopPastEnd`: a start offset at or past the sample's end silences the
// channel (FT2 mode) instead of starting the sample from its beginning.
void trigger(Channel& channel, Sample* sample, bool stopPastEnd) {
    Voice* v = channel.voice;
    if (v->sample != nullptr) {
        // The old note keeps playing on its voice at zero targets and fades out.
        Voice* p = partnerOf(v);
        int32_t own = static_cast<int32_t>(p - voices);
        *p = *v;
        p->index = own;
        v->volume = 0;
        v->leftVolume = 0;
        v->rightVolume = 0;
        channel.voice = p;
        v = p;
    }
    uint32_t loopEnd = sample->loopStart + sample->loopLength;
    if (static_cast<uint32_t>(v->startOffset) >= loopEnd) {
        v->startOffset = 0;
        if (stopPastEnd) {
            v->sample = nullptr;
            return;
        }
    }
    v->sample = sample;
    v->position = v->startOffset;
    v->positionFrac = 0;
    v->direction = 1;
    v->startOffset = 0;
    // Levels at zero and no ramp running: the mixer fades the note in.
    v->rampLeft = 0;
    v->rampRight = 0;
    v->rampRemaining = 0;
}

int32_t voiceVolume(const Channel& c, const Song& song) {
    double product = static_cast<double>(int64_t{c.volume} + c.volumeDelta) *
                     c.volumeEnvelopeValue * c.fadeoutVolume * song.globalVolume;
    double volume = std::trunc(product * 255.0 / 34359738368.0);  // 2^35
    // Inside the usual ranges this is 0..127; the gain scale ends at 255.
    if (!(volume > 0.0)) return 0;
    if (volume > 255.0) return 255;
    return static_cast<int32_t>(volume);
}

int32_t voicePan(const Channel& c) {
    int64_t pan = c.pan;
    // Truncating division first: each envelope unit moves the pan by a whole step.
    int64_t multiplier = (128 - std::llabs(pan - 128)) / 32;
    int64_t result = pan + multiplier * (int64_t{c.panEnvelopeValue} - 32);
    if (result < 0) return 0;
    if (result > 255) return 255;
    return static_cast<int32_t>(result);
}

void setStep(Voice& v, int64_t hz) {
    uint32_t g = hz < kLowestFrequency ? kLowestFrequency : static_cast<uint32_t>(hz);
    const uint32_t rate = mixRate;
    v.step = g / rate;
    v.stepFrac = static_cast<uint32_t>((uint64_t{g % rate} << 32) / rate);
}

// --- FastTracker 2 mode ----------------------------------------------------

// FT2's mixer volume 0..255: its integer volume product, less one when above 0.
int32_t voiceVolumeFt2(const Channel& c, const Song& song) {
    const bool envelope = (c.playingInstrument->volumeEnvelopeFlags & ENVELOPE_ON) != 0;
    const int32_t volume = ft2::finalVolume(song.globalVolume, c.outVolume, c.fadeoutVolume >> 1,
                                            envelope ? c.volumeEnvelopeValue : -1);
    return volume > 0 ? volume - 1 : 0;
}

int32_t voicePanFt2(const Channel& c) {
    const int32_t pan = std::clamp<int32_t>(c.pan, 0, 255);
    if (!(c.playingInstrument->panEnvelopeFlags & ENVELOPE_ON)) return pan;
    return ft2::finalPan(pan, c.panEnvelopeValue);
}

// The square-root pan law, on the engine's gain scale (full volume at one
// side is 127, as in the default mode); the centre is 0.707 on both sides.
void setGainsFt2(Voice& v) {
    v.leftVolume = static_cast<int32_t>((int64_t{v.volume} * ft2::panLaw(256 - v.pan)) >> 17);
    v.rightVolume = static_cast<int32_t>((int64_t{v.volume} * ft2::panLaw(v.pan)) >> 17);
}

void setStepFt2(Voice& v, double hz) {
    const uint64_t step = static_cast<uint64_t>(hz * 4294967296.0 / mixRate);  // 32.32
    v.step = static_cast<uint32_t>(step >> 32);
    v.stepFrac = static_cast<uint32_t>(step);
}

// Only what the tick marked reaches the voice. A start offset past the end
// stops the voice, and there is no lower bound on the frequency: period 0
// holds the sample still.
void updateVoiceFt2(Channel& c, Sample* sample, const Song& song) {
    if (c.updateFlags & TRIGGER) trigger(c, sample, true);
    Voice& v = *c.voice;
    if (c.updateFlags & VOLUME) v.volume = voiceVolumeFt2(c, song);
    if (c.updateFlags & PAN) v.pan = voicePanFt2(c);
    if (c.updateFlags & (VOLUME | PAN)) setGainsFt2(v);
    if (c.updateFlags & FREQUENCY) {
        const bool linear = (song.flags & SONG_LINEAR_FREQUENCIES) != 0;
        setStepFt2(v, ft2::frequency(linear, static_cast<uint16_t>(c.finalPeriod)));
    }
}

}  // namespace

void updateVoice(Channel* channel, Sample* sample, Song* song) {
    if (channel == nullptr || channel->voice == nullptr || song == nullptr) return;
    Channel& c = *channel;
    if (isFt2(song)) {
        updateVoiceFt2(c, sample != nullptr ? sample : &emptySample, *song);
        return;
    }
    if (int64_t{c.period} + c.periodDelta == 0) c.updateFlags &= ~FREQUENCY;

    if ((c.updateFlags & TRIGGER) && sample != nullptr) trigger(c, sample, false);
    Voice& v = *c.voice;
    if (c.updateFlags & VOLUME) {
        v.volume = voiceVolume(c, *song);
        setGains(v);
    }
    if (c.updateFlags & PAN) {
        v.pan = voicePan(c);
        setGains(v);
    }
    if (c.updateFlags & FREQUENCY) setStep(v, frequency(c, *song));
    if (c.updateFlags & REWIND) {
        v.position = 0;
        v.positionFrac = 0;
        v.startOffset = 0;
    }
}

}  // namespace xm
