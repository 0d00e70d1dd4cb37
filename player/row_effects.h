// First-tick actions of the effect column, one function per effect.
#pragma once
#include <cstdint>

#include "player/song_position.h"

namespace xm {

// What one cell's first tick works with.
struct RowContext {
    Song* song;
    Channel* channel;
    const PatternCell* cell;
    ResolvedChannel resolved;
    int32_t savedPeriod;  // as the row found them; the note delay restores them
    int32_t savedVolume;
    int32_t savedPan;
    bool* jumped;         // the row's jump flag: a position jump came first
};

void applyFirstTickEffect(RowContext& row);

// Puts the volume envelope at tick `position` (effect L).
void setVolumeEnvelopePosition(Channel* channel, const Instrument* instrument, int32_t position);

}  // namespace xm
