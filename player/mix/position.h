// Play positions of the mixer: signed 32.32 frame positions, advanced by an
// unsigned 32.32 step after the lowest fraction bit is dropped.
#pragma once
#include <cstdint>

namespace xm::engine {

// One frame's advance: the lowest fraction bit is dropped, then the step is
// added (or subtracted going backward). Arithmetic is modulo 2^64, so that the
// carry between the whole and the fraction half is plain wrap-around.
template <bool Backward>
inline int64_t advancePosition(int64_t pos, uint64_t step) {
    uint64_t p = static_cast<uint64_t>(pos) & ~uint64_t{1};
    return static_cast<int64_t>(Backward ? p - step : p + step);
}

// The advance of n frames in one go. After the first frame the lowest bit is
// the step's own (an even position plus the step), so every later frame drops
// it again: forward that is n x (step with its lowest bit cleared) plus that
// bit, backward n x (step rounded up to even) less it. Equal, modulo 2^64, to
// n calls of advancePosition.
template <bool Backward>
inline int64_t advancePositionBy(int64_t pos, uint64_t step, uint64_t n) {
    if (n == 0) return pos;
    const uint64_t p = static_cast<uint64_t>(pos) & ~uint64_t{1};
    const uint64_t odd = step & 1;
    return static_cast<int64_t>(Backward ? p - n * (step + odd) + odd : p + n * (step - odd) + odd);
}

}  // namespace xm::engine
