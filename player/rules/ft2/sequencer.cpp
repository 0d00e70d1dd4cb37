#include "player/rules/ft2/sequencer.h"

#include "player/play/position.h"
#include "player/play/sequencer.h"

namespace xm::engine {

// FT2 plays a pattern without a single note, instrument, volume or effect as
// 64 empty rows, whatever its row count.
int32_t rowsAtOrderFt2(const Song* song, int32_t order) {
    return holdsNoCellAt(song, order) ? 64 : rowsAtOrder(song, order);
}

// Where FT2's end of row leads, the repeats of a pattern delay included. A
// loop jump moves the row; a jump, or the pattern's end, changes the order
// and starts the next pattern at breakRow, which FT2 keeps until a pattern
// change uses it (a loop's row can thus start the next pattern). After a jump
// under a pattern delay the repeats play on at the destination, and the row
// after them follows.
void chooseFollowingRowFt2(Player* player) {
    int32_t row = player->row;
    int32_t order = player->order;
    const int32_t repeats = player->speed > 0 ? player->patternDelayTicks / player->speed : 0;
    int32_t delayLeft = repeats > 0 ? repeats + 1 : 0;
    for (int32_t pass = 0; pass <= repeats; ++pass) {
        row += 1;
        if (delayLeft > 0 && --delayLeft > 0) row -= 1;
        if (player->breakFlag) {
            player->breakFlag = 0;
            row = player->breakRow;
        }
        if (row >= rowsAtOrderFt2(player->song, order) || player->jumpFlag) {
            row = player->breakRow;
            player->breakRow = 0;
            player->jumpFlag = 0;
            order = orderAfter(player->song, player->jumpOrder >= 0 ? player->jumpOrder - 1 : order);
            player->jumpOrder = -1;
        }
    }
    player->nextRow = row;
    player->nextOrder = order;
}

// FT2 counts a speed of 0 down from 65536: its song stands still.
int32_t rowLengthFt2(const Player* player) {
    if (player->speed <= 0) return 65536;
    return player->speed + player->patternDelayTicks;
}

}  // namespace xm::engine
