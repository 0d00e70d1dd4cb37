/* The packed Windows programs: what the unpacking stub (unpacker.c) reads and
 * exe-music's image writer (tools/exe-music/windows_image.cpp) writes.
 *
 * A packed program has two sections. The first holds no file bytes: it is
 * the program's image as the stub was linked (its sections at their own
 * addresses from RVA 0x1000), then the module, then the decoder's tables, all
 * zero until the unpacker fills them. The second holds the unpacker's code
 * (the stub's section ".unpack", position-independent), then this block:
 *
 *   the unpacker's import address table: LoadLibraryA, GetProcAddress,
 *     ExitProcess, a null entry (pointer-sized each; the loader binds them)
 *   XmPackedFields                          } covered by the checksum, from
 *   the import descriptors and names         } checkedSize on to the end
 *   the resource tree: "XMFILE" and "TITLE"  } of the packed module
 *     (the title's bytes in it, the module's at moduleRva)
 *   the packed image (xm_lzma_decode's stream)
 *   the packed module (the same format, as exe-music packs it once)
 *
 * The unpacker takes the image base from the process (not from the block),
 * and reads no field before the checksum has vouched for it but checkedSize,
 * which it holds to the image's end first.
 *
 * The header's resource directory names the tree and its exception directory
 * the image's own table, so FindResourceA and the unwinder see the unpacked
 * program as if the loader had loaded it. The image is loaded at its
 * preferred base (no relocations), so nothing in it is fixed but the imports.
 * All fields are little-endian 32-bit; RVAs are from the image base. */
#ifndef XM_PACKED_IMAGE_H
#define XM_PACKED_IMAGE_H

#include <stdint.h>

typedef struct {
    uint32_t checksum;       /* CRC-32 (unpack/unpack.h's) of the checkedSize bytes that follow */
    uint32_t checkedSize;    /* from this field to the end of the packed module */
    uint32_t imageRva;       /* where the image unpacks */
    uint32_t imageSize;      /* its unpacked bytes */
    uint32_t imagePacked;    /* its packed bytes, from packedAt */
    uint32_t filteredSize;   /* bytes from imageRva that went through the branch filter */
    uint32_t moduleRva;
    uint32_t moduleSize;     /* 0: no module */
    uint32_t modulePacked;   /* its packed bytes, right after the image's */
    uint32_t packedAt;       /* offset of the packed image from the block's start */
    uint32_t tablesRva;      /* the decoder's tables, XM_PACKED_TABLES bytes */
    uint32_t importsRva;     /* the program's import descriptors */
    uint32_t entryRva;       /* the program's entry point */
} XmPackedFields;

/* The decoder's tables: 64 bytes of state (the 32-bit decoder keeps it
 * there), then XM_LZMA_MAX_PROBS 16-bit probabilities (unpack/lzma_decode.h). */
#define XM_PACKED_TABLES (64 + 2 * (1846 + (0x300 << 4)))

/* Where the fields start in the block: after the four pointer-sized entries
 * of the unpacker's import address table. */
#define XM_PACKED_FIELDS_AT(pointerSize) (4 * (pointerSize))

/* The unpacker's first bytes: its entry point. The block follows its last
 * byte, at the next multiple of 16. */
#define XM_UNPACKER_SECTION ".unpack"

#endif
