// Per-track sequencer memory, the channel pool, the tempo rule and the
// channel reset for a newly struck sample.
#pragma once
#include <cstdint>

#include "player/module/song.h"
#include "player/mix/voice.h"

namespace xm {

constexpr int kChannelCount = 32;

// The update flags FREQUENCY, VOLUME, PAN, TRIGGER and REWIND are public
// (xmplayer/xmplayer.h): observers of a tick see them.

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
    uint8_t tremorCounter;       // ticks
    uint8_t tremorOnTicks;
    uint8_t tremorOffTicks;
    int32_t patternLoopRow;
    int32_t patternLoopCount;
    uint8_t waveControl;         // low nibble vibrato, high nibble tremolo
    uint8_t fineVolumeSlideMemory;
    uint8_t finePortaUpMemory;
    uint8_t finePortaDownMemory;

    // FastTracker 2 mode only. There `period` is FT2's 16-bit base period
    // (1/16 semitone = 4 units), `volume` its base volume, `fadeoutVolume`
    // twice its fade level, `tremorCounter` its phase bit (0x80, sounding)
    // and 7-bit count, `fineVolumeSlideMemory` EA's alone, and the pan
    // envelope's value is in 1/256 units; the two deltas stay 0.
    const Instrument* playingInstrument;  // of the last trigger: envelopes, fadeout, auto-vibrato
    Sample* playingSample;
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
    uint8_t globalVolumeSlideMemory;  // H, per channel
};

extern Channel channels[kChannelCount];

// samplesPerTick = trunc((1000 / (bpm * 0.4f)) * mixRate * 0.001f)
void setBpm(Song* song, int32_t bpm);

// A newly struck sample: its volume and pan, envelopes, fadeout and
// modulators restarted; VOLUME and PAN set. Null plays as emptySample.
void resetChannelFromSample(Channel* channel, const Sample* sample);

}  // namespace xm
