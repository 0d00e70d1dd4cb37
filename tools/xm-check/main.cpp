// xm-check MODULE.xm
//
// Loads a module with the player's own parser, as the programs load their
// embedded one, and says whether it would play. The build runs it on the
// module it embeds, so that a file the player cannot load stops the build with
// the parser's reason instead of producing a silent program: so does a module
// in which no sample holds a frame. A module that ends before the data its
// headers announce loads (the rest plays as silence), with a warning.
#include <cstdio>
#include <string>

#include "../common/module_report.h"
#include "xmplayer/xmplayer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xm-check MODULE.xm\n");
        return 2;
    }
    const char* path = argv[1];
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "xm-check: cannot read %s\n", path);
        return 1;
    }
    std::fclose(file);

    xm::Song* song = xm::loadSongFromFile(path);
    if (!song) {
        const char* why = xm::lastParseError();
        std::fprintf(stderr, "xm-check: %s is not a module the player can load: %s\n", path,
                     why && *why ? why : "the file could not be opened as a stream");
        return 1;
    }
    const xm::LoadReport report = xm::lastLoadReport();
    if (!report.hasSampleData) {
        std::fprintf(stderr, "xm-check: %s is not a module the player can load: %s\n", path,
                     tools::kNoSampleData);
        xm::freeSong(song);
        return 1;
    }
    for (const std::string& line : tools::loadWarnings(report))
        std::fprintf(stderr, "xm-check: warning: %s %s\n", path, line.c_str());
    const xm::SongInfo info = xm::songInfo(song);
    std::printf("xm-check: %s loads: %d channels, %d order positions, %d instruments\n", path,
                int(info.channels), int(info.length), int(info.instruments));
    xm::freeSong(song);
    return 0;
}
