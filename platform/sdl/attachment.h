// What exe-music appends to a Linux program's file, and how the program reads
// it back: the window title, the module packed (unpack/unpack.h) and, at the
// very end of the file, a trailer that says where they are.
//
//   [ELF program as linked and stripped][title][packed module][trailer]
//   trailer: title bytes, packed bytes, module bytes (each 32-bit little-
//            endian), the checksum of everything from the title to those
//            three sizes, then the 8 bytes "XMMUSIC1".
//
// The kernel maps only what the program headers name, so the bytes after the
// ELF image are never loaded; the program reads them from its own file.
// Header-only: exe-music writes with the same layout the program reads.
#pragma once
#include <cstdint>
#include <cstring>

#include "unpack/unpack.h"

namespace platform::attachment {

constexpr uint32_t kTrailerSize = 24;
constexpr char kMagic[8] = {'X', 'M', 'M', 'U', 'S', 'I', 'C', '1'};
// A window title is one line of text; X11 and Windows both take this much.
constexpr uint32_t kMaxTitle = 255;
// Bounds far beyond any module the parser loads, so that a damaged size
// never asks for gigabytes.
constexpr uint32_t kMaxModule = 64u << 20;

struct Layout {
    uint32_t titleSize;
    uint32_t packedSize;  // 0 with no module
    uint32_t moduleSize;
    uint32_t checksum;
    uint64_t payloadStart;  // offset of the title in the file
};

inline uint32_t readLittle32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void writeLittle32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The trailer's sizes, checked against the file's: false when the magic is
// not there (nothing attached, or the file is cut) or the sizes cannot be.
inline bool readTrailer(const uint8_t trailer[kTrailerSize], uint64_t fileSize, Layout* layout) {
    if (std::memcmp(trailer + 16, kMagic, sizeof kMagic) != 0) return false;
    layout->titleSize = readLittle32(trailer);
    layout->packedSize = readLittle32(trailer + 4);
    layout->moduleSize = readLittle32(trailer + 8);
    layout->checksum = readLittle32(trailer + 12);
    if (layout->titleSize == 0 || layout->titleSize > kMaxTitle || layout->moduleSize > kMaxModule)
        return false;
    // Either no module, or a stream with its header that unpacks to something.
    if ((layout->packedSize == 0) != (layout->moduleSize == 0)) return false;
    if (layout->packedSize != 0 && layout->packedSize <= XM_PACK_HEADER_SIZE) return false;
    const uint64_t payload = uint64_t(layout->titleSize) + layout->packedSize + kTrailerSize;
    if (payload > fileSize) return false;
    layout->payloadStart = fileSize - payload;
    return true;
}

// The checksum the trailer carries: of the title and packed module (payload,
// titleSize + packedSize bytes) and then of the trailer's three sizes.
inline uint32_t payloadChecksum(const uint8_t* payload, const uint8_t trailer[kTrailerSize]) {
    const uint32_t bytes = readLittle32(trailer) + readLittle32(trailer + 4);
    return xm_checksum(xm_checksum(0, payload, bytes), trailer, 12);
}

// Checks the payload against the trailer and unpacks it: the title into title
// (titleSize bytes) and the module into module (moduleSize bytes). Null when
// all is well, else why not. Any byte changed from the title to the trailer's
// sizes fails the checksum here, before the decoder sees the data.
inline const char* unpackPayload(const uint8_t* payload, const uint8_t trailer[kTrailerSize],
                                 const Layout& layout, char* title, uint8_t* module) {
    if (payloadChecksum(payload, trailer) != layout.checksum)
        return "the program file is damaged (its module and title do not match their checksum)";
    if (layout.moduleSize > 0 &&
        !xm_unpack(payload + layout.titleSize, layout.packedSize, module, layout.moduleSize))
        return "the program's module does not unpack";
    std::memcpy(title, payload, layout.titleSize);
    return nullptr;
}

}  // namespace platform::attachment
