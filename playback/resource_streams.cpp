#include "playback/resource_streams.h"

#include <cstdlib>

#include "platform/resource.h"
#include "player/module/memory_file.h"
#include "player/module/stream.h"

namespace xm::engine {

void* openResourceFile(const char* /*name*/) {
    auto* file = static_cast<MemoryResourceFile*>(std::calloc(1, sizeof(MemoryResourceFile)));
    if (!file) return nullptr;
    // A missing resource is not an error here: the empty file fails the
    // signature check of the parser.
    const uint8_t* data = nullptr;
    int32_t size = 0;
    if (platform::findEmbeddedResource("XMFILE", "XM", &data, &size) && data && size > 0) {
        file->data = data;
        file->size = size;
    }
    return file;
}

void installResourceStreams() {
    setStreamCallbacks(openResourceFile, closeResourceFile, readResourceFile, seekResourceFile,
                       tellResourceFile);
}

}  // namespace xm::engine
