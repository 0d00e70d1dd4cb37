// Read cursor over a read-only block of bytes that outlives its use: the
// module embedded in the program (playback/resource_streams.h opens it) or
// the bytes given to loadSongFromMemory.
#pragma once
#include <cstdint>

namespace xm {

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

// Installs the stream functions over the block of size bytes at data, which
// every open reads from the start (the name is not consulted) until the next
// call; a null block opens as an empty file.
void installMemoryStreams(const uint8_t* data, int32_t size);

}  // namespace xm
