// Writes the smallest song of the exe-music table: one channel, one pattern of
// a short tune on a looped 8-bit square wave, made with the XM builder.
//   one-channel-song OUTPUT.xm
#include <cstdio>
#include <vector>

#include "tests/builder/xm_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: one-channel-song OUTPUT.xm\n", stderr);
        return 2;
    }
    xmb::Module m;
    m.name = "one channel";
    m.channels = 1;
    m.speed = 4;
    m.bpm = 140;
    xmb::addPattern(m, 16);
    const uint8_t tune[] = {49, 53, 56, 61, 56, 53, 49, 44};  // C-4 E-4 G-4 C-5 ...
    for (int i = 0; i < 8; ++i) xmb::setCell(m, 0, 2 * i, 0, xmb::note(tune[i], 1));
    std::vector<int16_t> square;
    for (int i = 0; i < 64; ++i) square.push_back(i < 32 ? 60 : -60);
    xmb::Sample wave = xmb::sample8(square);
    wave.loop = xmb::LOOP_FORWARD;
    wave.loopLength = 64;
    xmb::addInstrument(m, wave);
    if (!xmb::writeFile(argv[1], xmb::build(m))) {
        std::fprintf(stderr, "one-channel-song: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
