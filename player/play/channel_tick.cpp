#include "player/play/channel_tick.h"

#include <algorithm>

#include "player/rules/envelopes.h"
#include "player/rules/first_tick.h"
#include "player/rules/later_ticks.h"
#include "player/mix/voice_update.h"

namespace xm {

namespace {

void stepEnvelopesAndFadeout(Channel* channel, const Instrument* instrument, TickOfRow tick) {
    if (instrument->volumeEnvelopeFlags & ENVELOPE_ON) {
        if (!channel->volumeEnvelopeDone) {
            stepEnvelope(channel, volumeEnvelopeState(channel), volumeEnvelopeShape(instrument), VOLUME);
        }
    } else if (channel->keyOff && tick == TickOfRow::FIRST) {
        // Without a volume envelope a released note goes quiet at once. Only
        // the first tick does it, the tick on which a key-off note or K
        // releases the key; the later ticks leave the value as they find it.
        channel->volumeEnvelopeValue = 0;
    }
    if ((instrument->panEnvelopeFlags & ENVELOPE_ON) && !channel->panEnvelopeDone) {
        stepEnvelope(channel, panEnvelopeState(channel), panEnvelopeShape(instrument), PAN);
    }
    if (channel->keyOff) {
        channel->fadeoutVolume -= instrument->fadeout;
        if (channel->fadeoutVolume < 0) channel->fadeoutVolume = 0;
        channel->updateFlags |= VOLUME;
    }
}

// FastTracker 2 mode: fadeout, then the envelopes, which advance before they
// are read; every tick they run marks what they feed.
void stepFadeoutAndEnvelopesFt2(Channel* channel, const Instrument* instrument) {
    if (channel->keyOff) {
        channel->fadeoutVolume -= channel->fadeoutStep;
        if (channel->fadeoutVolume < 0) channel->fadeoutVolume = 0;
        channel->updateFlags |= VOLUME;
    }
    if (instrument->volumeEnvelopeFlags & ENVELOPE_ON) {
        stepEnvelopeFt2(channel, volumeEnvelopeState(channel), volumeEnvelopeShape(instrument));
        channel->volumeEnvelopeValue = std::clamp<int32_t>(channel->volumeEnvelopeFrac >> 8, 0, 64);
        channel->updateFlags |= VOLUME;
    }
    if (instrument->panEnvelopeFlags & ENVELOPE_ON) {
        stepEnvelopeFt2(channel, panEnvelopeState(channel), panEnvelopeShape(instrument));
        channel->panEnvelopeValue = std::clamp<int32_t>(channel->panEnvelopeFrac, 0, 64 * 256);
        channel->updateFlags |= PAN;
    }
}

}  // namespace

void stepChannel(CellContext& cell, TickOfRow tick) {
    Channel* channel = cell.channel;
    const Instrument* instrument = cell.resolved.instrument;
    // The engine steps envelopes and fadeout before the cell's effect, FT2 after it.
    const bool ft2 = isFt2(cell.song);
    if (!ft2) stepEnvelopesAndFadeout(channel, instrument, tick);
    if (tick == TickOfRow::FIRST) {
        applyFirstTickEffect(cell);
    } else {
        applyLaterTickEffects(cell);
    }
    if (ft2) {
        // A retrigger or a delayed note may have chosen another instrument and sample.
        stepFadeoutAndEnvelopesFt2(channel, channel->playingInstrument);
        autoVibratoFt2(channel, channel->playingInstrument);
        // A global volume change earlier in this tick reaches this channel now.
        if (cell.song->globalVolumeChanged) channel->updateFlags |= VOLUME;
        updateVoice(channel, channel->playingSample, cell.song);
        return;
    }
    autoVibrato(channel, instrument);
    updateVoice(channel, cell.resolved.sample, cell.song);
}

}  // namespace xm
