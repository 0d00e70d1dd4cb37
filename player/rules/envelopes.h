// Envelopes and modulators: advance one channel by one tick.
#pragma once
#include <cstdint>

#include "player/play/channel.h"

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
void tonePortamento(Channel* channel);
void vibrato(Channel* channel);
void advanceVibrato(Channel* channel);
// Vibrato on a later tick: the offset at the current phase, then the phase moves on.
void vibratoTick(Channel* channel);
void tremolo(Channel* channel);
void tremor(Channel* channel);
void autoVibrato(Channel* channel, const Instrument* instrument);

// FastTracker 2 mode (see channel.h for what its fields mean there).
// The envelope tick advances first, then meets the points; no done flag.
void stepEnvelopeFt2(Channel* channel, EnvelopeState state, EnvelopeShape shape);
// Effect L: the envelope where the next step puts it on tick `position`.
void setEnvelopePositionFt2(EnvelopeState state, EnvelopeShape shape, int32_t position);
// One later-tick step each: the period toward portaTarget in portaDirection,
// vibrato into outPeriod, tremolo and tremor into outVolume.
void tonePortamentoFt2(Channel* channel, bool linear);
void vibratoTickFt2(Channel* channel);
void tremoloTickFt2(Channel* channel);
void tremorTickFt2(Channel* channel);
// finalPeriod from outPeriod and the playing instrument's auto-vibrato.
void autoVibratoFt2(Channel* channel, const Instrument* instrument);

}  // namespace xm
