// Rendering many modules into a folder on several threads, one player each.
#pragma once
#include <cstdint>
#include <vector>

namespace render {

struct BatchOptions {
    const char* outDir;
    int32_t jobs;        // threads; 0 for one per processor
    int32_t rate;
    bool isFloat;
    bool ft2;
    bool fixedLength;
    uint64_t frames;     // with fixedLength
    int32_t loops;       // -2: as for one module (one pass, or for ever with a fixed length)
    double seek;         // seconds
    int32_t startOrder;  // -1: none
};

// Renders each input to outDir/NAME.wav (NAME-2.wav and on for a name met
// before). One line on standard error for each that fails; the exit status:
// 0 when all were rendered, 1 when any failed.
int renderBatch(const std::vector<const char*>& inputs, const BatchOptions& options);

}  // namespace render
