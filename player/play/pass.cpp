/*
 * Tracks the rows a pass has started and decides when the next row would repeat playback.
 * notePlayedRow runs after a row's first tick: it sets the row's bit in a 256 × 256 bit set and
 * notes whether the row ends with a pattern loop jumping back. passEndsAt runs before the next
 * tick and checks the position that tick moves to against that set. A replay window (replayOrder,
 * rows up to replayLastRow), opened and closed by notePlayedRow, keeps rows that a loop repeats
 * from ending the pass.
 */
#include "player/play/pass.h"

#include "player/play/player.h"
#include "player/play/position.h"
#include "player/rules/effects.h"

namespace xm::engine {

namespace {

// Positions outside 0..255 are never recorded and never read as played.
bool inTable(int32_t order, int32_t row) { return order >= 0 && order < 256 && row >= 0 && row < 256; }

bool wasPlayed(const SongPass& pass, int32_t order, int32_t row) {
    if (!inTable(order, row)) return false;
    // For example, order 3, row 5 gives bit 773: word 12, bit 5.
    const uint32_t bit = uint32_t(order) << 8 | uint32_t(row);
    return pass.played[bit >> 6] >> (bit & 63) & 1;
}

void markPlayed(SongPass& pass, int32_t order, int32_t row) {
    if (!inTable(order, row)) return;
    const uint32_t bit = uint32_t(order) << 8 | uint32_t(row);
    pass.played[bit >> 6] |= uint64_t{1} << (bit & 63);
}

// E6y with y > 0: the pattern loop's jump back. FT2 mode tells the jump from
// the loop's end by the count still running.
bool rowHasLoopJump(const Player* player) {
    const PatternCell* cells = currentRowCells(player);
    if (!cells) return false;
    const int32_t count = channelsInPlay(player->song);
    for (int32_t i = 0; i < count; i++)
        if (cells[i].effect == EFFECT_EXTENDED && highNibble(cells[i].effectParam) == EXTENDED_PATTERN_LOOP &&
            lowNibble(cells[i].effectParam) != 0 && (!isFt2(player) || player->channels[i].patternLoopCount != 0))
            return true;
    return false;
}

}  // namespace

bool passEndsAt(const SongPass& pass, const Player* player) {
    // Only a row's first tick can end a pass, and never before the first row is noted or right
    // after a row whose loop jumps back.
    if (player->tick != 0 || !pass.started || pass.lastRowLoops) return false;
    // The position songTick is about to move to: nextOrder and nextRow apply when 0 or above.
    const int32_t order = player->nextOrder >= 0 ? player->nextOrder : player->order;
    const int32_t row = player->nextRow >= 0 ? player->nextRow : player->row;
    if (pass.replaying && order == pass.replayOrder && row <= pass.replayLastRow) return false;
    if (wasPlayed(pass, order, row)) return true;
    // After the last order position the song wraps: a restart to an earlier position ends the pass
    // even on a row not yet played.
    const bool leavesLastOrder = pass.lastOrder + 1 >= ordersInPlay(player->song);
    return leavesLastOrder && order < pass.lastOrder;
}

void notePlayedRow(SongPass& pass, const Player* player) {
    pass.started = true;
    pass.lastOrder = player->order;
    pass.lastRow = player->row;
    markPlayed(pass, player->order, player->row);
    // FT2 mode's end of row names the next order every time, the same one for a loop's jump.
    const bool staysInOrder = player->nextOrder < 0 || (isFt2(player) && player->nextOrder == player->order);
    // A loop jumps back when the next row stays in this order at or before this row and a cell
    // holds E6y.
    pass.lastRowLoops = staysInOrder && player->nextRow <= player->row && rowHasLoopJump(player);
    // Leaving the window (another order, or a row past the last replayed one) ends the replay.
    if (pass.replaying && (player->order != pass.replayOrder || player->row > pass.replayLastRow))
        pass.replaying = false;
    if (pass.lastRowLoops) {
        // The window only grows, to the furthest row that jumps back.
        if (!pass.replaying || player->row > pass.replayLastRow) pass.replayLastRow = player->row;
        pass.replaying = true;
        pass.replayOrder = player->order;
    }
}

}  // namespace xm::engine
