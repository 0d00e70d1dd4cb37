/*
 * Writes the stereo WAV output: one 44-byte header, then frames of 16-bit integers or 32-bit
 * floats. Every multi-byte value goes out little-endian, through byte packing on big-endian hosts.
 */
#include "wav_file.h"

#include <bit>
#include <cstring>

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

// Values of `Bytes` bytes each, little-endian whatever the host.
template <class T>
bool writeLittleEndian(std::FILE* file, const T* samples, int32_t frames) {
    // On a little-endian host the memory layout is already the file layout, so the samples are
    // written directly.
    if constexpr (std::endian::native == std::endian::little)
        return std::fwrite(samples, 2 * sizeof(T), size_t(frames), file) == size_t(frames);
    // 4096 bytes hold 2048 16-bit values or 1024 floats per chunk.
    uint8_t bytes[4096];
    // Two samples per stereo frame.
    const int32_t count = frames * 2;
    int32_t i = 0;
    while (i < count) {
        int32_t n = 0;
        for (; n < int32_t(sizeof bytes / sizeof(T)) && i < count; n++, i++) {
            if constexpr (sizeof(T) == 2) {
                put16(bytes + n * 2, uint16_t(samples[i]));
            } else {
                // bit_cast keeps the float's exact bits while packing them byte by byte.
                put32(bytes + n * 4, std::bit_cast<uint32_t>(samples[i]));
            }
        }
        if (std::fwrite(bytes, sizeof(T), size_t(n), file) != size_t(n)) return false;
    }
    return true;
}

}  // namespace

bool writeWavHeader(std::FILE* file, const WavFormat& format, uint32_t frames) {
    const uint32_t bytesPerFrame = frameBytes(format);
    // With frames at most maxWavFrames, 36 + dataBytes still fits in the 32-bit RIFF size.
    const uint32_t dataBytes = frames * bytesPerFrame;
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, format.isFloat ? 3 : 1);  // IEEE float, PCM
    put16(header + 22, 2);
    put32(header + 24, format.rate);
    // The byte rate: 44100 frames a second of 16-bit stereo gives 44100 × 4 = 176400.
    put32(header + 28, format.rate * bytesPerFrame);
    put16(header + 32, uint16_t(bytesPerFrame));
    put16(header + 34, format.isFloat ? 32 : 16);
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, dataBytes);
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

bool writeWavFrames(std::FILE* file, const int16_t* samples, int32_t frames) {
    return writeLittleEndian(file, samples, frames);
}

bool writeWavFrames(std::FILE* file, const float* samples, int32_t frames) {
    return writeLittleEndian(file, samples, frames);
}

}  // namespace render
