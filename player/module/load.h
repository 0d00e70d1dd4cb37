// Loading a module into a Song, and its release.
#pragma once
#include <cstddef>

#include "player/module/song.h"

namespace xm::engine {

// From size bytes at data, read during the call only. Null with the reason in
// error when they are not a module the engine plays.
Song* loadSongFromBytes(const void* data, size_t size, SampleLoadCallback callback, char* error,
                        size_t errorSize);
// From a file, read whole first.
Song* loadSongFromFile(const char* path, char* error, size_t errorSize);

// The Parts' load: the bytes of `name` through the installed stream functions.
Song* loadSong(const char* name, SampleLoadCallback callback);

// Releases the song and everything it owns, ending first whatever plays it
// (see setSongReleaseHook). False, doing nothing, for null.
bool freeSong(Song* song);

// Playback installs how it lets go of a song about to be released, so that
// the core can release songs without depending on it.
using SongReleaseHook = void (*)(const Song* song);
void setSongReleaseHook(SongReleaseHook hook);

}  // namespace xm::engine
