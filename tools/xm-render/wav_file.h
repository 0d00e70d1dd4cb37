// Canonical RIFF WAVE output: 44-byte header, PCM, 2 channels, 16-bit at the
// engine's mixRate.
#pragma once
#include <cstdint>
#include <cstdio>

namespace render {

constexpr uint32_t kMaxWavFrames = (0xFFFFFFFFu - 36) / 4;  // the RIFF size field's limit

bool writeWavHeader(std::FILE* file, uint32_t frames);
// frames stereo frames, left sample first, as little-endian 16-bit.
bool writeWavFrames(std::FILE* file, const int16_t* samples, int32_t frames);

}  // namespace render
