// One pass of a song: the rows it plays until playback would repeat itself.
#pragma once
#include <cstdint>

#include "player/module/song.h"

namespace xm::engine {

struct Player;

struct SongPass {
    // Bit order x 256 + row of every row started. The sequencer keeps both
    // below 256 (order positions, pattern rows), so nothing is allocated.
    uint64_t played[256 * 256 / 64];
    bool started;
    int32_t lastOrder;
    int32_t lastRow;
    bool lastRowLoops;  // the last row's pattern loop jumps back
    // After a pattern loop jumps back, the rows up to the jumping row play
    // again without ending the pass.
    bool replaying;
    int32_t replayOrder;
    int32_t replayLastRow;
};

// Before the sequencer runs a tick: true when the tick starts a row that
// repeats playback (the song restarts after its last order position, or a
// jump or break leads to a row already played). Rows that a pattern loop
// repeats do not end the pass.
bool passEndsAt(const SongPass& pass, const Player* player);
// After the sequencer has run the first tick of a row: records the row.
void notePlayedRow(SongPass& pass, const Player* player);

}  // namespace xm::engine
