// Envelopes: an instrument envelope stepped on a channel, tick by tick.
#pragma once
#include <cstdint>

#include "player/play/channel.h"

namespace xm::engine {

// The channel's six state fields of one envelope.
struct EnvelopeState {
    int32_t* tick;
    int32_t* point;
    int32_t* frac;
    int32_t* value;
    int32_t* step;
    uint8_t* done;
};

// The instrument's description of one envelope, as the instrument holds it:
// its points are read only through envelopePointCount and envelopePoint.
struct EnvelopeShape {
    const EnvelopePoint* points;
    uint8_t pointCount;   // as claimed; may exceed the points loaded
    uint8_t sustainPoint;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t flags;
};

EnvelopeState volumeEnvelopeState(Channel* channel);
EnvelopeState panEnvelopeState(Channel* channel);
EnvelopeShape volumeEnvelopeShape(const Instrument* instrument);
EnvelopeShape panEnvelopeShape(const Instrument* instrument);

// The one way to a shape's points, for every reader. Only the 12 loaded points
// exist, whatever count the instrument claims (none without points), and a
// value reads as at most 64: files may hold up to 65535, the envelope runs on
// 0..64, and 64 << 16 still fits the 16.16 fraction.
int32_t envelopePointCount(const EnvelopeShape& shape);
EnvelopePoint envelopePoint(const EnvelopeShape& shape, int32_t k);  // 0 <= k < count

void stepEnvelope(Channel* channel, EnvelopeState state, EnvelopeShape shape, uint8_t bit);
// Puts the volume envelope at tick `position` (effect L).
void setVolumeEnvelopePosition(Channel* channel, const Instrument* instrument, int32_t position);

// Ticks and fractions move with wrapping 32-bit arithmetic: an envelope that
// holds between points keeps counting ticks for as long as the song plays.
int32_t wrappingAdd(int32_t a, int32_t b);

}  // namespace xm::engine
