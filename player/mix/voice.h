// Mixer voices: 64 of them in a player, channel i owns voices i and i + 32.
#pragma once
#include <cstdint>

#include "player/module/song.h"

namespace xm::engine {

constexpr int kVoiceCount = 64;

struct Voice {
    int32_t index;          // own slot number 0..63
    int32_t volume;         // 0..255 gain scale
    int32_t pan;            // 0..255
    int32_t startOffset;    // frame the next trigger starts at
    const Sample* sample;   // null = idle
    int32_t leftVolume;     // target gain 0..255 of the first sample of a frame
    int32_t rightVolume;    // target gain 0..255 of the second sample
    int32_t position;       // whole frames
    uint32_t positionFrac;  // 2^-32 frames
    uint32_t stepFrac;      // 2^-32 frames per output frame
    uint32_t step;          // whole frames per output frame
    int32_t direction;      // 1 forward, anything else backward
    int32_t rampTargetLeft;
    int32_t rampTargetRight;
    int32_t rampLeft;       // gain x 256
    int32_t rampRight;      // gain x 256
    float rampStepLeft;     // multiplier change per frame
    float rampStepRight;
    int32_t rampRemaining;  // frames; 0 = no ramp
};

}  // namespace xm::engine
