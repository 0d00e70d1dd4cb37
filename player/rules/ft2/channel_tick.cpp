// FastTracker 2 mode's step of a channel on every tick of a row.
#include "player/mix/voice_update.h"
#include "player/play/channel_tick.h"
#include "player/rules/ft2/envelopes.h"
#include "player/rules/ft2/first_tick.h"
#include "player/rules/ft2/later_ticks.h"
#include "player/rules/ft2/modulators.h"

namespace xm::engine {

namespace {

// Fadeout, then the envelopes, which advance before they are read; every
// tick they run marks what they feed.
void stepFadeoutAndEnvelopesFt2(Channel* channel, const Instrument* instrument) {
    if (channel->keyOff) {
        channel->fadeoutVolume -= channel->fadeoutStep;
        if (channel->fadeoutVolume < 0) channel->fadeoutVolume = 0;
        channel->updateFlags |= VOLUME;
    }
    if (instrument->volumeEnvelopeFlags & ENVELOPE_ON) {
        stepEnvelopeFt2(channel, volumeEnvelopeStateFt2(channel), volumeEnvelopeShape(instrument));
        channel->volumeEnvelopeValue = volumeEnvelopeValueFt2(*channel);
        channel->updateFlags |= VOLUME;
    }
    if (instrument->panEnvelopeFlags & ENVELOPE_ON) {
        stepEnvelopeFt2(channel, panEnvelopeStateFt2(channel), panEnvelopeShape(instrument));
        channel->panEnvelopeValue = panEnvelopeLevelFt2(*channel) >> 8;
        channel->updateFlags |= PAN;
    }
}

}  // namespace

void stepChannelFt2(CellContext& cell, TickOfRow tick) {
    Channel* channel = cell.channel;
    if (tick == TickOfRow::FIRST) {
        applyFirstTickEffectFt2(cell);
    } else {
        applyLaterTickEffectsFt2(cell);
    }
    // A retrigger or a delayed note may have chosen another instrument and sample.
    stepFadeoutAndEnvelopesFt2(channel, channel->playingInstrument);
    autoVibratoFt2(channel, channel->playingInstrument);
    // A global volume change earlier in this tick reaches this channel now.
    if (cell.player->globalVolumeChanged) channel->updateFlags |= VOLUME;
    updateVoiceFt2(cell.player, channel, channel->playingSample);
}

}  // namespace xm::engine
