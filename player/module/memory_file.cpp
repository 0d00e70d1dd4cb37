/*
 * Stream functions over a MemoryResourceFile opened elsewhere: read copies from the borrowed block
 * and moves the cursor, seek leaves the new position to seekTarget, and close frees only the
 * handle, never the data.
 */
#include "player/module/memory_file.h"

#include <cstdlib>
#include <cstring>

#include "player/module/stream.h"

namespace xm::engine {

void closeResourceFile(void* file) { std::free(file); }

int32_t readResourceFile(void* buffer, int32_t length, void* handle) {
    auto* file = static_cast<MemoryResourceFile*>(handle);
    if (!file || !buffer || length <= 0) return 0;
    // 64-bit sum: a huge length must not wrap around and pass the check.
    if (int64_t(file->position) + length >= file->size) length = file->size - file->position;
    if (length <= 0) return 0;
    std::memcpy(buffer, file->data + file->position, size_t(length));
    file->position += length;
    return length;
}

void seekResourceFile(void* handle, int32_t offset, int32_t mode) {
    auto* file = static_cast<MemoryResourceFile*>(handle);
    if (!file) return;
    seekTarget(file->position, file->size, offset, mode, &file->position);
}

int32_t tellResourceFile(void* handle) {
    auto* file = static_cast<MemoryResourceFile*>(handle);
    return file ? file->position : 0;
}

}  // namespace xm::engine
