// The song's tick handler: row or later tick, and the song position.
#pragma once
#include "player/song.h"

namespace xm {

void songTick(Song* song);

}  // namespace xm
