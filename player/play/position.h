// Where the song stands: the cells of the row being played, the order
// positions that play, and the instrument and sample a channel resolves to.
// Every lookup into patterns, cells, the order table and the note map goes
// through here, so bad positions and numbers are caught in one place.
#pragma once
#include <cstdint>

#include "player/play/channel.h"

namespace xm {

// Channels a row works on: numChannels, at most the 32 of the channel pool.
int32_t channelsInPlay(const Song* song);

// Order positions that play: songLength, limited to the 256 entries of
// orderTable; 0 when songLength is 0 or less.
int32_t ordersInPlay(const Song* song);

// The pattern at an order position, or null when the position lies outside
// orderTable or names a pattern that is not allocated.
const Pattern* patternAtOrder(const Song* song, int32_t order);

// Rows of the pattern at an order position; 0 when there is none. In FT2
// mode a pattern whose cells are all empty has 64.
int32_t rowsAtOrder(const Song* song, int32_t order);

// The cells of the current row (song->order, song->row), one per channel in
// play. A row that its pattern does not hold (beyond a shorter pattern, any
// row of a 0-row pattern, a pattern that does not exist) reads as a row of
// empty cells. Null when the row has no channel work at all: no channels, or
// a pattern with rows but no cell storage.
const PatternCell* currentRowCells(const Song* song);

struct ResolvedChannel {
    const Instrument* instrument;  // emptyInstrument when the number is too high
    Sample* sample;                // emptySample when nothing plays
};

// The instrument and sample the channel plays, from its instrument number
// and note. Notes beyond the 96 of the note map play emptySample.
ResolvedChannel resolveChannel(const Song* song, const Channel* channel);

}  // namespace xm
