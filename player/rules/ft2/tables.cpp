#include "player/rules/ft2/tables.h"

#include <cmath>
#include <cstdlib>

namespace xm::engine::ft2 {

namespace {

constexpr uint8_t kArpeggio[16] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};

constexpr uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                               224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                               212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// FT2's Amiga periods. The anchors are the octave-1 periods of ProTracker's
// finetunes -8..-1 and 0, eight to a semitone, from the B below C-1 up to A#1;
// entry 8 is C (856). Scaled by 32 they are the table's top octave.
constexpr uint16_t kAmigaAnchors[96] = {
    907, 900, 894, 887, 881, 875, 868, 862,  // B, one below C
    856, 850, 844, 838, 832, 826, 820, 814,  // C
    808, 802, 796, 791, 785, 779, 774, 768,  // C#
    762, 757, 752, 746, 741, 736, 730, 725,  // D
    720, 715, 709, 704, 699, 694, 689, 684,  // D#
    678, 675, 670, 665, 660, 655, 651, 646,  // E
    640, 636, 632, 628, 623, 619, 614, 610,  // F
    604, 601, 597, 592, 588, 584, 580, 575,  // F#
    570, 567, 563, 559, 555, 551, 547, 543,  // G
    538, 535, 532, 528, 524, 520, 516, 513,  // G#
    508, 505, 502, 498, 494, 491, 487, 484,  // A
    480, 477, 474, 470, 467, 463, 460, 457,  // A#
};
// FT2's table code runs its last octave past the anchors and leaves these in
// even entries 1920..1934.
constexpr uint8_t kAmigaTail[8] = {16, 0, 32, 16, 0, 32, 16, 0};

// Even entry 2j: the anchor, times 32, halved once per octave (96 anchors)
// and rounded to nearest with ties down.
int32_t amigaEvenPeriod(int32_t j) {
    if (j >= 960) return kAmigaTail[j - 960];
    const int32_t octave = j / 96;
    const int32_t top = 32 * kAmigaAnchors[j % 96];
    if (octave == 0) return top;
    return (top + (1 << (octave - 1)) - 1) >> octave;
}

// Entry i of FT2's Amiga table; odd entries lie half-way (rounded down)
// between their neighbours, and the last is 0.
int32_t amigaPeriod(int32_t index) {
    if (index % 2 == 0) return amigaEvenPeriod(index / 2);
    if (index == kNoteTableSize - 1) return 0;
    return (amigaEvenPeriod(index / 2) + amigaEvenPeriod(index / 2 + 1)) / 2;
}

// FT2 steps its voices in 16.16 fixed point per frame at 44000 Hz: an Amiga
// period gives floor(kAmigaStepDividend / period), round(65536 x 1712 x 8363
// / 44000), and that step sets the pitch heard.
constexpr uint32_t kAmigaStepDividend = 21325200;
constexpr double kFt2MixRate = 44000.0;

// Entry 1551, about C-8 less 1/16 semitone, caps the arpeggio's notes: the
// rounding only ever looks at eight octaves.
constexpr int32_t kArpeggioCapIndex = 1551;
constexpr int32_t kArpeggioCapFrom = 1550;
constexpr int32_t kRoundingHighestNote = 96;

}  // namespace

int32_t tablePeriod(bool linear, int32_t index) {
    if (index < 0) index = 0;
    if (index >= kNoteTableSize) index = kNoteTableSize - 1;
    if (linear) return 4 * (kNoteTableSize - index);
    return amigaPeriod(index);
}

int32_t notePeriod(bool linear, int32_t realNote, int32_t finetune) {
    return tablePeriod(linear, 16 * realNote + finetuneStep(finetune));
}

int32_t roundedPeriod(bool linear, int32_t period, int32_t semitones, int32_t finetune) {
    const int32_t f = finetuneStep(finetune);
    // The highest note whose lower half-way point still lies above the period.
    int32_t note = 1;
    for (int32_t m = kRoundingHighestNote; m >= 1; --m) {
        if (period < tablePeriod(linear, 16 * m + f - 8)) {
            note = m;
            break;
        }
    }
    int32_t index = 16 * (note + semitones) + f;
    if (index >= kArpeggioCapFrom) index = kArpeggioCapIndex;
    return tablePeriod(linear, index);
}

double frequency(bool linear, uint16_t period) {
    if (period == 0) return 0.0;
    if (!linear) return (kAmigaStepDividend / period) * kFt2MixRate / 65536.0;
    // FT2 splits the period into an octave shift and a step within the octave;
    // periods beyond the table make the shift wrap, as its 32-bit shift does.
    const uint32_t v = static_cast<uint16_t>(9216 - period);
    const int32_t octave = static_cast<int32_t>(v / 768);
    const int32_t within = static_cast<int32_t>(v % 768);
    const int32_t shift = (14 - octave) & 31;
    return 8363.0 * std::exp2(8.0 + within / 768.0 - shift);
}

int32_t arpeggioStep(int32_t counter) {
    const int32_t index = counter & 31;
    if (index < 16) return kArpeggio[index];
    return kSine[index - 16] == 0 ? 0 : 2;
}

int32_t vibratoSine(int32_t index) { return kSine[index & 31]; }

int32_t panLaw(int32_t n) {
    if (n <= 0) return 0;
    if (n >= 256) return 65536;
    return static_cast<int32_t>(std::lround(65536.0 * std::sqrt(n / 256.0)));
}

int32_t finalVolume(int32_t globalVolume, int32_t volume, int32_t fadeLevel, int32_t envelope) {
    if (envelope < 0) return (globalVolume * ((volume * 16 * fadeLevel) >> 16)) >> 7;
    return (globalVolume * ((envelope * volume * fadeLevel) >> 18)) >> 7;
}

int32_t finalPan(int32_t pan, int32_t envelope) {
    const int32_t room = (128 - std::abs(pan - 128)) * 8;
    // The swing is read back as a signed byte, as FT2 stores it.
    const int32_t swing = static_cast<int8_t>(static_cast<uint8_t>(((envelope - 32 * 256) * room) >> 16));
    return (pan + swing) & 255;
}

int32_t autoVibratoWave(uint8_t type, uint8_t position) {
    switch (type) {
        case 1: return position > 127 ? 64 : -64;
        case 2: return (((position >> 1) + 64) & 127) - 64;
        case 3: return ((64 - (position >> 1)) & 127) - 64;
        default:
            return static_cast<int32_t>(std::lround(-64.0 * std::sin(2.0 * 3.14159265358979323846 * position / 256.0)));
    }
}

}  // namespace xm::engine::ft2
