// XM parser: fills a zero-filled Song from the bytes of a module file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "player/module/song.h"

namespace xm::engine {

// False leaves the Song partly filled but consistent for freeSong, with the
// reason in error (a few words, cut to errorSize; none when error is null).
// The bytes are read during the call only. The song's report says what the
// file itself lacks.
bool parseSong(Song* song, const uint8_t* data, int64_t size, char* error, size_t errorSize);

}  // namespace xm::engine
