// Rendering many modules into a folder on several threads, one player each.
#pragma once
#include <cstdint>
#include <vector>

#include "player_setup.h"

namespace render {

struct BatchOptions {
    const char* outDir;
    int32_t jobs;        // threads; 0 for one per processor
    bool isFloat;
    bool ft2;
    uint64_t frames;     // with setup.fixedLength
    PlayerSetup setup;   // as for one module
};

// Renders each input to outDir/NAME.wav (NAME being its file name without the
// extension; NAME-2.wav and on where two would be the same), writing exactly
// what a render of that input alone writes. One line on standard error for
// each that fails (and the load warnings of those that render); the exit
// status: 0 when all were rendered, 1 when any failed.
int renderBatch(const std::vector<const char*>& inputs, const BatchOptions& options);

}  // namespace render
