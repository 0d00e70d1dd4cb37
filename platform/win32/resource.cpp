// Embedded resources of the running executable: FindResourceA, LoadResource,
// LockResource, SizeofResource on the program's own module.
#include "platform/resource.h"

#include <windows.h>

namespace platform {

bool findEmbeddedResource(const char* name, const char* type, const uint8_t** data,
                          int32_t* size) {
    HRSRC info = FindResourceA(nullptr, name, type);
    if (!info) return false;
    HGLOBAL loaded = LoadResource(nullptr, info);
    if (!loaded) return false;
    // The bytes belong to the image: nothing here is ever released.
    *data = static_cast<const uint8_t*>(LockResource(loaded));
    *size = static_cast<int32_t>(SizeofResource(nullptr, info));
    return *data != nullptr;
}

}  // namespace platform
