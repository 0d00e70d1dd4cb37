// songgen: writes Veltrane, the embedded module, to the path given.
//   songgen assets/veltrane.xm
#include <cstdio>
#include <cstring>

#include "tests/builder/xm_builder.h"
#include "tools/songgen/veltrane.h"

int main(int argc, char** argv) {
    // --version is checked before the argument-count test, so that word is never taken as an
    // output path.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("songgen %s\n", SONGGEN_VERSION);
        return 0;
    }
    if (argc != 2) {
        // Exit code 2 means bad usage and 1 means a failed write.
        std::fprintf(stderr, "usage: songgen OUTPUT.xm | --version\n");
        return 2;
    }
    // The whole module is built in memory before writeFile runs, so if building throws, no file is
    // written.
    const std::vector<uint8_t> bytes = songgen::veltraneBytes();
    if (!xmb::writeFile(argv[1], bytes)) {
        std::fprintf(stderr, "songgen: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("songgen: wrote %s (%zu bytes)\n", argv[1], bytes.size());
    return 0;
}
