#include "player/scheduler.h"

#include "player/row.h"
#include "player/song_position.h"
#include "player/tick_effects.h"

namespace xm {

namespace {

// The row after the one just started, when no effect of the row chose one.
void chooseFollowingRow(Song* song) {
    song->nextRow = song->row + 1;
    if (song->nextRow < rowsAtOrder(song, song->order)) return;
    song->nextRow = 0;
    song->nextOrder = song->order + 1;
    int32_t length = ordersInPlay(song);
    if (song->nextOrder < length) return;
    // A restart position the song does not reach restarts at its beginning;
    // a negative one is never applied, so the last order position repeats.
    song->nextOrder = song->restartPosition < length ? song->restartPosition : 0;
}

}  // namespace

void songTick(Song* song) {
    if (song->tick == 0) {
        if (song->nextOrder >= 0) song->order = song->nextOrder;
        if (song->nextRow >= 0) song->row = song->nextRow;
        processRow(song);
        if (song->nextRow == -1) chooseFollowingRow(song);
    } else {
        processTickEffects(song);
    }
    song->tick += 1;
    // Read afresh every tick: a speed change counts for the row that makes it;
    // a speed of 0 or below makes every tick a row's first, as 1 does.
    if (song->tick >= song->speed + song->patternDelayTicks) {
        song->patternDelayTicks = 0;
        song->tick = 0;
    }
}

}  // namespace xm
