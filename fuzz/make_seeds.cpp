// Writes the seed modules of the parser fuzz target into the directory named
// on the command line: small builder-made modules that reach every part of
// the parser (packed and plain patterns, envelopes, 8- and 16-bit samples
// with each loop type, ModPlug-packed samples, short headers, long pattern
// headers, empty instruments, the 1.02 and 1.03 layouts, cut-off files).
#include <cstdio>
#include <string>
#include <vector>

#include "tests/builder/xm_builder.h"

namespace {

xmb::Module rich() {
    xmb::Module m;
    m.channels = 3;
    m.orders = {0, 1, 0, 3};
    m.restart = 1;
    xmb::addPattern(m, 6);
    xmb::addPattern(m, 3);
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, 0x40, 0x0f, 3));
    xmb::setCell(m, 0, 5, 2, xmb::note(xmb::kKeyOff));
    xmb::setCell(m, 1, 2, 1, xmb::note(60, 2, 0x10, 0x0e, 0x61));
    m.patterns[1].packed = false;
    std::vector<int16_t> wave;
    for (int i = 0; i < 24; ++i) wave.push_back(int16_t(i * 1300 - 15000));
    xmb::Sample a = xmb::sample16(wave);
    a.loop = xmb::LOOP_PINGPONG;
    a.loopStart = 8;
    a.loopLength = 12;
    xmb::Sample b = xmb::sample8({1, 2, 3, 4, 5, 6, 7, 8});
    b.loop = xmb::LOOP_FORWARD;
    b.loopStart = 2;
    b.loopLength = 6;
    xmb::addInstrument(m, {a, b});
    xmb::Instrument& ins = m.instruments[0];
    ins.volumeEnvelope.points = {{0, 64}, {4, 20}, {8, 40}};
    ins.volumeEnvelope.flags = 7;
    ins.volumeEnvelope.sustain = 1;
    ins.volumeEnvelope.loopEnd = 2;
    ins.panEnvelope.points = {{0, 32}, {10, 0}};
    ins.panEnvelope.flags = 1;
    ins.noteSampleMap[60] = 1;
    ins.vibratoDepth = 4;
    ins.vibratoRate = 8;
    ins.fadeout = 512;
    m.instruments.push_back(xmb::Instrument{});  // no samples
    xmb::Sample packed = xmb::sample8({4, 8, 12, 8, 4, 0, -4});
    packed.adpcm = true;
    xmb::addInstrument(m, {xmb::sample8({10, -10, 20}), packed});
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <directory>\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    seeds.emplace_back("small", xmb::build(xmb::smallModule()));
    seeds.emplace_back("rich", xmb::build(rich()));
    xmb::Module shortHeader = rich();
    shortHeader.headerSize = uint32_t(20 + shortHeader.orders.size());
    seeds.emplace_back("short-header", xmb::build(shortHeader));
    xmb::Module wide = xmb::smallModule();
    wide.channels = 32;
    wide.patterns[0].cells.resize(4 * 32);
    xmb::setCell(wide, 0, 3, 31, xmb::note(96, 1, 0x50, 0x0c, 0x40));
    seeds.emplace_back("32-channels", xmb::build(wide));
    std::vector<uint8_t> richBytes = xmb::build(rich());
    seeds.emplace_back("cut", xmb::truncated(richBytes, richBytes.size() - 20));
    for (uint16_t version : {xmb::kVersion102, xmb::kVersion103}) {
        xmb::Module old = rich();
        old.version = version;
        const std::string name = version == xmb::kVersion102 ? "v102" : "v103";
        std::vector<uint8_t> bytes = xmb::build(old);
        seeds.emplace_back(name, bytes);
        seeds.emplace_back(name + "-cut", xmb::truncated(bytes, bytes.size() - 20));
    }
    xmb::Module longPatternHeader = rich();
    longPatternHeader.patterns[0].headerLengthField = 40;
    seeds.emplace_back("long-pattern-header", xmb::build(longPatternHeader));
    xmb::Module missing = xmb::smallModule();
    missing.orders = {0, 5, 2};
    seeds.emplace_back("missing-patterns", xmb::build(missing));

    for (const auto& [name, bytes] : seeds)
        if (!xmb::writeFile(std::string(argv[1]) + "/" + name + ".xm", bytes)) {
            std::fprintf(stderr, "make_seeds: cannot write %s\n", name.c_str());
            return 1;
        }
    return 0;
}
