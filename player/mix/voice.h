// Mixer voices: 64 of them, channel i owns voices i and i + 32.
#pragma once
#include <cstdint>

#include "player/module/song.h"

namespace xm {

// mixRate, the output frames per second, is public (xmplayer/xmplayer.h).
constexpr int kVoiceCount = 64;

struct Voice {
    int32_t index;          // own slot number 0..63
    int32_t volume;         // 0..255 gain scale
    int32_t pan;            // 0..255
    int32_t startOffset;    // frame the next trigger starts at
    Sample* sample;         // null = idle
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

extern Voice voices[kVoiceCount];
extern int32_t rampLength;         // frames: mixRate * 128 / 44100
extern float inverseRampLength;

// Clears the pool: index = slot, step 1.0, everything else 0.
void resetVoices();
// Sets rampLength and inverseRampLength from mixRate.
void computeRampLength();

// Adds every voice into frames stereo float frames at out.
void mixVoices(float* out, int32_t frames);

}  // namespace xm
