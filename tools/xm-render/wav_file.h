// Canonical RIFF WAVE output: 44-byte header, 2 channels, 16-bit PCM or 32-bit
// IEEE float (format 3, with no extension, as most readers take it).
#pragma once
#include <cstdint>
#include <cstdio>

namespace render {

struct WavFormat {
    uint32_t rate;  // frames per second
    bool isFloat;   // 32-bit float samples instead of 16-bit integers
};

inline uint32_t frameBytes(const WavFormat& format) { return format.isFloat ? 8 : 4; }
// The RIFF size field's limit.
inline uint32_t maxWavFrames(const WavFormat& format) { return (0xFFFFFFFFu - 36) / frameBytes(format); }

bool writeWavHeader(std::FILE* file, const WavFormat& format, uint32_t frames);
// frames stereo frames, left sample first, little-endian.
bool writeWavFrames(std::FILE* file, const int16_t* samples, int32_t frames);
bool writeWavFrames(std::FILE* file, const float* samples, int32_t frames);

}  // namespace render
