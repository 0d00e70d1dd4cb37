// Resource lookup over the program's table of embedded blocks.
#include <cstring>

#include "platform/resource.h"
#include "platform/sdl/embedded_resources.h"

namespace platform {

bool findEmbeddedResource(const char* name, const char* type, const uint8_t** data,
                          int32_t* size) {
    if (!name || !type)
        return false;
    for (int32_t i = 0; i < embeddedResourceCount; ++i) {
        const EmbeddedResource& entry = embeddedResources[i];
        if (std::strcmp(entry.name, name) == 0 && std::strcmp(entry.type, type) == 0) {
            *data = entry.data;
            *size = entry.size;
            return true;
        }
    }
    return false;
}

}  // namespace platform
