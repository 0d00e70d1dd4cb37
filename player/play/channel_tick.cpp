#include "player/play/channel_tick.h"

#include "player/mix/voice_update.h"
#include "player/rules/envelopes.h"
#include "player/rules/first_tick.h"
#include "player/rules/later_ticks.h"
#include "player/rules/modulators.h"

namespace xm::engine {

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

}  // namespace

void stepChannel(CellContext& cell, TickOfRow tick) {
    Channel* channel = cell.channel;
    const Instrument* instrument = cell.resolved.instrument;
    stepEnvelopesAndFadeout(channel, instrument, tick);
    if (tick == TickOfRow::FIRST) {
        applyFirstTickEffect(cell);
    } else {
        applyLaterTickEffects(cell);
    }
    autoVibrato(channel, instrument);
    updateVoice(cell.player, channel, cell.resolved.sample);
}

}  // namespace xm::engine
