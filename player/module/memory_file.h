// Read cursor over a read-only block of bytes that outlives its use: the
// module embedded in the program (playback/resource_streams.h opens it).
#pragma once
#include <cstdint>

namespace xm::engine {

struct MemoryResourceFile {
    int32_t size;          // bytes
    int32_t position;      // 0..size
    const uint8_t* data;   // belongs to whoever gave it; never freed here
};

// The stream functions over a MemoryResourceFile handle.
void closeResourceFile(void* file);
int32_t readResourceFile(void* buffer, int32_t length, void* file);
void seekResourceFile(void* file, int32_t offset, int32_t mode);
int32_t tellResourceFile(void* file);

}  // namespace xm::engine
