// Packing for the tools (exe-music, the tests): the counterpart of xm_unpack.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace xm::pack {

// The packed stream of data (LZMA properties, then LZMA data without an end
// mark), as small as the encoder's strongest settings make it: a few literal
// and position settings are tried, the smallest kept. Empty when the encoder
// fails (out of memory).
std::vector<uint8_t> pack(const uint8_t* data, size_t size);

// The same for x86 code and its data, as the Windows programs' images are
// (tools/exe-music/windows_image.cpp), with the settings that suit them.
std::vector<uint8_t> packCode(const uint8_t* data, size_t size);

}  // namespace xm::pack
