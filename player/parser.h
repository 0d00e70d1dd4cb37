// XM parser: fills a zero-filled Song from a stream.
#pragma once
#include "player/song.h"
#include "player/stream.h"

namespace xm {

// False leaves the Song partly filled but consistent for freeSong.
bool parseSong(Song* song, SongStream* stream);

}  // namespace xm

namespace xm {

// Why the last parseSong on this thread returned false, as one short line for
// tools ("not an XM module", "too many samples in instrument 3", ...); empty
// after a success.
const char* lastParseError();

}  // namespace xm
