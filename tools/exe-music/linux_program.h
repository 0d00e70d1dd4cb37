// A Linux program from a stub: the stub's bytes with the title and the packed
// module appended, and the trailer the program finds them by
// (platform/sdl/attachment.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace exe_music {

// packed is the module as xm::pack::pack made it (empty: no module) and
// moduleSize its unpacked size. The title is one line of 1 to 255 bytes.
std::vector<uint8_t> linuxProgram(const std::vector<uint8_t>& stub, const std::string& title,
                                  const std::vector<uint8_t>& packed, uint32_t moduleSize);

// What a title must be, the same for every program and the page: one line of
// 1 to 255 bytes without control characters. Empty when it is; else why not.
std::string titleProblem(const std::string& title);

}  // namespace exe_music
