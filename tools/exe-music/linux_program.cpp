/*
 * Builds a Linux program by appending the title and the packed module to a copy of the stub, then
 * a trailer holding the title's length, the packed length, the unpacked module size, a checksum
 * over the appended bytes and the magic. titleProblem holds the title rule that parse applies
 * before any program is built.
 */
#include "tools/exe-music/linux_program.h"

#include "platform/sdl/attachment.h"

namespace exe_music {

namespace a = platform::attachment;

std::vector<uint8_t> linuxProgram(const std::vector<uint8_t>& stub, const std::string& title,
                                  const std::vector<uint8_t>& packed, uint32_t moduleSize) {
    std::vector<uint8_t> program(stub);
    // Offset where the appended bytes begin; the checksum is taken from here, so the stub's own
    // bytes are not covered.
    const size_t payload = program.size();
    program.insert(program.end(), title.begin(), title.end());
    program.insert(program.end(), packed.begin(), packed.end());
    uint8_t trailer[a::kTrailerSize] = {};
    a::writeLittle32(trailer, static_cast<uint32_t>(title.size()));
    a::writeLittle32(trailer + 4, static_cast<uint32_t>(packed.size()));
    // A title-only program records zero here even if a nonzero moduleSize is passed.
    a::writeLittle32(trailer + 8, packed.empty() ? 0 : moduleSize);
    // The checksum call is given the trailer after its three sizes are written.
    a::writeLittle32(trailer + 12, a::payloadChecksum(program.data() + payload, trailer));
    std::copy(a::kMagic, a::kMagic + sizeof a::kMagic, trailer + 16);
    program.insert(program.end(), trailer, trailer + sizeof trailer);
    return program;
}

std::string titleProblem(const std::string& title) {
    if (title.empty()) return "the title is empty";
    if (title.size() > a::kMaxTitle) return "the title is longer than 255 bytes";
    // The cast makes bytes 0x80 and above pass, so UTF-8 titles are accepted; only bytes below
    // 0x20 and DEL are refused.
    for (const char c : title)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "the title must be one line of text, without control characters";
    return "";
}

}  // namespace exe_music
