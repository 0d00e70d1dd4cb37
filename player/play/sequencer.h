// The song's tick handler: row or later tick, and the song position.
#pragma once
#include "player/module/song.h"

namespace xm {

void songTick(Song* song);

}  // namespace xm
