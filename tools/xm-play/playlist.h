// The files xm-play plays, from its arguments: a file as it is, a directory
// as the .xm files in it, a playlist (.m3u, .m3u8) as its entries.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace play {

// The files in the order they play. A directory gives its .xm files sorted by
// name (with recursive, its subdirectories' too, each where its name sorts);
// a playlist its entries in order, each relative to the playlist's directory
// unless absolute, directories and playlists among them expanded in turn. A
// name that does not exist stays in the list, to fail at its turn. What cannot
// be listed costs one line in *problems: a directory or playlist that cannot
// be read, a playlist that includes itself, a directory that leads back to
// one being listed (a loop of symbolic links).
std::vector<std::string> listFiles(const std::vector<std::string>& arguments, bool recursive,
                                   std::vector<std::string>* problems);

// The same files in a random order, each once.
void shuffleFiles(std::vector<std::string>& files, uint64_t seed);

}  // namespace play
