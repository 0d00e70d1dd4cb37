// The song streams over the module embedded in the program itself (resource
// "XMFILE" of type "XM"), as both programs load it.
#pragma once

namespace xm::engine {

// Opens a MemoryResourceFile (player/module/memory_file.h) over the embedded
// module; the name is not consulted.
void* openResourceFile(const char* name);

void installResourceStreams();

}  // namespace xm::engine
