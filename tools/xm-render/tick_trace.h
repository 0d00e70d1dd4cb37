// The text trace of a render: one line per tick with the song position and
// each channel's note, instrument, volume, pan, period and update flags.
#pragma once
#include <cstdint>
#include <cstdio>

#include "player/song.h"

namespace render {

void writeTraceHeader(std::FILE* file);
// After the sequencer has run the tick; tick is the song's tick before it ran.
void writeTraceLine(std::FILE* file, const xm::Song* song, int32_t tick, uint64_t frame);

}  // namespace render
