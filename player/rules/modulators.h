// Modulators: tone portamento, vibrato, tremolo, tremor and auto-vibrato,
// one tick each, written as the channel's period and volume offsets.
#pragma once
#include <cstdint>

#include "player/play/channel.h"

namespace xm::engine {

void tonePortamento(Channel* channel);
void vibrato(Channel* channel);
void advanceVibrato(Channel* channel);
// Vibrato on a later tick: the offset at the current phase, then the phase moves on.
void vibratoTick(Channel* channel);
void tremolo(Channel* channel);
void tremor(Channel* channel);
void autoVibrato(Channel* channel, const Instrument* instrument);

// Amplitude 0..255 of the vibrato and tremolo ramp at phase p (-32..31).
int32_t rampAmplitude(int32_t p);
// Phase step shared by vibrato and tremolo: signed 8-bit add, then wrap into -32..31.
int8_t advancePhase(int8_t position, uint8_t speed);

}  // namespace xm::engine
