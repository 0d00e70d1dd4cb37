// Veltrane: the module both programs embed, composed here note by note.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/builder/xm_builder.h"

namespace songgen {

// The complete module: patterns, order list and synthesised instruments.
// Deterministic: every call gives the same description.
xmb::Module composeVeltrane();

// The module's bytes, exactly as assets/veltrane.xm holds them.
std::vector<uint8_t> veltraneBytes();

}  // namespace songgen
