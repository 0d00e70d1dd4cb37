// xm-check MODULE.xm
//
// Loads a module with the player's own parser, as the programs load their
// embedded one, says whether it would play and what it holds: title, tracker,
// counts, and the instrument and sample names (where musicians write their
// messages). The build runs it on the module it embeds, so that a file the
// player cannot load stops the build with the parser's reason instead of
// producing a silent program: so does a module in which no sample holds a
// frame. A module that ends before the data its headers announce loads (the
// rest plays as silence), with a warning.
#include <cstdio>
#include <cstring>
#include <string>

#include "../common/module_report.h"
#include "xmplayer/xmplayer.h"

namespace {

const char* const kUsage =
    "usage: xm-check MODULE.xm\n"
    "\n"
    "Loads an XM module as the player loads it and says whether it plays, then\n"
    "what it holds: title, tracker, channels, order positions, patterns,\n"
    "instruments and samples, tempo, frequency table, and the instrument and\n"
    "sample names.\n"
    "\n"
    "  --version  print the version\n"
    "  --help     show this text\n"
    "\n"
    "Exit status: 0 it plays, 1 it cannot be read or loaded or holds no sample\n"
    "data, 2 bad usage.\n";

// Names as text a terminal shows: bytes outside printable ASCII as '?'.
std::string printable(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) out += (*p >= 32 && *p < 127) ? *p : '?';
    return out;
}

void printInfo(const xmplayer_module* module) {
    xmplayer_info info;
    xmplayer_module_info(module, &info);
    std::printf("  title       \"%s\"\n", printable(info.title).c_str());
    std::printf("  tracker     \"%s\"\n", printable(info.tracker).c_str());
    std::printf("  format      %d.%02x, %s frequency table\n", int(info.format_version >> 8 & 0xff),
                unsigned(info.format_version & 0xff), info.linear_frequencies ? "linear" : "Amiga");
    std::printf("  song        %d order positions (restart at %d), %d patterns, speed %d, %d bpm\n",
                int(info.orders), int(info.restart_position), int(info.patterns), int(info.speed), int(info.bpm));
    std::printf("  channels    %d\n", int(info.channels));
    std::printf("  instruments %d, %d samples\n", int(info.instruments), int(info.samples));
    for (int32_t i = 0; i < info.instruments; i++) {
        std::printf("  %3d \"%s\"\n", int(i + 1), printable(xmplayer_instrument_name(module, i)).c_str());
        const int32_t samples = xmplayer_instrument_samples(module, i);
        for (int32_t s = 0; s < samples; s++)
            std::printf("        %2d \"%s\"\n", int(s + 1), printable(xmplayer_sample_name(module, i, s)).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("xm-check %s\n", xmplayer_version());
        return 0;
    }
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* path = argv[1];
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fprintf(stderr, "xm-check: cannot read %s\n", path);
        return 1;
    }
    std::fclose(file);

    char why[160] = "";
    xmplayer_module* module = xmplayer_load_file(path, why, sizeof why);
    if (!module) {
        std::fprintf(stderr, "xm-check: %s is not a module the player can load: %s\n", path,
                     *why ? why : "the file could not be read");
        return 1;
    }
    xmplayer_info info;
    xmplayer_module_info(module, &info);
    if (!info.has_sample_data) {
        std::fprintf(stderr, "xm-check: %s is not a module the player can load: %s\n", path, tools::kNoSampleData);
        xmplayer_module_free(module);
        return 1;
    }
    for (const std::string& line : tools::loadWarnings(module))
        std::fprintf(stderr, "xm-check: warning: %s %s\n", path, line.c_str());
    std::printf("xm-check: %s loads: %d channels, %d order positions, %d instruments\n", path,
                int(info.channels), int(info.orders), int(info.instruments));
    printInfo(module);
    xmplayer_module_free(module);
    return 0;
}
