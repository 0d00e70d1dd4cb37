// Test backend of the resource lookup: the test says which bytes are embedded.
#pragma once
#include <cstdint>

namespace platform {

// A null data pointer removes the resource.
void setTestResource(const uint8_t* data, int32_t size);

}  // namespace platform
