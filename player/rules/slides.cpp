/*
 * Clamped arithmetic for slides: an int32 add held at its limits, one-sided volume slides, and the
 * nibble-chosen slide.
 */
#include "player/rules/slides.h"

#include <limits>

#include "player/rules/effects.h"

namespace xm::engine {

int32_t saturatingAdd(int32_t value, int32_t amount) {
    // Summed in 64 bits, so INT32_MAX - 1 plus 5 returns INT32_MAX rather than overflowing.
    const int64_t sum = int64_t{value} + amount;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

int32_t slideVolumeDown(int32_t volume, int32_t amount) {
    volume -= amount;
    return volume < 0 ? 0 : volume;
}

int32_t slideVolumeUp(int32_t volume, int32_t amount) {
    volume += amount;
    return volume > 64 ? 64 : volume;
}

int32_t slideByNibbles(int32_t value, uint8_t memory, int32_t ceiling) {
    // Memory 0x32 slides up by 3; 0x00 returns the value unchanged.
    if (highNibble(memory) != 0) {
        value += highNibble(memory);
        return value > ceiling ? ceiling : value;
    }
    if (lowNibble(memory) != 0) {
        value -= lowNibble(memory);
        return value < 0 ? 0 : value;
    }
    return value;
}

}  // namespace xm::engine
