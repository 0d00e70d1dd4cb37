/* A small decoder of LZMA streams, and the inverse of the branch filter the
 * packed programs' code goes through. Freestanding C: no library calls and no
 * writable globals, so that the 64-bit Windows unpacking stub carries it as it
 * is (it runs before the program's imports exist; the 32-bit stub decodes the
 * same streams in assembly, platform/win32/lzma_decode_i686.S) and the other
 * programs and tools share it. Written for size: the LZMA SDK's LzmaDec.c
 * links to about 6.3 KB of x86-64 code with -Os (LzmaDecode and what it
 * calls), this decoder to 1.6 KB, which is what a 32 KB program can afford;
 * the streams are the same. */
#ifndef XM_LZMA_DECODE_H
#define XM_LZMA_DECODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A stream is the 5 bytes of LZMA properties (lc, lp and pb in the first,
 * the dictionary size in the next four, unused: the output is the window),
 * then the range-coded data, without an end mark. Properties with lc + lp
 * above XM_LZMA_MAX_LC_LP are refused, which bounds the tables. */
enum {
    XM_LZMA_HEADER_SIZE = 5,
    XM_LZMA_MAX_LC_LP = 4,
    /* Probabilities the decoder needs at most: 1846 + 0x300 << (lc + lp). */
    XM_LZMA_MAX_PROBS = 1846 + (0x300 << XM_LZMA_MAX_LC_LP)
};

/* Decodes exactly outSize bytes of packed into out, with probs (at least
 * XM_LZMA_MAX_PROBS entries, any contents) as the decoder's tables. Nonzero
 * when the stream is sound: it never refers before the start of the output,
 * its last match ends with the output, and it ends exactly at packedSize with
 * the range coder's final state. On failure out holds what was decoded
 * before the fault; nothing outside out and probs is written, nothing outside
 * packed read. */
int xm_lzma_decode(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize,
                   uint16_t* probs);

/* Undoes the branch filter applied to x86 code before packing (the
 * encoder's half is in the tools): the 32-bit displacement after each call
 * (E8), jump (E9) and conditional jump (0F 80..8F) that reaches less than
 * 16 MB away was stored as the address it reaches, measured from the start
 * of the data, which repeats where the same function is called from many
 * places and so packs better. Any data goes through both halves unchanged. */
void xm_x86_unfilter(uint8_t* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
