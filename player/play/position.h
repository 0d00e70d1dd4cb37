// Where the song stands: the cells of the row being played, the order
// positions that play, and the instrument and sample a channel resolves to.
// Every lookup into patterns, cells, the order table and the note map goes
// through here, so bad positions and numbers are caught in one place.
#pragma once
#include <cstdint>

#include "player/play/player.h"

namespace xm::engine {

// Order positions that play: songLength, limited to the 256 entries of
// orderTable; 0 when songLength is 0 or less.
int32_t ordersInPlay(const Song* song);

// The pattern at an order position, or null when the position lies outside
// orderTable or names a pattern that is not allocated.
const Pattern* patternAtOrder(const Song* song, int32_t order);

// The pattern number at an order position, -1 outside the table.
int32_t patternNumberAt(const Song* song, int32_t order);

// Rows of the pattern at an order position; 0 when there is none.
int32_t rowsAtOrder(const Song* song, int32_t order);
// True when the pattern at an order position holds not a single note,
// instrument, volume or effect.
bool holdsNoCellAt(const Song* song, int32_t order);

// The cells of the current row (player->order, player->row), one per channel
// in play. A row that its pattern does not hold (beyond a shorter pattern, any
// row of a 0-row pattern, a pattern that does not exist) reads as a row of
// empty cells. Null when the row has no channel work at all: no channels, or
// a pattern with rows but no cell storage.
const PatternCell* currentRowCells(const Player* player);

struct ResolvedChannel {
    const Instrument* instrument;  // emptyInstrument when the number is too high
    const Sample* sample;          // emptySample when nothing plays
};

// The instrument and sample the channel plays, from its instrument number
// and note. Notes beyond the 96 of the note map play emptySample.
ResolvedChannel resolveChannel(const Song* song, const Channel* channel);

}  // namespace xm::engine
