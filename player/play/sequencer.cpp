#include "player/play/sequencer.h"

#include "player/play/mode.h"
#include "player/play/position.h"
#include "player/play/row.h"

namespace xm::engine {

int32_t orderAfter(const Song* song, int32_t order) {
    int32_t length = ordersInPlay(song);
    if (order + 1 < length) return order + 1;
    // A restart position the song does not reach restarts at its beginning;
    // a negative one is never applied, so the last order position repeats.
    return song->restartPosition < length ? song->restartPosition : 0;
}

// The row after the one just started, when no effect of the row chose one.
void chooseFollowingRowDefault(Player* player) {
    if (player->nextRow != -1) return;
    player->nextRow = player->row + 1;
    if (player->nextRow < rowsAtOrder(player->song, player->order)) return;
    player->nextRow = 0;
    player->nextOrder = orderAfter(player->song, player->order);
}

int32_t rowLengthDefault(const Player* player) { return player->speed + player->patternDelayTicks; }

void songTick(Player* player) {
    if (player->tick == 0) {
        if (player->nextOrder >= 0) player->order = player->nextOrder;
        if (player->nextRow >= 0) player->row = player->nextRow;
        processRow(player);
        chooseFollowingRow(player);
    } else {
        processTickEffects(player);
    }
    player->tick += 1;
    // Read afresh every tick: a speed change counts for the row that makes it;
    // a speed of 0 or below makes every tick a row's first, as 1 does.
    if (player->tick >= rowLength(player)) {
        player->patternDelayTicks = 0;
        player->tick = 0;
    }
}

}  // namespace xm::engine
