// Writes the seed modules of the fuzz targets into the directory named on the
// command line: small builder-made modules that reach every part of the parser
// (packed and plain patterns, envelopes, 8- and 16-bit samples with each loop
// type, ModPlug-packed samples, short headers, long pattern headers, empty
// instruments, the 1.02 and 1.03 layouts, cut-off files) and, for the render
// target, every effect and volume-column command on sounding notes.
#include <cstdio>
#include <string>
#include <vector>

#include "player/rules/effects.h"
#include "tests/builder/xm_builder.h"

namespace {

// Builds the seed that touches most of the loader: three channels, a packed and a plain pattern, a
// ping-pong 16-bit and a forward 8-bit sample, both envelopes, an instrument with no samples and
// one with a packed sample.
xmb::Module rich() {
    xmb::Module m;
    m.channels = 3;
    // Order 0 appears twice and the restart points at position 1, so the list repeats a pattern
    // and restarts mid-list.
    m.orders = {0, 1, 0, 3};
    m.restart = 1;
    xmb::addPattern(m, 6);
    xmb::addPattern(m, 3);
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, 0x40, 0x0f, 3));
    xmb::setCell(m, 0, 5, 2, xmb::note(xmb::kKeyOff));
    xmb::setCell(m, 1, 2, 1, xmb::note(60, 2, 0x10, 0x0e, 0x61));
    // Pattern 1 is written unpacked, so the seed carries both pattern layouts side by side.
    m.patterns[1].packed = false;
    std::vector<int16_t> wave;
    // 24 frames rising by 1300 from -15000 to 14900, all within int16 range.
    for (int i = 0; i < 24; ++i) wave.push_back(int16_t(i * 1300 - 15000));
    xmb::Sample a = xmb::sample16(wave);
    a.loop = xmb::LOOP_PINGPONG;
    // The loop covers frames 8 to 19, ending four frames before the sample's end.
    a.loopStart = 8;
    a.loopLength = 12;
    xmb::Sample b = xmb::sample8({1, 2, 3, 4, 5, 6, 7, 8});
    b.loop = xmb::LOOP_FORWARD;
    // Frames 2 to 7: this loop ends exactly at the last frame of the 8-frame sample.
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
    // Note 60 plays the instrument's second sample, the 8-bit one.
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

// Every effect and every volume-column command with a few parameters, one
// per row over four patterns, and an order list with a jump, a break and a
// pattern loop: the sequencer's ground for the render target. Rows carry
// notes too, so that the effects act on sounding voices.
xmb::Module everyEffect(bool linear) {
    using namespace xm::engine;
    xmb::Module m;
    m.channels = 4;
    m.linear = linear;
    m.orders = {0, 1, 2, 3, 1};
    m.restart = 2;
    for (int p = 0; p < 4; ++p) xmb::addPattern(m, 32);
    const uint8_t effects[] = {
        EFFECT_ARPEGGIO, EFFECT_PORTAMENTO_UP, EFFECT_PORTAMENTO_DOWN, EFFECT_TONE_PORTAMENTO,
        EFFECT_VIBRATO, EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE, EFFECT_VIBRATO_VOLUME_SLIDE,
        EFFECT_TREMOLO, EFFECT_SET_PANNING, EFFECT_SAMPLE_OFFSET, EFFECT_VOLUME_SLIDE,
        EFFECT_SET_VOLUME, EFFECT_SET_GLOBAL_VOLUME, EFFECT_GLOBAL_VOLUME_SLIDE, EFFECT_KEY_OFF,
        EFFECT_ENVELOPE_POSITION, EFFECT_PANNING_SLIDE, EFFECT_MULTI_RETRIGGER, EFFECT_TREMOR,
        EFFECT_EXTRA_FINE_PORTAMENTO, EFFECT_SPEED_OR_TEMPO};
    const uint8_t params[] = {0x00, 0x01, 0x37, 0xF0, 0xFF};
    int cell = 0;
    // 21 effects times 5 parameters gives 105 cells, one per step. Step at goes to pattern at / 32
    // % 4, row at % 32, channel at % 3. For example, at = 40 lands in pattern 1, row 8, channel 1,
    // with note 65 and instrument 1. Channel 3 stays free for the lines below.
    for (uint8_t e : effects)
        for (uint8_t p : params) {
            const int at = cell++;
            const uint8_t param = e == EFFECT_SPEED_OR_TEMPO && p == 0 ? 3 : p;  // F00 would halt
            xmb::setCell(m, at / 32 % 4, at % 32, at % 3,
                         xmb::note(uint8_t(25 + at % 60), uint8_t(1 + at % 2), 0, e, param));
        }
    // Each extended sub-command sits in pattern 3, channel 3, at the row equal to its own number,
    // with parameter 3. The pattern loop is left out here because rows 8 and 12 of pattern 1 set
    // it up on purpose.
    for (uint8_t sub = EXTENDED_FINE_PORTAMENTO_UP; sub <= EXTENDED_PATTERN_DELAY; ++sub)
        if (sub != EXTENDED_PATTERN_LOOP)
            xmb::setCell(m, 3, sub, 3, xmb::note(60, 2, 0, EFFECT_EXTENDED, uint8_t(sub << 4 | 3)));
    // Volume column: volumes, slides, fine slides, vibrato, panning, tone portamento.
    for (int v = 0; v < 12; ++v)
        xmb::setCell(m, 2, 16 + v, 3, xmb::note(uint8_t(40 + v), 1, uint8_t(0x10 + v * 0x14)));
    xmb::setCell(m, 1, 4, 2, xmb::note(xmb::kKeyOff));
    // A loop start at row 8 and a loop end at row 12 with count 2 replay rows 8 to 12 of pattern
    // 1.
    xmb::setCell(m, 1, 8, 2, xmb::effect(EFFECT_EXTENDED, EXTENDED_PATTERN_LOOP << 4));
    xmb::setCell(m, 1, 12, 2, xmb::effect(EFFECT_EXTENDED, EXTENDED_PATTERN_LOOP << 4 | 2));
    // Jumps to order position 4, the last entry, which plays pattern 1 again.
    xmb::setCell(m, 2, 30, 2, xmb::effect(EFFECT_POSITION_JUMP, 4));
    xmb::setCell(m, 3, 20, 2, xmb::effect(EFFECT_PATTERN_BREAK, 0x16));
    std::vector<int16_t> wave;
    // A sawtooth of period 16 running from -24000 up to 21000.
    for (int i = 0; i < 64; ++i) wave.push_back(int16_t((i % 16 - 8) * 3000));
    xmb::Sample looped = xmb::sample16(wave);
    looped.loop = xmb::LOOP_PINGPONG;
    looped.loopStart = 16;
    // The loop covers frames 16 to 55 of the 64.
    looped.loopLength = 40;
    xmb::Sample oneShot = xmb::sample8({100, -100, 50, -50, 25, -25});
    xmb::addInstrument(m, {looped, oneShot});
    xmb::Instrument& ins = m.instruments[0];
    ins.volumeEnvelope.points = {{0, 64}, {3, 10}, {6, 50}, {20, 0}};
    ins.volumeEnvelope.flags = 7;
    ins.volumeEnvelope.sustain = 2;
    ins.volumeEnvelope.loopStart = 1;
    ins.volumeEnvelope.loopEnd = 2;
    ins.panEnvelope.points = {{0, 0}, {5, 64}, {9, 32}};
    ins.panEnvelope.flags = 5;
    ins.panEnvelope.loopEnd = 2;
    ins.noteSampleMap.fill(0);
    // Notes 48 to 95 play the one-shot sample; every other note plays the looped one.
    for (int n = 48; n < 96; ++n) ins.noteSampleMap[n] = 1;
    ins.vibratoType = 1;
    ins.vibratoSweep = 10;
    ins.vibratoDepth = 8;
    ins.vibratoRate = 20;
    ins.fadeout = 2000;
    xmb::Sample tone = xmb::sample8({0, 40, 80, 40, 0, -40, -80, -40});
    tone.loop = xmb::LOOP_FORWARD;
    // An 8-frame loop over the whole sample, so the tone keeps sounding.
    tone.loopLength = 8;
    tone.relativeNote = -12;
    tone.finetune = -50;
    xmb::addInstrument(m, tone);
    return m;
}

}  // namespace

// Builds every seed in memory first, then writes each as <directory>/<name>.xm; returns 2 on bad
// arguments and 1 on the first failed write.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <directory>\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    seeds.emplace_back("small", xmb::build(xmb::smallModule()));
    seeds.emplace_back("rich", xmb::build(rich()));
    xmb::Module shortHeader = rich();
    // With four orders the header claims 24 bytes, far shorter than the usual header.
    shortHeader.headerSize = uint32_t(20 + shortHeader.orders.size());
    seeds.emplace_back("short-header", xmb::build(shortHeader));
    xmb::Module wide = xmb::smallModule();
    wide.channels = 32;
    // 128 cells hold 4 rows of 32 channels, so row 3, channel 31 below is the last cell.
    wide.patterns[0].cells.resize(4 * 32);
    xmb::setCell(wide, 0, 3, 31, xmb::note(96, 1, 0x50, 0x0c, 0x40));
    seeds.emplace_back("32-channels", xmb::build(wide));
    std::vector<uint8_t> richBytes = xmb::build(rich());
    // Drops the last 20 bytes, cutting into the final sample's data.
    seeds.emplace_back("cut", xmb::truncated(richBytes, richBytes.size() - 20));
    // Each older layout gets a whole file and a copy cut 20 bytes short.
    for (uint16_t version : {xmb::kVersion102, xmb::kVersion103}) {
        xmb::Module old = rich();
        old.version = version;
        const std::string name = version == xmb::kVersion102 ? "v102" : "v103";
        std::vector<uint8_t> bytes = xmb::build(old);
        seeds.emplace_back(name, bytes);
        seeds.emplace_back(name + "-cut", xmb::truncated(bytes, bytes.size() - 20));
    }
    xmb::Module longPatternHeader = rich();
    // The first pattern's header announces 40 bytes, so the loader must skip past fields it does
    // not read.
    longPatternHeader.patterns[0].headerLengthField = 40;
    seeds.emplace_back("long-pattern-header", xmb::build(longPatternHeader));
    xmb::Module missing = xmb::smallModule();
    missing.orders = {0, 5, 2};
    seeds.emplace_back("missing-patterns", xmb::build(missing));
    // The same effects under the linear and the Amiga frequency tables.
    seeds.emplace_back("every-effect-linear", xmb::build(everyEffect(true)));
    seeds.emplace_back("every-effect-amiga", xmb::build(everyEffect(false)));

    for (const auto& [name, bytes] : seeds)
        if (!xmb::writeFile(std::string(argv[1]) + "/" + name + ".xm", bytes)) {
            std::fprintf(stderr, "make_seeds: cannot write %s\n", name.c_str());
            return 1;
        }
    return 0;
}
