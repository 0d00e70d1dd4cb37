#include "player/play/mode.h"

#include "player/play/sequencer.h"
#include "player/rules/ft2/notes.h"
#include "player/rules/ft2/sequencer.h"
#include "player/rules/notes.h"

namespace xm::engine {

void startCell(Player* player, Channel* channel, const PatternCell* cell) {
    if (isFt2(player)) {
        startCellFt2(player, channel, cell);
    } else {
        startCellDefault(player, channel, cell);
    }
}

void continueCell(Player* player, Channel* channel, const PatternCell* cell) {
    if (isFt2(player)) {
        continueCellFt2(player, channel, cell);
    } else {
        continueCellDefault(player, channel, cell);
    }
}

void chooseFollowingRow(Player* player) {
    if (isFt2(player)) {
        chooseFollowingRowFt2(player);
    } else {
        chooseFollowingRowDefault(player);
    }
}

int32_t rowLength(const Player* player) {
    return isFt2(player) ? rowLengthFt2(player) : rowLengthDefault(player);
}

void startChannels(Player* player) {
    if (isFt2(player)) startChannelsFt2(player);
}

// FT2 mode keeps the note and instrument as FT2 numbers them (1-based, 0
// none) and its volume after tremolo and tremor apart from the base volume.
ChannelView viewChannel(const Player* player, const Channel& c) {
    if (isFt2(player)) return {c.lastNote - 1, c.instrumentNumber - 1, c.outVolume, c.finalPeriod};
    return {c.note, c.instrument, c.volume, c.period};
}

}  // namespace xm::engine
