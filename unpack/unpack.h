/* Unpacking of the programs' packed data, and the checksum that guards it,
 * over the one decoder every program carries (unpack/lzma_decode.h). A packed
 * stream is the 5 bytes of LZMA properties followed by the LZMA data, without
 * an end mark: its container stores the unpacked size and a checksum. */
#ifndef XM_UNPACK_H
#define XM_UNPACK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { XM_PACK_HEADER_SIZE = 5 };

/* Unpacks exactly outSize bytes into out. Nonzero only when the stream is
 * sound, ends where the output does and leaves no byte unused; out's contents
 * are unspecified on failure. The decoder's tables (28 KB) are allocated with
 * malloc and freed before it returns. */
int xm_unpack(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize);

/* CRC-32 (the polynomial of zlib and PNG), bit by bit: no table to carry.
 * Start with 0; chain blocks by passing the previous result. */
uint32_t xm_checksum(uint32_t crc, const uint8_t* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
