// The arithmetic of slides: volume slides bounded on one side, and period and
// pan slides held only at the int32 limits.
#pragma once
#include <cstdint>

namespace xm::engine {

// value + amount, held at the int32 limits. Period and pan slides have no
// bound of their own (hours of portamento down keep adding); the limits lie
// far beyond any period or pan that still changes what is heard.
int32_t saturatingAdd(int32_t value, int32_t amount);
// Volume slides, each bounded on its own side only: a sample volume above 64
// (the file may hold one) slides down from where it is.
int32_t slideVolumeDown(int32_t volume, int32_t amount);
int32_t slideVolumeUp(int32_t volume, int32_t amount);
// The slide a memory byte asks for (H, P): up by its high nibble to at most
// ceiling, else down by its low nibble to at least 0; each bound on its own side.
int32_t slideByNibbles(int32_t value, uint8_t memory, int32_t ceiling);

}  // namespace xm::engine
