// Rendering without a device (the pull API of xmplayer/xmplayer.h), and the
// bookkeeping of every tick that block filling runs: its frame, the one pass,
// the row reached and the tick observer.
#pragma once
#include <cstdint>

#include "player/module/song.h"

namespace xm {

// Called by resetPlayback: frames count from 0, no row played yet.
void resetTickBookkeeping();

// Runs the song's tick handler for the tick that starts at frame (counted
// from the start), with the pass rule before it and the observer after it.
void runTick(Song* song, uint64_t frame);

struct RowReached {
    int32_t order;
    int32_t pattern;  // -1 for an order position outside the table
    int32_t row;
};
// The row of the last tick run (the start row before the first tick).
RowReached rowReached();

// The frame at which the first pass ends: maxPassFrames until the tick that
// repeats playback has been met.
uint64_t passEndFrame();

// Fills the next block of an offline render and returns its blockFrames frames
// of PCM, valid until the ring comes round to them again; null when nothing
// renders.
const int16_t* renderNextBlock();

}  // namespace xm
