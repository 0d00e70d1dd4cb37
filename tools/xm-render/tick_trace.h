// The text trace of a render: one line per tick with the song position and
// each channel's note, instrument, volume, pan, period and update flags.
#pragma once
#include <cstdio>

#include "xmplayer/xmplayer.h"

namespace render {

void writeTraceHeader(std::FILE* file, bool ft2);
// From the tick callback, after the sequencer has run the tick.
void writeTraceLine(std::FILE* file, const xmplayer* player, const xmplayer_tick& tick);

}  // namespace render
