#include "player/play/sequencer.h"

#include "player/play/row.h"
#include "player/play/position.h"
#include "player/rules/later_ticks.h"

namespace xm {

namespace {

// The order position after `order`, at the end of the song the restart position.
int32_t orderAfter(const Song* song, int32_t order) {
    int32_t length = ordersInPlay(song);
    if (order + 1 < length) return order + 1;
    // A restart position the song does not reach restarts at its beginning;
    // a negative one is never applied, so the last order position repeats.
    return song->restartPosition < length ? song->restartPosition : 0;
}

// The row after the one just started, when no effect of the row chose one.
void chooseFollowingRow(Song* song) {
    song->nextRow = song->row + 1;
    if (song->nextRow < rowsAtOrder(song, song->order)) return;
    song->nextRow = 0;
    song->nextOrder = orderAfter(song, song->order);
}

// FastTracker 2 mode: where FT2's end of row leads, the repeats of a pattern
// delay included. A loop jump moves the row; a jump, or the pattern's end,
// changes the order and starts the next pattern at breakRow, which FT2 keeps
// until a pattern change uses it (a loop's row can thus start the next
// pattern). After a jump under a pattern delay the repeats play on at the
// destination, and the row after them follows.
void chooseFollowingRowFt2(Song* song) {
    int32_t row = song->row;
    int32_t order = song->order;
    const int32_t repeats = song->speed > 0 ? song->patternDelayTicks / song->speed : 0;
    int32_t delayLeft = repeats > 0 ? repeats + 1 : 0;
    for (int32_t pass = 0; pass <= repeats; ++pass) {
        row += 1;
        if (delayLeft > 0 && --delayLeft > 0) row -= 1;
        if (song->breakFlag) {
            song->breakFlag = 0;
            row = song->breakRow;
        }
        if (row >= rowsAtOrder(song, order) || song->jumpFlag) {
            row = song->breakRow;
            song->breakRow = 0;
            song->jumpFlag = 0;
            order = orderAfter(song, song->jumpOrder >= 0 ? song->jumpOrder - 1 : order);
            song->jumpOrder = -1;
        }
    }
    song->nextRow = row;
    song->nextOrder = order;
}

// Ticks in the current row. FT2 counts a speed of 0 down from 65536: its
// song stands still.
int32_t rowLength(const Song* song) {
    if (isFt2(song) && song->speed <= 0) return 65536;
    return song->speed + song->patternDelayTicks;
}

}  // namespace

void songTick(Song* song) {
    if (song->tick == 0) {
        if (song->nextOrder >= 0) song->order = song->nextOrder;
        if (song->nextRow >= 0) song->row = song->nextRow;
        processRow(song);
        if (isFt2(song)) {
            chooseFollowingRowFt2(song);
        } else if (song->nextRow == -1) {
            chooseFollowingRow(song);
        }
    } else {
        processTickEffects(song);
    }
    song->tick += 1;
    // Read afresh every tick: a speed change counts for the row that makes it;
    // a speed of 0 or below makes every tick a row's first, as 1 does.
    if (song->tick >= rowLength(song)) {
        song->patternDelayTicks = 0;
        song->tick = 0;
    }
}

}  // namespace xm
