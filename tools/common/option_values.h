// The values of the options the tools share (--seconds, --start), read alike
// by each of them.
#pragma once
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "xmplayer/xmplayer.h"

namespace tools {

// A whole number in decimal digits alone (no sign, no space).
inline bool parseCount(const char* text, uint64_t* value) {
    if (!*text || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno || *end) return false;
    *value = parsed;
    return true;
}

// A length in seconds ("2.5") as the nearest whole number of frames; false
// unless the whole text is a finite number of 0 or more. Each tool checks
// the result against its own longest length.
inline bool parseSecondsAsFrames(const char* text, double* frames, int32_t rate = 44100) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (!*text || errno || *end || !std::isfinite(seconds) || seconds < 0) return false;
    *frames = std::round(seconds * rate);
    return true;
}

// An order position, 0 to 255.
inline bool parseOrderPosition(const char* text, int32_t* order) {
    uint64_t value = 0;
    if (!parseCount(text, &value) || value > 255) return false;
    *order = int32_t(value);
    return true;
}

}  // namespace tools
