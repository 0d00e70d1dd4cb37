#include "wav_file.h"

#include <bit>
#include <cstring>

#include "xmplayer/xmplayer.h"

namespace render {

namespace {

void put16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t* at, uint32_t value) {
    put16(at, uint16_t(value));
    put16(at + 2, uint16_t(value >> 16));
}

}  // namespace

bool writeWavHeader(std::FILE* file, uint32_t frames) {
    const uint32_t dataBytes = frames * 4;
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1);  // PCM
    put16(header + 22, 2);
    put32(header + 24, uint32_t(xm::mixRate));
    put32(header + 28, uint32_t(xm::mixRate) * 4);
    put16(header + 32, 4);
    put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataBytes);
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

bool writeWavFrames(std::FILE* file, const int16_t* samples, int32_t frames) {
    if constexpr (std::endian::native == std::endian::little)
        return std::fwrite(samples, 4, size_t(frames), file) == size_t(frames);
    uint8_t bytes[4096];
    const int32_t count = frames * 2;
    int32_t i = 0;
    while (i < count) {
        int32_t n = 0;
        for (; n < int32_t(sizeof bytes / 2) && i < count; n++, i++)
            put16(bytes + n * 2, uint16_t(samples[i]));
        if (std::fwrite(bytes, 2, size_t(n), file) != size_t(n)) return false;
    }
    return true;
}

}  // namespace render
