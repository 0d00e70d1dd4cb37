#include "tools/exe-music/windows_image.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/packed_image.h"
#include "unpack/lzma_decode.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

static_assert(XM_PACKED_TABLES == 64 + 2 * XM_LZMA_MAX_PROBS, "the unpacker's tables hold the decoder's");

namespace exe_music {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint32_t kFileAlignment = 512;
constexpr uint32_t kHeadersSize = 512;
constexpr uint32_t kCodeSection = 0x20;
// Both sections: code and data, read, write and execute (the unpacker writes
// the image and the loader binds the unpacker's imports); the first has no
// bytes in the file.
constexpr uint32_t kSectionFlags = 0x20 | 0x40 | 0x20000000 | 0x40000000 | 0x80000000;
constexpr uint32_t kZeroFilled = 0x80;
constexpr uint32_t kImageFlagsCommon = 0x0002 | 0x0001;  // executable, relocations stripped
constexpr uint16_t kNxCompatible = 0x0100;
constexpr uint32_t kEnglishUs = 0x409;  // the language of the resources, as windres writes them
enum Directory { kImport = 1, kResource = 2, kException = 3, kSecurity = 4, kRelocation = 5,
                 kTls = 9, kLoadConfig = 10, kBoundImport = 11, kIat = 12, kDelayImport = 13,
                 kClr = 14, kDirectories = 16 };

uint32_t read16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t read32(const Bytes& b, size_t at) { return read16(b, at) | read16(b, at + 2) << 16; }
uint64_t read64(const Bytes& b, size_t at) { return read32(b, at) | uint64_t(read32(b, at + 4)) << 32; }
void put16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); }
void put32(Bytes& b, size_t at, uint32_t v) { put16(b, at, v); put16(b, at + 2, v >> 16); }
uint32_t alignUp(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

struct Section {
    std::string name;
    uint32_t va = 0;
    uint32_t vsize = 0;
    uint32_t flags = 0;
    Bytes raw;  // the file's bytes, at most vsize
};

// What the writer takes from the stub.
struct Stub {
    bool wide = false;  // PE32+ (x86-64)
    uint16_t machine = 0;
    uint64_t imageBase = 0;
    uint32_t entry = 0;
    size_t optionalAt = 0;
    uint32_t directories[kDirectories][2] = {};
    std::vector<Section> sections;  // the program's, by address
    Section unpacker;
    uint32_t decoderSize = 0;
};

bool fail(std::string* reason, const std::string& why) {
    if (reason) *reason = why;
    return false;
}

// Reads what the writer needs, and refuses what it could not carry over: the
// unpacker binds imports and nothing else the loader would do.
bool readStub(const Bytes& file, Stub* stub, std::string* reason) {
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return fail(reason, "not a Windows program (no MZ header)");
    const uint32_t pe = read32(file, 0x3C);
    if (size_t(pe) + 24 > file.size() || read32(file, pe) != 0x4550) return fail(reason, "not a Windows program (no PE header)");
    stub->machine = uint16_t(read16(file, pe + 4));
    const uint32_t count = read16(file, pe + 6);
    const uint32_t optionalSize = read16(file, pe + 20);
    stub->optionalAt = pe + 24;
    const size_t opt = stub->optionalAt;
    if (opt + optionalSize > file.size() || optionalSize < 96) return fail(reason, "a cut PE header");
    const uint32_t magic = read16(file, opt);
    stub->wide = magic == 0x20B;
    if (!(stub->machine == kMachineAmd64 && magic == 0x20B) && !(stub->machine == kMachineI386 && magic == 0x10B))
        return fail(reason, "neither an x86-64 nor an i686 Windows program");
    stub->entry = read32(file, opt + 16);
    stub->imageBase = stub->wide ? read64(file, opt + 24) : read32(file, opt + 28);
    const size_t directoriesAt = opt + (stub->wide ? 112 : 96);
    const uint32_t directoryCount = std::min<uint32_t>(read32(file, directoriesAt - 4), kDirectories);
    if (directoriesAt + 8 * directoryCount > opt + optionalSize) return fail(reason, "a cut PE header");
    for (uint32_t i = 0; i < directoryCount; ++i) {
        stub->directories[i][0] = read32(file, directoriesAt + 8 * i);
        stub->directories[i][1] = read32(file, directoriesAt + 8 * i + 4);
    }
    for (const auto& [index, what] : {std::pair{kResource, "resources of its own"}, {kTls, "thread-local storage"},
                                      {kLoadConfig, "a load configuration"}, {kDelayImport, "delayed imports"},
                                      {kBoundImport, "bound imports"}, {kClr, ".NET code"}, {kSecurity, "a signature"}})
        if (stub->directories[index][1]) return fail(reason, std::string("the stub has ") + what);
    if (!stub->directories[kImport][1]) return fail(reason, "the stub imports nothing");

    const size_t table = opt + optionalSize;
    if (table + 40 * size_t(count) > file.size()) return fail(reason, "a cut section table");
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = table + 40 * i;
        Section s;
        s.name.assign(reinterpret_cast<const char*>(&file[at]), strnlen(reinterpret_cast<const char*>(&file[at]), 8));
        s.vsize = read32(file, at + 8);
        s.va = read32(file, at + 12);
        const uint32_t rawSize = read32(file, at + 16), rawAt = read32(file, at + 20);
        s.flags = read32(file, at + 36);
        if (size_t(rawAt) + rawSize > file.size()) return fail(reason, "a section runs past the end of the file");
        s.raw.assign(file.begin() + rawAt, file.begin() + rawAt + std::min(rawSize, s.vsize));
        if (s.name == XM_UNPACKER_SECTION)
            stub->unpacker = std::move(s);
        else
            stub->sections.push_back(std::move(s));
    }
    if (stub->unpacker.raw.empty()) return fail(reason, "the stub carries no unpacker (no section .unpack)");
    if (stub->sections.empty()) return fail(reason, "the stub has no image");
    std::sort(stub->sections.begin(), stub->sections.end(), [](const Section& a, const Section& b) { return a.va < b.va; });
    for (size_t i = 1; i < stub->sections.size(); ++i)
        if (stub->sections[i - 1].va + stub->sections[i - 1].vsize > stub->sections[i].va)
            return fail(reason, "the stub's sections overlap");
    // The unpacker runs wherever it is put only without absolute addresses.
    if (stub->unpacker.va < stub->sections.back().va) return fail(reason, "the unpacker is not the stub's last section");
    const uint32_t relocations = stub->directories[kRelocation][0];
    if (stub->directories[kRelocation][1] && relocations >= stub->unpacker.va &&
        relocations < stub->unpacker.va + stub->unpacker.vsize)
        return fail(reason, "the unpacker has relocations");
    // What the unpacker hands over to must be in the image it unpacks.
    const uint32_t imageStart = stub->sections.front().va;
    const uint32_t imageEnd = stub->sections.back().va + stub->sections.back().vsize;
    auto inImage = [&](uint32_t rva, uint32_t size) { return rva >= imageStart && rva + size <= imageEnd; };
    if (!inImage(stub->entry, 1)) return fail(reason, "the stub's entry point is not in its image");
    if (!inImage(stub->directories[kImport][0], stub->directories[kImport][1]))
        return fail(reason, "the stub's imports are not in its image");
    if (stub->directories[kException][1] && !inImage(stub->directories[kException][0], stub->directories[kException][1]))
        return fail(reason, "the stub's exception table is not in its image");
    // The build writes the decoder's size into the DOS header's reserved
    // words (platform/win32/compact_pe.py --unpacker); the programs never
    // carry that header.
    stub->decoderSize = read32(file, 0x28);
    return true;
}

// The resource tree of the packed program (offsets from its start, data at
// the RVAs given): named types, each
// with named entries in one language, as a resource compiler lays it out.
struct Resource {
    std::string type, name;
    uint32_t rva, size;
};

Bytes resourceTree(std::vector<Resource> resources) {
    std::sort(resources.begin(), resources.end(),
              [](const Resource& a, const Resource& b) { return a.type != b.type ? a.type < b.type : a.name < b.name; });
    std::vector<std::string> types;
    for (const Resource& r : resources)
        if (types.empty() || types.back() != r.type) types.push_back(r.type);
    // Directories first (root, one per type, one language directory per
    // entry), then the data entries, then the names.
    const uint32_t root = 0;
    uint32_t at = 16 + 8 * uint32_t(types.size());
    std::vector<uint32_t> typeDirectory;
    for (const std::string& type : types) {
        typeDirectory.push_back(at);
        at += 16 + 8 * uint32_t(std::count_if(resources.begin(), resources.end(), [&](const Resource& r) { return r.type == type; }));
    }
    const uint32_t languages = at;
    at += 24 * uint32_t(resources.size());
    const uint32_t dataEntries = at;
    at += 16 * uint32_t(resources.size());
    Bytes tree(at);
    std::vector<std::pair<std::string, uint32_t>> names;
    auto nameAt = [&](const std::string& name) {
        for (const auto& [known, offset] : names)
            if (known == name) return offset;
        const uint32_t offset = uint32_t(tree.size());
        tree.resize(tree.size() + 2 + 2 * name.size());
        put16(tree, offset, uint32_t(name.size()));
        for (size_t i = 0; i < name.size(); ++i) put16(tree, offset + 2 + 2 * i, uint8_t(name[i]));
        names.emplace_back(name, offset);
        return offset;
    };
    put16(tree, root + 12, uint32_t(types.size()));  // named entries
    size_t index = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        put32(tree, root + 16 + 8 * t, 0x80000000u | nameAt(types[t]));
        put32(tree, root + 20 + 8 * t, 0x80000000u | typeDirectory[t]);
        uint32_t entries = 0;
        for (; index < resources.size() && resources[index].type == types[t]; ++index, ++entries) {
            const uint32_t language = languages + 24 * uint32_t(index);
            const uint32_t data = dataEntries + 16 * uint32_t(index);
            put32(tree, typeDirectory[t] + 16 + 8 * entries, 0x80000000u | nameAt(resources[index].name));
            put32(tree, typeDirectory[t] + 20 + 8 * entries, 0x80000000u | language);
            put16(tree, language + 14, 1);  // one ID entry
            put32(tree, language + 16, kEnglishUs);
            put32(tree, language + 20, data);
            put32(tree, data, resources[index].rva);
            put32(tree, data + 4, resources[index].size);
        }
        put16(tree, typeDirectory[t] + 12, entries);
    }
    return tree;
}

}  // namespace

void x86Filter(uint8_t* data, size_t size) {
    size_t i = 0;
    while (i + 5 <= size) {
        size_t at = i + 1;
        if (data[i] == 0x0F && (data[i + 1] & 0xF0) == 0x80)
            ++at;
        else if ((data[i] & 0xFE) != 0xE8)
            at = 0;
        if (at == 0 || at + 4 > size || uint8_t(data[at + 3] + 1) > 1) {
            ++i;
            continue;
        }
        uint32_t value = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
        value += uint32_t(at + 4);  // relative to the next instruction → from the start of the data
        value = (value & 0x1000000) ? value | 0xFF000000u : value & 0xFFFFFFu;
        for (int k = 0; k < 4; ++k) data[at + k] = uint8_t(value >> (8 * k));
        i = at + 4;
    }
}

bool windowsProgram(const Bytes& stubFile, const Bytes& module, const Bytes& packedModule, const std::string& title,
                    Bytes* program, std::string* reason, WindowsShares* shares) {
    Stub stub;
    if (!readStub(stubFile, &stub, reason)) return false;
    if (title.empty() || title.size() > 255) return fail(reason, "the title must be 1 to 255 bytes");
    if (module.empty() != packedModule.empty()) return fail(reason, "a module without its packed bytes");
    if (module.size() > 0x40000000u) return fail(reason, "the module is too large");
    const uint32_t pointer = stub.wide ? 8 : 4;

    // The image as the loader would map it, from the first section on; its
    // trailing zeros are left to the zero-filled section.
    const uint32_t imageRva = stub.sections.front().va;
    const Section& last = stub.sections.back();
    const uint32_t imageEnd = last.va + last.vsize;
    Bytes image(imageEnd - imageRva);
    uint32_t codeEnd = 0;
    for (const Section& s : stub.sections) {
        std::copy(s.raw.begin(), s.raw.end(), image.begin() + (s.va - imageRva));
        if (s.flags & kCodeSection) codeEnd = std::max<uint32_t>(codeEnd, s.va + uint32_t(s.raw.size()));
    }
    // The relocations are not carried: the packed program is loaded at its
    // preferred base (and its table is a 32-bit program's largest compressible
    // part that no one reads).
    const uint32_t relocations = stub.directories[kRelocation][0], relocationBytes = stub.directories[kRelocation][1];
    if (relocationBytes && relocations >= imageRva && relocations + relocationBytes <= imageEnd)
        std::fill_n(image.begin() + (relocations - imageRva), relocationBytes, 0);
    while (!image.empty() && image.back() == 0) image.pop_back();
    const uint32_t filtered = std::min<uint32_t>(codeEnd > imageRva ? codeEnd - imageRva : 0, uint32_t(image.size()));
    Bytes original = image;
    x86Filter(image.data(), filtered);
    const Bytes packedImage = xm::pack::packCode(image.data(), image.size());
    if (packedImage.empty()) return fail(reason, "the image could not be packed");

    // The first section: the image, the module, the decoder's tables.
    const uint32_t moduleRva = alignUp(imageEnd, 16);
    const uint32_t tablesRva = alignUp(moduleRva + uint32_t(module.size()), 16);
    const uint32_t firstEnd = tablesRva + XM_PACKED_TABLES;
    const uint32_t secondRva = alignUp(firstEnd, 0x1000);

    // The second: the unpacker, then the block.
    const Bytes& unpacker = stub.unpacker.raw;
    const uint32_t unpackerSize = stub.unpacker.vsize;
    // The unpacker finds the block right after its last byte.
    const uint32_t blockRva = secondRva + unpackerSize;
    const uint32_t fieldsAt = XM_PACKED_FIELDS_AT(pointer);
    Bytes block(fieldsAt + sizeof(XmPackedFields));
    // The unpacker's imports: the descriptors, then the names.
    static const char* const kImports[] = {"LoadLibraryA", "GetProcAddress", "ExitProcess"};
    const uint32_t descriptors = uint32_t(block.size());
    block.resize(block.size() + 2 * 20);
    const uint32_t libraryName = uint32_t(block.size());
    static const char kLibrary[] = "KERNEL32.dll";
    block.insert(block.end(), kLibrary, kLibrary + sizeof kLibrary);
    put32(block, descriptors + 12, blockRva + libraryName);
    put32(block, descriptors + 16, blockRva);  // names read from the IAT itself, as for a cut lookup table
    for (uint32_t i = 0; i < 3; ++i) {
        block.resize(alignUp(uint32_t(block.size()), 2));
        const uint32_t hint = uint32_t(block.size());
        block.resize(block.size() + 2);
        block.insert(block.end(), kImports[i], kImports[i] + std::strlen(kImports[i]) + 1);
        put32(block, pointer * i, blockRva + hint);
    }
    // The resource tree and the title.
    block.resize(alignUp(uint32_t(block.size()), 4));
    const uint32_t treeAt = uint32_t(block.size());
    std::vector<Resource> resources;
    if (!module.empty()) resources.push_back({"XM", "XMFILE", moduleRva, uint32_t(module.size())});
    resources.push_back({"TEXT", "TITLE", 0, uint32_t(title.size())});
    // The title's bytes follow the tree, whose size its addresses do not change.
    const uint32_t titleAt = treeAt + alignUp(uint32_t(resourceTree(resources).size()), 4);
    for (Resource& r : resources)
        if (r.name == "TITLE") r.rva = blockRva + titleAt;
    const Bytes tree = resourceTree(resources);
    block.insert(block.end(), tree.begin(), tree.end());
    block.resize(titleAt);
    block.insert(block.end(), title.begin(), title.end());
    const uint32_t tablesEnd = uint32_t(block.size());
    const uint32_t packedAt = tablesEnd;
    block.insert(block.end(), packedImage.begin(), packedImage.end());
    block.insert(block.end(), packedModule.begin(), packedModule.end());

    XmPackedFields f = {};
    f.imageRva = imageRva;
    f.imageSize = uint32_t(image.size());
    f.imagePacked = uint32_t(packedImage.size());
    f.filteredSize = filtered;
    f.moduleRva = moduleRva;
    f.moduleSize = uint32_t(module.size());
    f.modulePacked = uint32_t(packedModule.size());
    f.packedAt = packedAt;
    f.tablesRva = tablesRva;
    f.importsRva = stub.directories[kImport][0];
    f.entryRva = stub.entry;
    const uint32_t checkedFrom = fieldsAt + 4;
    f.checkedSize = uint32_t(block.size()) - checkedFrom;
    const uint32_t fields[] = {f.checksum, f.checkedSize, f.imageRva, f.imageSize, f.imagePacked,
                               f.filteredSize, f.moduleRva, f.moduleSize, f.modulePacked, f.packedAt, f.tablesRva,
                               f.importsRva, f.entryRva};
    static_assert(sizeof fields == sizeof(XmPackedFields));
    for (size_t i = 0; i < std::size(fields); ++i) put32(block, fieldsAt + 4 * i, fields[i]);
    put32(block, fieldsAt, xm_checksum(0, block.data() + checkedFrom, f.checkedSize));

    // The raw section: unpacker, block, to the file alignment.
    Bytes second(unpacker);
    second.resize(blockRva - secondRva);
    second.insert(second.end(), block.begin(), block.end());
    const uint32_t secondVirtual = uint32_t(second.size());
    const uint32_t secondRaw = alignUp(secondVirtual, kFileAlignment);
    const uint32_t imageSize = alignUp(secondRva + secondVirtual, 0x1000);

    // The headers: the stub's optional header with the new places and sizes.
    Bytes out(kHeadersSize);
    out[0] = 'M';
    out[1] = 'Z';
    put32(out, 0x3C, 0x40);
    const size_t pe = 0x40;
    put32(out, pe, 0x4550);
    put16(out, pe + 4, stub.machine);
    put16(out, pe + 6, 2);
    const uint32_t optionalSize = (stub.wide ? 112 : 96) + 8 * kDirectories;
    put16(out, pe + 20, optionalSize);
    put16(out, pe + 22, kImageFlagsCommon | (stub.wide ? 0x0020 : 0x0100));  // large addresses; 32-bit machine
    const size_t opt = pe + 24;
    // The optional header's fixed part as the stub has it (versions,
    // subsystem, stack and heap), then the fields that change.
    std::copy(stubFile.begin() + stub.optionalAt, stubFile.begin() + stub.optionalAt + (stub.wide ? 112 : 96),
              out.begin() + opt);
    put32(out, opt + 4, secondRaw);                // size of code
    put32(out, opt + 8, 0);                        // size of initialised data
    put32(out, opt + 12, secondRva - imageRva);    // size of zero-filled data
    put32(out, opt + 16, secondRva);               // entry: the unpacker's first byte
    put32(out, opt + 20, imageRva);                // base of code
    if (!stub.wide) put32(out, opt + 24, imageRva);  // base of data
    put32(out, opt + 32, 0x1000);
    put32(out, opt + 36, kFileAlignment);
    put32(out, opt + 56, imageSize);
    put32(out, opt + 60, kHeadersSize);
    put32(out, opt + 64, 0);
    // Loaded where it was linked: no relocations, so no address randomisation.
    put16(out, opt + 70, kNxCompatible);
    const size_t directoriesAt = opt + (stub.wide ? 112 : 96);
    put32(out, directoriesAt - 4, kDirectories);
    auto directory = [&](int index, uint32_t rva, uint32_t size) {
        put32(out, directoriesAt + 8 * index, rva);
        put32(out, directoriesAt + 8 * index + 4, size);
    };
    directory(kImport, blockRva + descriptors, 2 * 20);
    directory(kResource, blockRva + treeAt, tablesEnd - treeAt);
    directory(kException, stub.directories[kException][0], stub.directories[kException][1]);
    directory(kIat, blockRva, 4 * pointer);
    const size_t table = opt + optionalSize;
    auto section = [&](int i, const char* name, uint32_t vsize, uint32_t va, uint32_t rawSize, uint32_t rawAt,
                       uint32_t flags) {
        const size_t at = table + 40 * i;
        std::memcpy(&out[at], name, std::strlen(name));
        put32(out, at + 8, vsize);
        put32(out, at + 12, va);
        put32(out, at + 16, rawSize);
        put32(out, at + 20, rawAt);
        put32(out, at + 36, flags);
    };
    section(0, ".image", secondRva - imageRva, imageRva, 0, 0, kSectionFlags | kZeroFilled);
    section(1, ".packed", secondVirtual, secondRva, secondRaw, kHeadersSize, kSectionFlags);
    second.resize(secondRaw);
    out.insert(out.end(), second.begin(), second.end());
    put32(out, opt + 64, 0);
    uint64_t sum = 0;
    for (size_t i = 0; i < out.size(); i += 2) {
        sum += out[i] | (i + 1 < out.size() ? out[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    put32(out, opt + 64, uint32_t((sum & 0xFFFF) + out.size()));

    // What the decoder will give back must be what was packed (a fault here
    // would be the encoder's or this writer's, not the musician's).
    {
        Bytes check(original.size());
        std::vector<uint16_t> probs(XM_LZMA_MAX_PROBS);
        if (!xm_lzma_decode(packedImage.data(), packedImage.size(), check.data(), check.size(), probs.data()))
            return fail(reason, "the packed image does not unpack");
        xm_x86_unfilter(check.data(), filtered);
        if (check != original) return fail(reason, "the packed image unpacks to other bytes");
    }
    if (shares) {
        *shares = {};
        shares->headers = kHeadersSize;
        shares->unpacker = unpackerSize;
        shares->decoder = stub.decoderSize;
        shares->tables = tablesEnd + (blockRva - secondRva - unpackerSize);
        shares->packedImage = packedImage.size();
        shares->packedModule = packedModule.size();
        shares->padding = secondRaw - secondVirtual;
    }
    *program = std::move(out);
    return true;
}

}  // namespace exe_music
