// Song loading and release.
#pragma once
#include "player/song.h"

namespace xm {

Song* loadSong(const char* name, SampleLoadCallback callback);
bool freeSong(Song* song);

}  // namespace xm
