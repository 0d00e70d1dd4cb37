/*
 * Serves a test-supplied byte block as the one embedded resource; a lookup finds it only under the
 * name XMFILE and the type XM.
 */
#include "platform/test/test_resource.h"

#include <cstring>

#include "platform/resource.h"

namespace platform {

namespace {
const uint8_t* testData = nullptr;
int32_t testSize = 0;
}  // namespace

void setTestResource(const uint8_t* data, int32_t size) {
    testData = data;
    // Only the pointer is stored, so the caller keeps the bytes alive while lookups may run; a
    // null pointer also forces the size to 0.
    testSize = data ? size : 0;
}

bool findEmbeddedResource(const char* name, const char* type, const uint8_t** data,
                          int32_t* size) {
    if (!testData || std::strcmp(name, "XMFILE") != 0 || std::strcmp(type, "XM") != 0)
        return false;
    *data = testData;
    *size = testSize;
    return true;
}

}  // namespace platform
