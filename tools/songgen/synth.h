// Sample synthesis for the generator: waveforms as doubles in -1..1, and their
// conversion to the frames the XM builder stores.
//
// Tuning: a tonal sample whose waveform repeats every 32 x 2^(r/12) frames is in
// tune with the others when it carries relative note r (C-4 then plays at
// 8363/32 Hz, as in every XM player). Pitched noise and drums are synthesised at
// 8363 x 2^(r/12) frames per second so that C-4 plays them at their own speed.
#pragma once
#include <cstdint>
#include <vector>

namespace songgen {

using Wave = std::vector<double>;

// Frames per second at which note C-4 plays a sample of relative note r.
double rateForRelativeNote(int relativeNote);

// One cycle of a band-limited sawtooth with `harmonics` partials, each damped
// by 1 / (1 + (k / softness)^2) to warm the top end; `frames` long.
Wave sawCycle(int frames, int harmonics, double softness);

// Reads a cycle table at phase 0..1 with linear interpolation.
double readCycle(const Wave& table, double phase);

// Pulse-width modulated lead: `cycles` cycles of `cycleFrames` each; the width
// runs once round minWidth..maxWidth over the whole sample, so it loops cleanly.
Wave pwmLead(int cycleFrames, int cycles, int harmonics, double minWidth, double maxWidth);

// Saw bass whose brightness falls from `startHarmonics` to `endHarmonics`
// over `cycles` cycles; the last cycle is the steady tone to loop.
Wave sweptBass(int cycleFrames, int cycles, double startHarmonics, double endHarmonics);

// Square with a given duty, band-limited to `harmonics` partials; one cycle.
Wave squareCycle(int frames, int harmonics, double duty);

// A chorus of detuned saws with a sub-octave sine, `seconds` long at `rate`,
// for a tone of `frequency` Hz.
Wave detunedPad(double rate, double frequency, double seconds);

// Karplus-Strong string at `rate` with a loop delay of `period` frames
// (the tone's period), ringing for `seconds`.
Wave pluckedString(double rate, int period, double seconds, double brightness);

// Drum voices, synthesised at `rate`.
Wave kickDrum(double rate);
Wave snareDrum(double rate);
Wave hiHat(double rate, double decaySeconds, double seconds);
Wave crashCymbal(double rate);

// Band-limited noise for wind and risers, `frames` long, whose end joins its
// start so that a forward loop over the whole of it does not click.
Wave loopedNoise(int frames, double smoothing, uint32_t seed);

// Scales to peak `peak` (0..1 of full scale) and rounds to 16-bit values.
std::vector<int16_t> toFrames16(const Wave& wave, double peak);
// Scales to peak `peak` and rounds to 8-bit values (-128..127).
std::vector<int16_t> toFrames8(const Wave& wave, double peak);

}  // namespace songgen

namespace songgen {

// Two-operator FM bell at `rate` for a tone of `frequency` Hz: the modulator at
// 3.5 times the carrier gives the inharmonic strike, its index dies away first.
Wave fmBell(double rate, double frequency, double seconds);

}  // namespace songgen
