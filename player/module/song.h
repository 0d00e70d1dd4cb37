// The loaded module: patterns, instruments, samples and their names. Read-only
// once loaded; any number of players, on any threads, play from one Song.
// Field order and widths are part of how the data behaves.
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/program_build.h"

namespace xm::engine {

struct Player;

// Runs one sequencer tick of a player; block filling reaches the sequencer
// only through it.
using TickHandler = void (*)(Player* player);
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
    uint16_t number;       // 1.. in load order, the song's own samples; 0 for emptySample
    uint16_t peak;         // the largest magnitude of its frames, 0..32768
    char name[23];         // up to the first NUL, without trailing spaces
};

enum : uint8_t { LOOP_NONE = 1, LOOP_FORWARD = 2, LOOP_PINGPONG = 4 };
enum : uint8_t { ENVELOPE_ON = 1, ENVELOPE_SUSTAIN = 2, ENVELOPE_LOOP = 4 };

constexpr int kMaxEnvelopePoints = 12;  // points loaded from the file
// A keymap entry is one byte, so an instrument can name 256 samples; the
// loader keeps the first 16 (all FastTracker 2 keeps) and any further ones
// the keymap names.
constexpr int kMaxSamplesPerInstrument = 256;
constexpr int kFt2SamplesPerInstrument = 16;

struct Instrument {
    int32_t numSamples;             // 0..kMaxSamplesPerInstrument
    const Sample* const* samples;   // numSamples own samples; null when there are none (see sampleAt)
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
    char name[23];             // up to the first NUL, without trailing spaces
};

enum : uint16_t { SONG_LINEAR_FREQUENCIES = 1 };

// What the loader found out about the file itself, for a tool to report.
struct LoadReport {
    int32_t formatVersion;  // the XM version word: 0x0104, or 0x0103 and 0x0102 for the
                            // older layouts; any other is read as 0x0104
    uint64_t missingBytes;  // bytes the file's headers announce beyond its end
    bool missingAtLeast;    // a header lies beyond the end too: more may be missing
    bool hasSampleData;     // some sample holds a frame; without one nothing ever sounds
};

struct Song {
    Pattern* patterns;            // numPatternsAllocated entries
    Instrument* instruments;      // numInstruments entries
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
    uint16_t numSamples;          // the song's own samples, numbered 1..numSamples
    TickHandler tickHandler;
    SampleLoadCallback sampleLoadCallback;
    char name[20];                // as stored: padded with spaces or NULs
    char trackerName[20];         // the program that wrote the file, as stored
    LoadReport report;
};

// Process-wide all-zero stand-ins; never owned by a Song, never freed, never
// written (everything reaches them through const pointers). Not const
// themselves: zeroed storage costs the programs no file bytes.
extern Sample emptySample;
extern Instrument emptyInstrument;

// The sample in an instrument's slot (a keymap entry): emptySample where the
// instrument has none.
inline const Sample* sampleAt(const Instrument* instrument, uint32_t slot) {
    return slot < uint32_t(instrument->numSamples) ? instrument->samples[slot] : &emptySample;
}

// A name as stored (padded with spaces or NULs) up to its first NUL, without
// trailing spaces, into out, which holds size + 1 bytes; its length.
size_t storedName(const char* stored, size_t size, char* out);

}  // namespace xm::engine
