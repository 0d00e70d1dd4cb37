#include "player/rules/ft2/tables.h"

#include <cmath>
#include <cstdlib>

namespace xm::engine::ft2 {

namespace {

constexpr uint8_t kArpeggio[16] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0};

constexpr uint8_t kSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                               224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                               212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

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
    return static_cast<int32_t>(std::lround(1712.0 * 64.0 / std::exp2((368 + index) / 192.0)));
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
    if (!linear) return 8363.0 * 1712.0 / period;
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
