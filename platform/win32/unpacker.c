/* The unpacking stub of the packed Windows programs (the layout is in
 * packed_image.h). It runs first, where the loader would have started the
 * program: it checks the packed data against its checksum, unpacks the
 * program's image and its module into the first section, binds the image's
 * imports as the loader would have, and jumps to the image's entry point with
 * the stack as the loader left it. Damaged data never reaches the decoder:
 * the unpacker then ends the process with exit code 1 before any of the
 * program runs, as it does when a library or function it imports is missing.
 *
 * Linked on its own (unpacker.ld): no C runtime, no imports but the three the
 * loader binds in the block, no writable data, no absolute addresses (the
 * build refuses it with relocations), so that its bytes run wherever
 * exe-music puts them. */
#include <windows.h>

#include "platform/win32/packed_image.h"
#include "unpack/lzma_decode.h"

typedef struct {
    /* The import address table the loader binds. */
    HMODULE(WINAPI* loadLibrary)(const char* name);
    FARPROC(WINAPI* getProcAddress)(HMODULE library, const char* name);
    void(WINAPI* exitProcess)(UINT code);
    void* end;
    XmPackedFields fields;
} Block;

/* CRC-32 bit by bit, as xm_checksum (unpack/unpack.h) computes it. */
static uint32_t checksum(const uint8_t* data, uint32_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    while (size--) {
        crc ^= *data++;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/* Binds every import of the image, by name or by ordinal, from the names its
 * descriptors give (the lookup table, or the IAT itself where the lookup
 * table was cut). Zero when a library or a function is missing. */
static int bindImports(const Block* block, uint8_t* base) {
    const IMAGE_IMPORT_DESCRIPTOR* descriptor =
        (const IMAGE_IMPORT_DESCRIPTOR*)(base + block->fields.importsRva);
    for (; descriptor->Name; ++descriptor) {
        const HMODULE library = block->loadLibrary((const char*)base + descriptor->Name);
        if (!library) return 0;
        const DWORD names = descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk
                                                           : descriptor->FirstThunk;
        const ULONG_PTR* name = (const ULONG_PTR*)(base + names);
        ULONG_PTR* slot = (ULONG_PTR*)(base + descriptor->FirstThunk);
        for (; *name; ++name, ++slot) {
            const char* function = IMAGE_SNAP_BY_ORDINAL(*name)
                                       ? (const char*)IMAGE_ORDINAL(*name)
                                       : (const char*)base + (DWORD)*name + 2;  /* past the hint */
            const FARPROC address = block->getProcAddress(library, function);
            if (!address) return 0;
            *slot = (ULONG_PTR)address;
        }
    }
    return 1;
}

/* The image base, as the loader recorded it in the process environment
 * block. */
static uint8_t* imageBase(void) {
    uint8_t* const* environment;
#ifdef __x86_64__
    __asm__("mov %%gs:0x60, %0" : "=r"(environment));
#else
    __asm__("mov %%fs:0x30, %0" : "=r"(environment));
#endif
    return environment[2];
}

#ifdef __x86_64__
/* The decoder's probabilities follow its 64 bytes of state. */
static int decode(const uint8_t* packed, uint32_t packedSize, uint8_t* out, uint32_t outSize, uint16_t* tables) {
    return xm_lzma_decode(packed, packedSize, out, outSize, tables + 32);
}
#else
/* The 32-bit decoder in assembly (lzma_decode_i686.S), a third smaller. */
int xm_lzma_decode_small(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize,
                         uint16_t* tables);
#define decode xm_lzma_decode_small
#endif

/* Called by the entry below with the block; returns the image's entry point,
 * or does not return. */
void* xm_unpack_image(Block* block) {
    const XmPackedFields* f = &block->fields;
    uint8_t* base = imageBase();
    const IMAGE_NT_HEADERS* headers = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const uint8_t* checked = (const uint8_t*)&f->checkedSize;
    const uint8_t* packed = (const uint8_t*)block + f->packedAt;
    uint16_t* tables = (uint16_t*)(base + f->tablesRva);
    if (f->checkedSize <= headers->OptionalHeader.SizeOfImage - (uint32_t)(checked - base) &&
        checksum(checked, f->checkedSize) == f->checksum &&
        decode(packed, f->imagePacked, base + f->imageRva, f->imageSize, tables) &&
        (f->moduleSize == 0 ||
         decode(packed + f->imagePacked, f->modulePacked, base + f->moduleRva, f->moduleSize, tables))) {
        xm_x86_unfilter(base + f->imageRva, f->filteredSize);
        if (bindImports(block, base)) return base + f->entryRva;
    }
    block->exitProcess(1);
    return 0;
}

/* The packed programs' entry point, the unpacker's first byte (unpacker.ld
 * puts .unpack$a first): finds the block that follows the unpacker by its own
 * address, so that it runs wherever it is put, has xm_unpack_image unpack
 * the program, and jumps to the program's entry point with the stack as the
 * loader left it. The block's label ends the unpacker (.unpack$z, last). */
#ifdef __x86_64__
__asm__(
    "        .section .unpack$a,\"xr\"\n"
    "        .globl xm_unpack_entry\n"
    "xm_unpack_entry:\n"
    "        sub $40, %rsp\n"  /* the callee's shadow space, 16-byte aligned */
    "        lea xm_packed_block(%rip), %rcx\n"
    "        call xm_unpack_image\n"
    "        add $40, %rsp\n"
    "        jmp *%rax\n"
    "        .section .unpack$z,\"xr\"\n"
    "        .p2align 4\n"
    "xm_packed_block:\n"
    "        .text\n");
#else
/* 32-bit code has no address relative to itself but through a call. */
__asm__(
    "        .section .unpack$a,\"xr\"\n"
    "        .globl _xm_unpack_entry\n"
    "_xm_unpack_entry:\n"
    "        call 1f\n"
    "1:      pop %eax\n"
    "        add $(xm_packed_block - 1b), %eax\n"
    "        push %eax\n"
    "        call _xm_unpack_image\n"
    "        pop %ecx\n"
    "        jmp *%eax\n"
    "        .section .unpack$z,\"xr\"\n"
    "        .p2align 4\n"
    "xm_packed_block:\n"
    "        .text\n");
#endif
