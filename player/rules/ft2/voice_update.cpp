// FastTracker 2 mode's voice update: its volume product, the square-root pan
// law and its period-to-frequency rule.
#include <algorithm>

#include "player/mix/voice_update.h"
#include "player/play/player.h"
#include "player/rules/ft2/envelopes.h"
#include "player/rules/ft2/tables.h"

namespace xm::engine {

namespace {

// FT2's mixer volume 0..255: its integer volume product, less one when above 0.
int32_t voiceVolumeFt2(const Channel& c, const Player& player) {
    const bool envelope = (c.playingInstrument->volumeEnvelopeFlags & ENVELOPE_ON) != 0;
    const int32_t volume = ft2::finalVolume(player.globalVolume, c.outVolume, c.fadeoutVolume >> 1,
                                            envelope ? c.volumeEnvelopeValue : -1);
    return volume > 0 ? volume - 1 : 0;
}

int32_t voicePanFt2(const Channel& c) {
    const int32_t pan = std::clamp<int32_t>(c.pan, 0, 255);
    if (!(c.playingInstrument->panEnvelopeFlags & ENVELOPE_ON)) return pan;
    return ft2::finalPan(pan, panEnvelopeLevelFt2(c));
}

// The square-root pan law, on the engine's gain scale (full volume at one
// side is 127, as in the default mode); the centre is 0.707 on both sides.
void setGainsFt2(Voice& v) {
    v.leftVolume = static_cast<int32_t>((int64_t{v.volume} * ft2::panLaw(256 - v.pan)) >> 17);
    v.rightVolume = static_cast<int32_t>((int64_t{v.volume} * ft2::panLaw(v.pan)) >> 17);
}

void setStepFt2(Voice& v, double hz, int32_t rate) {
    const uint64_t step = static_cast<uint64_t>(hz * 4294967296.0 / rate);  // 32.32
    v.step = static_cast<uint32_t>(step >> 32);
    v.stepFrac = static_cast<uint32_t>(step);
}

}  // namespace

// Only what the tick marked reaches the voice. A start offset past the end
// stops the voice, and there is no lower bound on the frequency: period 0
// holds the sample still.
void updateVoiceFt2(Player* player, Channel* channel, const Sample* sample) {
    if (channel == nullptr || channel->voice == nullptr) return;
    Channel& c = *channel;
    if (sample == nullptr) sample = &emptySample;
    if (c.updateFlags & TRIGGER) trigger(player, c, sample, true);
    Voice& v = *c.voice;
    if (c.updateFlags & VOLUME) v.volume = voiceVolumeFt2(c, *player);
    if (c.updateFlags & PAN) v.pan = voicePanFt2(c);
    if (c.updateFlags & (VOLUME | PAN)) setGainsFt2(v);
    if (c.updateFlags & FREQUENCY) {
        const bool linear = (player->song->flags & SONG_LINEAR_FREQUENCIES) != 0;
        setStepFt2(v, ft2::frequency(linear, static_cast<uint16_t>(c.finalPeriod)), player->rate);
    }
}

}  // namespace xm::engine
