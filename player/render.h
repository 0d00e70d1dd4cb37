// Frames out of a player: block filling (the ticks and the mixer), the
// bookkeeping of every tick (its frame, the passes, the row reached, the
// observer), and rendering into the caller's buffer.
#pragma once
#include <cstdint>

#include "player/play/player.h"

namespace xm::engine {

struct TickInfo {
    uint64_t frame;    // the tick's first frame, counted from the start
    int32_t order;
    int32_t pattern;
    int32_t row;
    int32_t tick;      // 0 on the first tick of a row
    int32_t channels;  // channels in play
    bool passEnded;    // the tick starts at or beyond the end of the render's passes
};

// Runs the song's tick handler for the tick that starts at `frame`, with the
// pass rule before it and the observer after it.
void runTick(Player* player, uint64_t frame);

// The frame at which the render ends: the end of its last pass (loops + 1
// passes; kMaxPassSeconds at most for each), or never (UINT64_MAX) when it
// loops for ever; at `length` frames if that comes first.
uint64_t renderEndFrame(const Player* player);
// The end of the pass the player is in, as far as it is known: until the tick
// that repeats playback has been met, the longest a pass can be.
uint64_t passEndFrame(const Player* player);

// Fills `blockFrames` frames at block (cleared first), running the ticks
// that fall in them; with a null block the ticks run and the voices move on
// as they would, and nothing is mixed.
void fillBlock(Player* player, float* block);
// fillBlock, then the listener's controls: stereo separation, gain, the
// channels' own copies and peaks.
void mixBlock(Player* player, float* block);

// Clipped, rounded to nearest (ties to even): the 16-bit output.
void convertToPcm16(int16_t* out, const float* in, int32_t frames);

// The next frames, interleaved stereo, into out; the frames written: all,
// fewer only where the render ends.
int32_t renderS16(Player* player, int16_t* out, int32_t frames);
// The same frames before clipping, 1.0 for full scale of the 16-bit output.
int32_t renderF32(Player* player, float* out, int32_t frames);
// The mix itself, on the 16-bit scale before clipping (what playback converts).
int32_t renderMix(Player* player, float* out, int32_t frames);

// Frames of the first pass from startOrder, found by running the sequencer
// without mixing; the player is left at that end.
uint64_t runPass(Player* player, int32_t startOrder);

// Exact seeks: afterwards the player renders what it would have rendered
// after that many frames from its start (or from the first time the
// sequencer reaches the row). False where the render ends first.
bool seekFrame(Player* player, uint64_t frame);
bool seekRow(Player* player, int32_t order, int32_t row);

}  // namespace xm::engine
