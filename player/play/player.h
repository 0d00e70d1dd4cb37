// The Player: everything that plays one song. The module it plays is read-only;
// all that changes while it plays (tempo and position, channels, voices, the
// pass, the mixing block, the listener's controls) lives here. A player is
// used by one thread at a time; players share nothing.
#pragma once
#include <cstdint>

#include "player/mix/voice.h"
#include "player/module/song.h"
#include "player/play/channel.h"
#include "player/play/pass.h"

namespace xm::engine {

// How a player reads the patterns: the engine's own rules, or FastTracker 2's
// where the two differ.
enum PlaybackMode : uint8_t { PLAYBACK_DEFAULT = 0, PLAYBACK_FT2 = 1 };

constexpr int32_t kDefaultRate = 44100;  // frames per second of the programs and the Parts
constexpr int32_t kLowestRate = 8000;
constexpr int32_t kHighestRate = 384000;

struct RowReached {
    int32_t order;
    int32_t pattern;  // -1 for an order position outside the table
    int32_t row;
};

struct TickInfo;
using TickObserver = void (*)(const Player* player, const TickInfo& tick, void* context);

struct Player {
    const Song* song;
    int32_t rate;                 // output frames per second
    PlaybackMode mode;

    // Tempo and position.
    int32_t samplesUntilTick;     // frames
    int32_t samplesPerTick;       // frames; FT2 mode: the whole frames of a tick
    uint64_t tickFraction;        // FT2 mode: the part of a frame carried to the next tick, in 2^-52
    uint64_t tickFractionStep;    // FT2 mode: the part each tick adds, in 2^-52
    int32_t bpm;
    int32_t globalVolume;         // 0..64
    uint8_t globalVolumeSlideMemory;
    int32_t tick;
    int32_t speed;                // ticks per row
    int32_t row;
    int32_t order;
    int32_t patternDelayTicks;
    int32_t patternDelayRepeats;  // FT2 mode: EEx's repeats, made ticks once the row's speed is known
    int32_t nextRow;              // -1 none
    int32_t nextOrder;            // -1 none
    // FastTracker 2 mode: how the row's effects move the position at its end.
    int32_t breakRow;             // the row the next pattern change starts at; kept until used
    int32_t jumpOrder;            // position jump's order, -1 none
    uint8_t breakFlag;            // a pattern loop jumps to breakRow in this pattern
    uint8_t jumpFlag;             // the pattern changes after this row
    uint8_t globalVolumeChanged;  // this tick: the channels after it take the new level
    bool rowJumped;               // default mode: a position jump came earlier in this row

    Channel channels[kChannelCount];
    Voice voices[kVoiceCount];
    int32_t rampLength;           // frames: rate * 128 / 44100
    float inverseRampLength;
    int32_t blockFrames;          // frames mixed at a time: 20 ms rounded up to 4

    // E5x in the default mode retunes a sample for every later note on every
    // channel; the new finetune, by sample number, is kept here (0 none,
    // else 0x80 | nibble). numSamples + 1 entries.
    uint8_t* finetuneOverrides;

    // Every tick's bookkeeping: the frame it starts at, the pass, the row reached.
    uint64_t framesFilled;        // by the blocks filled since the start
    SongPass pass;
    bool passEnded;
    uint64_t passEnd;             // frame of the tick that repeats playback, once passEnded
    uint64_t passStart;           // frame the current pass began at
    int32_t passesDone;           // passes ended since the start
    RowReached reached;
    TickObserver observer;
    void* observerContext;
    void (*tickCallback)();       // the public API's callback behind the observer, and its context
    void* tickCallbackContext;
    bool observing;               // false while ticks run without sound (duration, seek)
    int32_t startOrder;           // the order position the player started at

    // The mixing block and the frames of it not handed out yet.
    float* block;                 // blockFrames stereo frames, 16-byte aligned
    int32_t pendingFrom;          // first frame of block not handed out
    int32_t pendingFrames;
    uint64_t delivered;           // frames handed out since the start
    int32_t loops;                // passes after the first before the end; -1 for ever
    uint64_t length;              // frames after which the render ends; 0 no such limit

    // The listener's controls.
    uint32_t mutedChannels;       // bit i: channel i is not mixed
    float gain;                   // 1: the mix as it is
    int32_t separation;           // percent; 100: the mix as it is
    float* channelAudio;          // per-channel copy of the last block, or null (off)
    float channelPeaks[kChannelCount];  // 0..1 of full scale, of the last block
};

inline bool isFt2(const Player* player) {
#ifdef XM_PROGRAM_MODE
    (void)player;
    return XM_PROGRAM_MODE == PLAYBACK_FT2;
#else
    return player->mode == PLAYBACK_FT2;
#endif
}

// Channels a row works on: numChannels, at most the 32 of the pool.
inline int32_t channelsInPlay(const Song* song) {
    if (song->numChannels <= 0) return 0;
    return song->numChannels < kChannelCount ? song->numChannels : kChannelCount;
}

}  // namespace xm::engine
