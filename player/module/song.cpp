#include "player/module/song.h"

#include <algorithm>
#include <cstring>

namespace xm {

Sample emptySample{};
Instrument emptyInstrument{};

SongInfo songInfo(const Song* song) {
    SongInfo info{};
    if (!song) return info;
    const char* end = static_cast<const char*>(std::memchr(song->name, 0, sizeof song->name));
    size_t length = end ? size_t(end - song->name) : sizeof song->name;
    while (length > 0 && song->name[length - 1] == ' ') length--;
    std::memcpy(info.title, song->name, length);
    info.length = std::clamp<int32_t>(song->songLength, 0, 256);
    info.restartPosition = song->restartPosition;
    info.channels = song->numChannels;
    info.patterns = song->numPatterns;
    info.instruments = song->numInstruments;
    return info;
}

bool setPlaybackMode(Song* song, PlaybackMode mode) {
    if (song == nullptr || (mode != PLAYBACK_DEFAULT && mode != PLAYBACK_FT2)) return false;
#ifdef XM_PROGRAM_MODE
    if (mode != XM_PROGRAM_MODE) return false;  // built for the other mode only
#endif
    song->chosenMode = mode;
    return true;
}

PlaybackMode playbackMode(const Song* song) {
#ifdef XM_PROGRAM_MODE
    (void)song;
    return static_cast<PlaybackMode>(XM_PROGRAM_MODE);
#else
    return song != nullptr ? song->chosenMode : PLAYBACK_DEFAULT;
#endif
}

}  // namespace xm
