// The in-memory song: patterns, instruments, samples and the playback fields
// the sequencer keeps. Field order and widths are part of how the data behaves.
#pragma once
#include <cstdint>

#include "player/program_build.h"
#include "xmplayer/xmplayer.h"

namespace xm {

struct Song;

// Runs one sequencer tick; the output layer reaches the sequencer only through it.
using TickHandler = void (*)(Song* song);
// Supplies plain (not delta-coded) sample frames at the stored width while loading.
using SampleLoadCallback = void (*)(void* buffer, int32_t byteCount, int32_t bits,
                                    int32_t instrumentIndex, int32_t sampleIndex);

struct PatternCell {
    uint8_t note;          // 0 none, 1..96 a note, 255 key off
    uint8_t instrument;    // 0 none, 1..128
    uint8_t volumeColumn;
    uint8_t effect;
    uint8_t effectParam;
};
static_assert(sizeof(PatternCell) == 5, "cells are a plain 5-byte array");

struct Pattern {
    int32_t rowCount;
    PatternCell* cells;  // rowCount x numChannels, row-major
};

struct EnvelopePoint {
    uint16_t tick;   // ticks from the envelope's start
    uint16_t value;  // 0..64
};

// Zeroed frames after a sample's own: the mixer reads windows of frames that
// may reach this far beyond the last frame it plays.
inline constexpr uint32_t kSpareFrames = 32;

struct Sample {
    int16_t* data;         // length + kSpareFrames frames, the spare ones zeroed; null when length is 0
    uint32_t length;       // frames
    uint32_t loopStart;    // frames
    uint32_t loopLength;   // frames; equals length without a loop
    uint8_t volume;        // 0..64
    int8_t finetune;       // 1/128 semitone
    int32_t panning;       // 0..255, 128 centre
    uint8_t bits;          // 8 or 16 as stored; 16 once loaded
    uint8_t loopMode;      // 1 none, 2 forward, 4 ping-pong
    int8_t relativeNote;   // semitones
};

enum : uint8_t { LOOP_NONE = 1, LOOP_FORWARD = 2, LOOP_PINGPONG = 4 };
enum : uint8_t { ENVELOPE_ON = 1, ENVELOPE_SUSTAIN = 2, ENVELOPE_LOOP = 4 };

constexpr int kMaxEnvelopePoints = 12;  // points loaded from the file
constexpr int kMaxSamplesPerInstrument = 16;

struct Instrument {
    int32_t numSamples;  // 0..16
    Sample* samples[16]; // own samples below numSamples, emptySample above
    uint8_t noteSampleMap[96];
    EnvelopePoint volumeEnvelope[20];  // first 12 as loaded
    EnvelopePoint panEnvelope[20];
    uint8_t volumePointCount;
    uint8_t panPointCount;
    uint8_t volumeSustainPoint;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panSustainPoint;
    uint8_t panLoopStart;
    uint8_t panLoopEnd;
    uint8_t volumeEnvelopeFlags;  // ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP
    uint8_t panEnvelopeFlags;
    uint8_t autoVibratoType;   // 0..3
    uint8_t autoVibratoSweep;  // ticks
    uint8_t autoVibratoDepth;
    uint8_t autoVibratoRate;   // 256 steps per cycle
    uint16_t fadeout;          // per tick, of 65536; twice the stored value
};

enum : uint16_t { SONG_LINEAR_FREQUENCIES = 1 };

struct Song {
    Pattern* patterns;            // numPatternsAllocated entries
    Instrument* instruments;      // numInstruments entries
    int32_t samplesUntilTick;     // frames
    int32_t samplesPerTick;       // frames
    int16_t songLength;
    int16_t restartPosition;
    int16_t numChannels;
    int32_t numPatterns;
    int32_t numPatternsAllocated;
    int16_t numInstruments;
    uint16_t flags;               // SONG_LINEAR_FREQUENCIES
    int16_t defaultSpeed;         // ticks per row
    int16_t defaultBpm;
    uint8_t orderTable[256];
    uint8_t defaultGlobalVolume;  // always 64
    int32_t globalVolume;         // 0..64
    uint8_t globalVolumeSlideMemory;
    int32_t tick;
    int32_t speed;                // ticks per row
    int32_t row;
    int32_t order;
    int32_t patternDelayTicks;
    int32_t nextRow;              // -1 none
    int32_t nextOrder;            // -1 none
    TickHandler tickHandler;
    SampleLoadCallback sampleLoadCallback;
    char name[20];                // as stored: padded with spaces or NULs
    PlaybackMode chosenMode;      // setPlaybackMode's; taken up by the next start
    PlaybackMode playbackMode;    // the mode the sequencer plays in
    // FastTracker 2 mode: how the row's effects move the position at its end.
    int32_t breakRow;             // the row the next pattern change starts at; kept until used
    int32_t jumpOrder;            // position jump's order, -1 none
    uint8_t breakFlag;            // a pattern loop jumps to breakRow in this pattern
    uint8_t jumpFlag;             // the pattern changes after this row
    uint8_t globalVolumeChanged;  // this tick: the channels after it take the new level
};

#ifdef XM_PROGRAM_MODE
inline bool isFt2(const Song*) { return XM_PROGRAM_MODE == PLAYBACK_FT2; }
#else
inline bool isFt2(const Song* song) { return song->playbackMode == PLAYBACK_FT2; }
#endif

// Process-wide all-zero stand-ins; never owned by a Song, never freed.
extern Sample emptySample;
extern Instrument emptyInstrument;

}  // namespace xm
