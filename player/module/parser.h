// XM parser: fills a zero-filled Song from a stream.
#pragma once
#include "player/module/song.h"
#include "player/module/stream.h"

namespace xm {

// False leaves the Song partly filled but consistent for freeSong. The reason
// is kept for lastParseError (xmplayer/xmplayer.h).
bool parseSong(Song* song, SongStream* stream);

// Sets what lastParseError says, for a load that fails before the parser runs
// (lastLoadReport is then all zero).
void setParseError(const char* reason);

}  // namespace xm
