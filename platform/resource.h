// Lookup of a named, typed block of bytes embedded in the running program:
// the module (resource "XMFILE" of type "XM") and, where the program carries
// one, its window title (resource "TITLE" of type "TEXT", the text without a
// terminating NUL).
#pragma once
#include <cstdint>

namespace platform {

// True and the block's bytes and size when the program embeds it; the bytes
// stay valid for the life of the process.
bool findEmbeddedResource(const char* name, const char* type, const uint8_t** data,
                          int32_t* size);

}  // namespace platform
