/*
 * Decides where one pass of a song ends so that a render can stop before playback repeats. Before
 * each tick passEndsAt checks the row about to start against the rows already played in the shared
 * SongPass; after the first tick of a row notePlayedRow adds that row and tracks pattern-loop
 * replays. The two must alternate in that order for each row.
 */
#include "song_pass.h"

#include "player/effects.h"
#include "player/song_position.h"

namespace render {

namespace {

// Order in the high 32 bits and row in the low 32, so order 2 row 5 gives 0x0000000200000005.
uint64_t rowKey(int32_t order, int32_t row) {
    return uint64_t(uint32_t(order)) << 32 | uint32_t(row);
}

// E6y with y > 0: the pattern loop's jump back.
bool rowHasLoopJump(const xm::Song* song) {
    const xm::PatternCell* cells = xm::currentRowCells(song);
    if (!cells) return false;
    const int32_t count = xm::channelsInPlay(song);
    for (int32_t i = 0; i < count; i++)
        if (cells[i].effect == xm::EFFECT_EXTENDED &&
            xm::highNibble(cells[i].effectParam) == xm::EXTENDED_PATTERN_LOOP &&
            xm::lowNibble(cells[i].effectParam) != 0)
            return true;
    return false;
}

}  // namespace

bool passEndsAt(const SongPass& pass, const xm::Song* song) {
    if (song->tick != 0 || !pass.started || pass.lastRowLoops) return false;
    // A pending jump or break (nextOrder or nextRow at 0 or above) names the row the tick will
    // really start, not the current one.
    const int32_t order = song->nextOrder >= 0 ? song->nextOrder : song->order;
    const int32_t row = song->nextRow >= 0 ? song->nextRow : song->row;
    if (pass.replaying && order == pass.replayOrder && row <= pass.replayLastRow) return false;
    if (pass.played.count(rowKey(order, row))) return true;
    const bool leavesLastOrder = pass.lastOrder + 1 >= xm::ordersInPlay(song);
    // Wrapping past the final order position ends the pass even into unplayed rows: with 10 orders
    // in play, lastOrder 9 and a move to order 0, this is true.
    return leavesLastOrder && order < pass.lastOrder;
}

void notePlayedRow(SongPass& pass, const xm::Song* song) {
    pass.started = true;
    pass.lastOrder = song->order;
    pass.lastRow = song->row;
    pass.played.insert(rowKey(song->order, song->row));
    // It loops only when no order jump is pending and the next row is not past this one.
    pass.lastRowLoops =
        song->nextOrder < 0 && song->nextRow <= song->row && rowHasLoopJump(song);
    if (pass.replaying && (song->order != pass.replayOrder || song->row > pass.replayLastRow))
        pass.replaying = false;
    if (pass.lastRowLoops) {
        // Keeps the highest jumping row, so nested or repeated loops replay everything up to it.
        if (!pass.replaying || song->row > pass.replayLastRow) pass.replayLastRow = song->row;
        pass.replaying = true;
        pass.replayOrder = song->order;
    }
}

}  // namespace render
