// The channel reset for a newly struck sample.
#include "player/play/channel.h"

namespace xm::engine {

void resetChannelFromSample(Channel* channel, const Sample* sample) {
    if (channel == nullptr) return;
    if (sample == nullptr) sample = &emptySample;
    channel->volume = sample->volume;
    channel->pan = sample->panning;

    channel->volumeEnvelopeValue = 64;
    channel->volumeEnvelopePoint = 0;
    channel->volumeEnvelopeTick = 0;
    channel->volumeEnvelopeStep = 0;
    channel->panEnvelopeValue = 32;
    channel->panEnvelopePoint = 0;
    channel->panEnvelopeTick = 0;
    channel->panEnvelopeStep = 0;
    // The fractions are left alone: the envelope sets them on reaching its first point.

    channel->keyOff = 0;
    channel->fadeoutVolume = 65536;
    channel->volumeEnvelopeDone = 0;
    channel->panEnvelopeDone = 0;

    channel->autoVibratoSweepCount = 0;
    channel->autoVibratoPosition = 0;
    // A waveform nibble of 4 or more keeps its phase across new instruments.
    if ((channel->waveControl & 0x0F) < 4) channel->vibratoPosition = 0;
    if ((channel->waveControl >> 4) < 4) channel->tremoloPosition = 0;

    channel->updateFlags |= VOLUME | PAN;
    channel->tremorCounter = 0;
}

}  // namespace xm::engine
