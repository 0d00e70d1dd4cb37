// Per-track sequencer memory: one Channel per track of the song, in the Player.
#pragma once
#include <cstdint>

#include "player/module/song.h"
#include "player/mix/voice.h"

namespace xm::engine {

constexpr int kChannelCount = 32;

// What a tick changes for the channel's voice.
enum : uint8_t { FREQUENCY = 1, VOLUME = 2, PAN = 4, TRIGGER = 8, REWIND = 32 };

struct Channel {
    uint8_t note;                // 0-based, 0..95
    uint8_t updateFlags;         // FREQUENCY | VOLUME | PAN | TRIGGER | REWIND
    Voice* voice;
    int32_t period;              // linear: 64 per semitone; Amiga period units
    int32_t volume;              // 0..64
    int32_t pan;                 // nominally 0..255; volume-column slides do not clamp
    int32_t volumeDelta;         // this tick's tremolo / tremor offset
    int32_t periodDelta;         // this tick's arpeggio / vibrato offset
    int32_t volumeEnvelopeTick;
    int32_t volumeEnvelopePoint;
    int32_t volumeEnvelopeFrac;  // 16.16 fixed point
    int32_t volumeEnvelopeValue; // 0..64
    int32_t volumeEnvelopeStep;  // 16.16 fixed point per tick
    uint8_t volumeEnvelopeDone;
    int32_t panEnvelopeTick;
    int32_t panEnvelopePoint;
    int32_t panEnvelopeFrac;     // 16.16 fixed point
    int32_t panEnvelopeValue;    // 0..64, 32 centre
    int32_t panEnvelopeStep;     // 16.16 fixed point per tick
    uint8_t panEnvelopeDone;
    int32_t fadeoutVolume;       // 0..65536
    int32_t autoVibratoPosition; // 0..255
    int32_t autoVibratoSweepCount;  // ticks
    uint8_t keyOff;
    uint8_t instrument;          // 0-based
    uint8_t realNote;            // note + relativeNote, modulo 256
    int32_t notePeriod;
    uint8_t previousEffect;
    uint32_t sampleOffsetMemory; // units of 256 frames
    uint8_t portaDownMemory;
    uint8_t portaUpMemory;
    uint8_t extraFinePortaDownMemory;
    uint8_t extraFinePortaUpMemory;
    uint8_t volumeSlideMemory;
    uint8_t panSlideMemory;
    uint8_t retrigVolumeMode;    // 0..15
    uint8_t retrigInterval;      // ticks
    int32_t portaTarget;
    uint8_t portaSpeed;          // period moves 4 x portaSpeed per tick
    int8_t vibratoPosition;      // -32..31
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    int8_t tremoloPosition;      // -32..31
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorCounter;       // ticks into the on-and-off cycle
    uint8_t tremorOnTicks;
    uint8_t tremorOffTicks;
    int32_t patternLoopRow;
    int32_t patternLoopCount;
    uint8_t waveControl;         // low nibble vibrato, high nibble tremolo
    uint8_t fineVolumeUpMemory;  // EA (the default mode's EB shares it: both write both)
    uint8_t finePortaUpMemory;
    uint8_t finePortaDownMemory;

    // FastTracker 2 mode only. Its base period wraps at 16 bits and its
    // modulators write outPeriod and outVolume; the two deltas stay 0.
    const Instrument* playingInstrument;  // of the last trigger: envelopes, fadeout, auto-vibrato
    const Sample* playingSample;
    int32_t outPeriod;            // period after vibrato, arpeggio and glissando
    int32_t finalPeriod;          // outPeriod with the auto-vibrato: what the voice plays
    int32_t outVolume;            // 0..64, volume after tremolo and tremor
    int32_t defaultVolume;        // the playing sample's, taken at its trigger
    int32_t defaultPan;
    int32_t fadeoutStep;          // per tick, of 65536: the instrument's at its reset
    uint16_t autoVibratoAmplitude;  // 8.8 fixed point
    uint16_t autoVibratoSweepStep;  // 8.8 per tick; 0 once the sweep is done
    uint8_t instrumentNumber;     // 1-based, 0 none: the last one the pattern named
    uint8_t lastNote;             // 1..96, 0 none: the note of the last trigger
    int8_t finetune;              // of the playing note, or E5x's
    uint8_t portaDirection;       // 0 none, 1 period rising, 2 period falling
    uint8_t glissando;            // E3x: tone portamento rounds to semitones
    uint8_t retrigCount;          // ticks since the last multi-retrigger
    uint8_t previousParam;        // effect parameter of the last row
    uint8_t fineVolumeDownMemory; // EB
    uint8_t tremorState;          // bit 7 sounding, bits 0..6 ticks left in the phase
    int32_t volumeEnvelopeLevel;  // the envelopes' position in FT2's 1/256 steps, and their
    int32_t volumeEnvelopeDelta;  // change per tick
    int32_t panEnvelopeLevel;
    int32_t panEnvelopeDelta;
    uint8_t globalVolumeSlideMemory;  // H, per channel
};


// A newly struck sample: its volume and pan, envelopes, fadeout and
// modulators restarted; VOLUME and PAN set. Null plays as emptySample.
void resetChannelFromSample(Channel* channel, const Sample* sample);

}  // namespace xm::engine
