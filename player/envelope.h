// Envelopes and modulators: advance one channel by one tick.
#pragma once
#include <cstdint>

#include "player/channel.h"

namespace xm {

// The channel's six state fields of one envelope.
struct EnvelopeState {
    int32_t* tick;
    int32_t* point;
    int32_t* frac;
    int32_t* value;
    int32_t* step;
    uint8_t* done;
};

// The instrument's description of one envelope.
struct EnvelopeShape {
    const EnvelopePoint* points;
    uint8_t pointCount;
    uint8_t sustainPoint;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t flags;
};

EnvelopeState volumeEnvelopeState(Channel* channel);
EnvelopeState panEnvelopeState(Channel* channel);
EnvelopeShape volumeEnvelopeShape(const Instrument* instrument);
EnvelopeShape panEnvelopeShape(const Instrument* instrument);

void stepEnvelope(Channel* channel, EnvelopeState state, EnvelopeShape shape, uint8_t bit);
void tonePortamento(Channel* channel);
void vibrato(Channel* channel);
void advanceVibrato(Channel* channel);
void tremolo(Channel* channel);
void tremor(Channel* channel);
void autoVibrato(Channel* channel, const Instrument* instrument);

}  // namespace xm
