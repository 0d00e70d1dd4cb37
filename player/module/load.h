// Song loading and release; loadSongFromMemory, loadSongFromFile and freeSong
// are declared in xmplayer/xmplayer.h.
#pragma once
#include "player/module/song.h"

namespace xm {

// Opens name through the installed stream functions and parses it.
Song* loadSong(const char* name, SampleLoadCallback callback);

}  // namespace xm
