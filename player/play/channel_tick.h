// The step every channel takes on every tick of a row, the first and the later
// ones: envelopes and fadeout, the cell's effect for this tick, auto-vibrato
// and the voice update.
#pragma once
#include <cstdint>

#include "player/play/position.h"

namespace xm::engine {

// What one cell's tick works with.
struct CellContext {
    Player* player;
    Channel* channel;
    const PatternCell* cell;
    ResolvedChannel resolved;
    // The row's first tick only.
    int32_t savedPeriod = 0;  // as the row found them; the note delay restores them
    int32_t savedVolume = 0;
    int32_t savedPan = 0;
};

enum class TickOfRow : uint8_t { FIRST, LATER };

// The engine's own order: envelopes and fadeout, the effect, auto-vibrato,
// the voice.
void stepChannel(CellContext& cell, TickOfRow tick);
// FastTracker 2's: the effect, then fadeout, envelopes and auto-vibrato of
// the instrument that plays, the voice.
void stepChannelFt2(CellContext& cell, TickOfRow tick);

}  // namespace xm::engine
