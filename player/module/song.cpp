/*
 * Defines the shared all-zero sample and instrument, and turns a stored, padded name into
 * NUL-terminated text.
 */
#include "player/module/song.h"

#include <cstring>

namespace xm::engine {

Sample emptySample{};
Instrument emptyInstrument{};

size_t storedName(const char* stored, size_t size, char* out) {
    const char* end = static_cast<const char*>(std::memchr(stored, 0, size));
    // Example: "Bass  " followed by a NUL at index 6 gives length 6, and trimming the two spaces
    // leaves 4.
    size_t length = end ? size_t(end - stored) : size;
    while (length > 0 && stored[length - 1] == ' ') length--;
    std::memcpy(out, stored, length);
    out[length] = '\0';
    return length;
}

}  // namespace xm::engine
