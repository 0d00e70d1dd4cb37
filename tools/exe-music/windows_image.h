// A Windows program from a Windows program stub (64-bit or 32-bit), a module
// and a title, without a compiler: the stub's image packed, with the module
// packed beside it, behind the stub's own unpacker (platform/win32/
// packed_image.h has the layout, platform/win32/unpacker.c the code that
// runs first).
//
// The module is found, as in every Windows program of this project, with
// FindResourceA/LoadResource/LockResource/SizeofResource (resource "XMFILE"
// of type "XM"), and the title with the same lookup (resource "TITLE" of type
// "TEXT", shell/window_state.cpp): the packed program's resource directory
// names a tree in the file whose entries point into the image the unpacker
// fills, so Windows' own lookup finds the unpacked bytes. The program's code
// is the stub's, unchanged; the one decoder in the file unpacks code and
// module alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace exe_music {

// Where a packed program's bytes go, for the size report.
struct WindowsShares {
    size_t headers = 0;       // the file's headers
    size_t unpacker = 0;      // the unpacking stub's code, decoder included
    size_t decoder = 0;       // of which the decoder (xm_lzma_decode, xm_x86_unfilter)
    size_t tables = 0;        // imports, fields, resource tree and title
    size_t packedImage = 0;   // the program's code and data, packed
    size_t packedModule = 0;  // the module, packed
    size_t padding = 0;       // to the file alignment
};

// Makes the program: stub is a stub as the Windows build makes it
// (stubs/windows-*/<mode>/*.exe), module the module's bytes (empty: none),
// packed the module as xm::pack::pack packs it (unpack/pack.h), title one
// line of 1 to 255 bytes. False with the reason when the stub is not one.
bool windowsProgram(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& module,
                    const std::vector<uint8_t>& packed, const std::string& title,
                    std::vector<uint8_t>* program, std::string* reason, WindowsShares* shares = nullptr);

// The encoder's half of the x86 branch filter that xm_x86_unfilter
// (unpack/lzma_decode.h) undoes.
void x86Filter(uint8_t* data, size_t size);

}  // namespace exe_music
