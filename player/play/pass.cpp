#include "player/play/pass.h"

#include "player/rules/effects.h"
#include "player/play/position.h"

namespace xm {

namespace {

bool inTable(int32_t order, int32_t row) { return order >= 0 && order < 256 && row >= 0 && row < 256; }

bool wasPlayed(const SongPass& pass, int32_t order, int32_t row) {
    if (!inTable(order, row)) return false;
    const uint32_t bit = uint32_t(order) << 8 | uint32_t(row);
    return pass.played[bit >> 6] >> (bit & 63) & 1;
}

void markPlayed(SongPass& pass, int32_t order, int32_t row) {
    if (!inTable(order, row)) return;
    const uint32_t bit = uint32_t(order) << 8 | uint32_t(row);
    pass.played[bit >> 6] |= uint64_t{1} << (bit & 63);
}

// E6y with y > 0: the pattern loop's jump back.
bool rowHasLoopJump(const Song* song) {
    const PatternCell* cells = currentRowCells(song);
    if (!cells) return false;
    const int32_t count = channelsInPlay(song);
    for (int32_t i = 0; i < count; i++)
        if (cells[i].effect == xm::EFFECT_EXTENDED &&
            xm::highNibble(cells[i].effectParam) == xm::EXTENDED_PATTERN_LOOP &&
            xm::lowNibble(cells[i].effectParam) != 0)
            return true;
    return false;
}

}  // namespace

bool passEndsAt(const SongPass& pass, const Song* song) {
    if (song->tick != 0 || !pass.started || pass.lastRowLoops) return false;
    const int32_t order = song->nextOrder >= 0 ? song->nextOrder : song->order;
    const int32_t row = song->nextRow >= 0 ? song->nextRow : song->row;
    if (pass.replaying && order == pass.replayOrder && row <= pass.replayLastRow) return false;
    if (wasPlayed(pass, order, row)) return true;
    const bool leavesLastOrder = pass.lastOrder + 1 >= ordersInPlay(song);
    return leavesLastOrder && order < pass.lastOrder;
}

void notePlayedRow(SongPass& pass, const Song* song) {
    pass.started = true;
    pass.lastOrder = song->order;
    pass.lastRow = song->row;
    markPlayed(pass, song->order, song->row);
    pass.lastRowLoops =
        song->nextOrder < 0 && song->nextRow <= song->row && rowHasLoopJump(song);
    if (pass.replaying && (song->order != pass.replayOrder || song->row > pass.replayLastRow))
        pass.replaying = false;
    if (pass.lastRowLoops) {
        if (!pass.replaying || song->row > pass.replayLastRow) pass.replayLastRow = song->row;
        pass.replaying = true;
        pass.replayOrder = song->order;
    }
}

}  // namespace xm
