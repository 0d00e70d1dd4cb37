#include "player/rules/periods.h"

#include <cmath>

namespace xm::engine {

namespace {

// Frequencies are 32-bit; a linear-table period far below the table's range
// (runs of fine portamento up have no lower limit) is held at the largest one.
constexpr double kHighestFrequency = 2147483647.0;

// Period of the note k semitones below the Amiga table's top: 13.375 * 2^(k/12),
// with 1/12 held in single precision as the table was made with it, truncated.
// Written out for k = -44 ... 132 (below -44 it is 0; 132 is note 0): a power function would
// be the largest piece of maths library in the programs.
constexpr int32_t kFirstTableK = -44;
constexpr uint16_t kAmigaTable[] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5,
    6, 6, 7, 7, 7, 8, 8, 9, 10, 10, 11, 11, 12, 13, 14, 15, 15, 16, 17, 18, 20, 21, 22, 23, 25,
    26, 28, 30, 31, 33, 35, 37, 40, 42, 44, 47, 50, 53, 56, 60, 63, 67, 71, 75, 80, 84, 89, 95,
    100, 107, 113, 120, 127, 134, 142, 151, 160, 169, 179, 190, 201, 214, 226, 240, 254, 269,
    285, 302, 320, 339, 359, 381, 403, 428, 453, 480, 508, 539, 571, 605, 641, 679, 719, 762,
    807, 856, 906, 960, 1017, 1078, 1142, 1210, 1282, 1358, 1439, 1525, 1615, 1712, 1813, 1921,
    2035, 2156, 2285, 2421, 2565, 2717, 2879, 3050, 3231, 3424, 3627, 3843, 4071, 4313, 4570,
    4842, 5130, 5435, 5758, 6100, 6463, 6848, 7255, 7686, 8143, 8627, 9140, 9684, 10260, 10870,
    11516, 12201, 12927, 13696, 14510, 15373, 16287, 17255, 18281, 19369, 20520, 21741, 23033,
    24403, 25854, 27392,
};
static_assert(sizeof kAmigaTable / sizeof kAmigaTable[0] == 132 - kFirstTableK + 1);

int32_t amigaTablePeriod(int32_t k) {
    if (k < kFirstTableK) return 0;
    return kAmigaTable[k - kFirstTableK];
}

}  // namespace

int32_t amigaPeriod(int32_t note, int32_t finetune) {
    // Notes below 0 never reach here from a cell; treat them as note 0 so the
    // power of two stays inside the table's range.
    if (note < 0) note = 0;
    const int64_t base = amigaTablePeriod(132 - note);
    if (finetune >= 0 || note == 0) {
        // Note 0 has no lower neighbour: a negative finetune stretches the
        // distance to the next higher note instead.
        const int64_t higher = amigaTablePeriod(131 - note);
        return static_cast<int32_t>(base - (base - higher) * finetune / 128);
    }
    const int64_t lower = amigaTablePeriod(133 - note);
    return static_cast<int32_t>(base + (lower - base) * -static_cast<int64_t>(finetune) / 128);
}

int32_t periodOfNote(const Song* song, int32_t note, int32_t finetune) {
    if (song != nullptr && (song->flags & SONG_LINEAR_FREQUENCIES)) {
        return 7680 - 64 * note - finetune / 2;
    }
    return amigaPeriod(note, finetune);
}

int64_t frequency(const Channel& c, const Song& song) {
    if (song.flags & SONG_LINEAR_FREQUENCIES) {
        double exponent = static_cast<double>(4608 - int64_t{c.period} + c.periodDelta) *
                          static_cast<double>(1.0f / 768.0f);
        double hz = 8363.0 * std::exp2(exponent);
        if (hz > kHighestFrequency) hz = kHighestFrequency;
        return static_cast<int64_t>(hz);
    }
    return 14317056 / (int64_t{c.period} + c.periodDelta);
}

}  // namespace xm::engine
