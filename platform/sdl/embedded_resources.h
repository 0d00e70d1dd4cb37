// The named, typed blocks of bytes linked into a program at build time. The
// build generates the table for each program; the resource lookup searches it.
#pragma once
#include <cstdint>

namespace platform {

struct EmbeddedResource {
    const char* name;
    const char* type;
    const uint8_t* data;
    int32_t size;  // bytes
};

extern const EmbeddedResource embeddedResources[];
extern const int32_t embeddedResourceCount;

}  // namespace platform
