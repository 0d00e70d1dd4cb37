#include "player/play/row.h"

#include "player/play/mode.h"
#include "player/play/position.h"

namespace xm::engine {

void processRow(Player* player) {
    player->nextOrder = -1;
    player->nextRow = -1;
    player->rowJumped = false;

    const PatternCell* cells = currentRowCells(player);
    if (cells == nullptr) return;
    const int32_t count = channelsInPlay(player->song);
    // Channel by channel, voice update included: a later channel sees what an earlier one did.
    player->globalVolumeChanged = 0;
    for (int32_t i = 0; i < count; ++i) startCell(player, &player->channels[i], &cells[i]);
}

void processTickEffects(Player* player) {
    const PatternCell* cells = currentRowCells(player);
    if (cells == nullptr) return;
    const int32_t count = channelsInPlay(player->song);
    player->globalVolumeChanged = 0;
    for (int32_t i = 0; i < count; ++i) continueCell(player, &player->channels[i], &cells[i]);
}

}  // namespace xm::engine
