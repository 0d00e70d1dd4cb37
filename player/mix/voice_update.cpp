// Carries a channel's flagged changes to its mixer voice: note starts (on the
// partner voice while the old note still sounds), volume, pan and step.
#include "player/mix/voice_update.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "player/play/player.h"
#include "player/rules/periods.h"

namespace xm::engine {

namespace {

constexpr uint32_t kLowestFrequency = 100;

Voice* partnerOf(Player* player, const Voice* v) {
    auto n = v - player->voices;
    return &player->voices[n < kChannelCount ? n + kChannelCount : n - kChannelCount];
}

// Gains follow the XM direction: pan 0 is left, 255 right. The first sample of
// an output frame is the left channel.
void setGains(Voice& v) {
    v.leftVolume = v.volume * (255 - v.pan) / 255;
    v.rightVolume = v.pan * v.volume / 255;
}

}  // namespace

void trigger(Player* player, Channel& channel, const Sample* sample, bool stopPastEnd) {
    Voice* v = channel.voice;
    if (v->sample != nullptr) {
        // The old note keeps playing on its voice at zero targets and fades out.
        Voice* p = partnerOf(player, v);
        int32_t own = static_cast<int32_t>(p - player->voices);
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

namespace {

int32_t voiceVolume(const Channel& c, const Player& player) {
    double product = static_cast<double>(int64_t{c.volume} + c.volumeDelta) *
                     c.volumeEnvelopeValue * c.fadeoutVolume * player.globalVolume;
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

void setStep(Voice& v, int64_t hz, int32_t outputRate) {
    uint32_t g = hz < kLowestFrequency ? kLowestFrequency : static_cast<uint32_t>(hz);
    const uint32_t rate = static_cast<uint32_t>(outputRate);
    v.step = g / rate;
    v.stepFrac = static_cast<uint32_t>((uint64_t{g % rate} << 32) / rate);
}

}  // namespace

void updateVoice(Player* player, Channel* channel, const Sample* sample) {
    if (channel == nullptr || channel->voice == nullptr) return;
    Channel& c = *channel;
    if (int64_t{c.period} + c.periodDelta == 0) c.updateFlags &= ~FREQUENCY;

    if ((c.updateFlags & TRIGGER) && sample != nullptr) trigger(player, c, sample, false);
    Voice& v = *c.voice;
    if (c.updateFlags & VOLUME) {
        v.volume = voiceVolume(c, *player);
        setGains(v);
    }
    if (c.updateFlags & PAN) {
        v.pan = voicePan(c);
        setGains(v);
    }
    if (c.updateFlags & FREQUENCY) setStep(v, frequency(c, *player->song), player->rate);
    if (c.updateFlags & REWIND) {
        v.position = 0;
        v.positionFrac = 0;
        v.startOffset = 0;
    }
}

}  // namespace xm::engine
