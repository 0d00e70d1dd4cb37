// Read cursor over the module embedded in the program ("XMFILE" of type "XM"),
// or over any read-only block of bytes that outlives its use.
#pragma once
#include <cstdint>

namespace xm {

struct MemoryResourceFile {
    int32_t size;          // bytes
    int32_t position;      // 0..size
    const uint8_t* data;   // belongs to the executable image; never freed
};

// Installed as the five stream functions; the handle is a MemoryResourceFile.
void* openResourceFile(const char* name);  // name is not consulted
void closeResourceFile(void* file);
int32_t readResourceFile(void* buffer, int32_t length, void* file);
void seekResourceFile(void* file, int32_t offset, int32_t mode);
int32_t tellResourceFile(void* file);

void installResourceStreams();

}  // namespace xm
