#include "player/periods.h"

#include <cmath>

namespace xm {

namespace {

// Frequencies are 32-bit; a linear-table period far below the table's range
// (runs of fine portamento up have no lower limit) is held at the largest one.
constexpr double kHighestFrequency = 2147483647.0;

// Period of the note k semitones below the Amiga table's top: 13.375 * 2^(k/12),
// with 1/12 held in single precision as the table was made with it.
int32_t amigaTablePeriod(int32_t k) {
    const float kTwelfth = 1.0f / 12.0f;
    return static_cast<int32_t>(13.375 * std::pow(2.0, k * static_cast<double>(kTwelfth)));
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

int32_t slidePeriodUpFt2(int32_t period, int32_t amount) {
    const int16_t next = static_cast<int16_t>(period - amount);
    return next < 1 ? 1 : next;
}

int32_t slidePeriodDownFt2(int32_t period, int32_t amount) {
    const uint16_t next = static_cast<uint16_t>(period + amount);
    // Deliberately the signed test FT2 makes: from 32768 on the bound no longer holds.
    return static_cast<int16_t>(next) >= 32000 ? 31999 : next;
}

}  // namespace xm
