// XM parser: fills a zero-filled Song from a stream.
#pragma once
#include "player/song.h"
#include "player/stream.h"

namespace xm {

// False leaves the Song partly filled but consistent for freeSong. The reason
// is kept for lastParseError (xmplayer/xmplayer.h).
bool parseSong(Song* song, SongStream* stream);

// Sets what lastParseError says, for a load that fails before the parser runs.
void setParseError(const char* reason);

// What the last parseSong on this thread found out about the file as a whole,
// for tools to report.
struct LoadReport {
    uint16_t version;      // format version word at offset 58; 0x0104 in current files
    int64_t missingBytes;  // bytes the file's headers announce beyond its end
    bool missingAtLeast;   // headers lay beyond the end too: more is missing than counted
    bool anySampleFrames;  // some sample holds a frame, so the song can make a sound
};
const LoadReport& lastLoadReport();

}  // namespace xm
