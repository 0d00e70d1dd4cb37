// One pass of a song: the rows it plays until playback would repeat itself.
#pragma once
#include <cstdint>
#include <unordered_set>

#include "player/song.h"

namespace render {

struct SongPass {
    std::unordered_set<uint64_t> played;  // order << 32 | row of every row started
    bool started = false;
    int32_t lastOrder = 0;
    int32_t lastRow = 0;
    bool lastRowLoops = false;  // the last row's pattern loop jumps back
    // After a pattern loop jumps back, the rows up to the jumping row play
    // again without ending the pass.
    bool replaying = false;
    int32_t replayOrder = 0;
    int32_t replayLastRow = 0;
};

// Before the sequencer runs a tick: true when the tick starts a row that
// repeats playback (the song restarts after its last order position, or a
// jump or break leads to a row already played). Rows that a pattern loop
// repeats do not end the pass.
bool passEndsAt(const SongPass& pass, const xm::Song* song);
// After the sequencer has run the first tick of a row: records the row.
void notePlayedRow(SongPass& pass, const xm::Song* song);

}  // namespace render
