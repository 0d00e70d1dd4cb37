/*
 * Unpacks a stream by lending the LZMA decoder a heap table of probabilities for one call, and
 * computes CRC-32 bit by bit.
 */
#include "unpack/unpack.h"

#include <stdlib.h>

#include "unpack/lzma_decode.h"

int xm_unpack(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize) {
    if (!packed || packedSize < XM_PACK_HEADER_SIZE || (!out && outSize > 0)) return 0;
    uint16_t* probs = (uint16_t*)malloc(XM_LZMA_MAX_PROBS * sizeof(uint16_t));
    if (!probs) return 0;
    const int sound = xm_lzma_decode(packed, packedSize, out, outSize, probs);
    free(probs);
    return sound;
}

uint32_t xm_checksum(uint32_t crc, const uint8_t* data, size_t size) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        /* 0u - (crc & 1) is either all ones or zero, so the polynomial is XORed in only when a one
           bit shifts out. */
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
