// exe-music's Windows image writer (tools/exe-music/windows_image.h) on stubs
// the test lays out itself, 64-bit and 32-bit: the packed program is undone
// here as its unpacker undoes it (platform/win32/unpacker.c: the checksum,
// the two streams, the branch filter) and must give back the stub's image and
// the module; Windows' resource lookup, walked the same way, must find the
// module and the title; the checksum must cover every byte the unpacker reads;
// and a stub the writer cannot carry is refused with the reason. (The real
// stubs, unpacker and loader are run in the Windows stages: scripts/windows.sh.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/builder/xm_builder.h"
#include "platform/win32/packed_image.h"
#include "tools/exe-music/windows_image.h"
#include "unpack/lzma_decode.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t read16(const Bytes& b, size_t at) { return b.at(at) | b.at(at + 1) << 8; }
uint32_t read32(const Bytes& b, size_t at) { return read16(b, at) | read16(b, at + 2) << 16; }
void put16(Bytes& b, size_t at, uint32_t v) { b.at(at) = uint8_t(v); b.at(at + 1) = uint8_t(v >> 8); }
void put32(Bytes& b, size_t at, uint32_t v) { put16(b, at, v); put16(b, at + 2, v >> 16); }

// A program stub as the Windows build lays one out (programs.ld,
// compact_pe.py --unpacker): code with calls, imports and their names, data,
// relocations, for 64-bit an exception table, and the unpacker last.
struct StubOptions {
    bool wide = true;
    bool relocations = true;
    bool relocationsInUnpacker = false;
    int extraDirectory = -1;  // a data directory the writer cannot carry over
    bool unpacker = true;
};

constexpr uint32_t kText = 0x1000, kData = 0x3000, kUnpack = 0x5000;
constexpr uint32_t kImports = kText + 0x800, kRelocations = kData + 0x100, kExceptions = kText + 0xC00;

struct Stub {
    Bytes file;
    Bytes image;  // the memory from kText to the end of .data, as loaded
    Bytes unpacker;
    uint32_t entry = kText + 0x10;
};

Stub makeStub(const StubOptions& o) {
    Stub stub;
    const uint32_t pointer = o.wide ? 8 : 4;
    Bytes text(0x1000), data(0x200), unpacker(0x90);
    // Code: calls and jumps with near displacements, which the filter turns
    // into the addresses they reach, among other bytes.
    std::mt19937 random(5);
    for (size_t at = 0; at < 0x7F0; at += 8) {
        text[at] = 0xE8;
        put32(text, at + 1, uint32_t(int32_t(random() % 0x600) - 0x300));
        text[at + 5] = uint8_t(random());
    }
    // Imports: one library, two functions by name, the IAT holding the names
    // (the lookup table cut, as compact_pe.py leaves it).
    const uint32_t descriptor = kImports - kText, iat = descriptor + 0x40, names = descriptor + 0x80;
    put32(text, descriptor + 12, kText + names);
    std::memcpy(&text[names], "USER32.dll", 11);
    put32(text, descriptor + 16, kText + iat);
    std::memcpy(&text[names + 0x12], "MessageBoxA", 12);
    std::memcpy(&text[names + 0x22], "GetDC", 6);
    put32(text, iat, kText + names + 0x10);
    put32(text, iat + pointer, kText + names + 0x20);
    for (size_t i = 0; i < 8; ++i) text[kExceptions - kText + i] = uint8_t(0x30 + i);
    for (size_t i = 0; i < 0x20; ++i) data[i] = uint8_t(i * 7);
    for (size_t i = 0; i < 0x40; ++i) data[0x100 + i] = uint8_t(0xA0 + i);  // the relocation table
    for (size_t i = 0; i < unpacker.size(); ++i) unpacker[i] = uint8_t(0x90 ^ i);

    const uint32_t opt = 0x40 + 24, optionalSize = (o.wide ? 112 : 96) + 16 * 8, table = opt + optionalSize;
    Bytes& f = stub.file;
    f.assign(0x400, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put32(f, 0x3C, 0x40);
    put32(f, 0x28, 0x77);  // the decoder's share, as compact_pe.py writes it
    put32(f, 0x40, 0x4550);
    put16(f, 0x44, o.wide ? 0x8664 : 0x14C);
    put16(f, 0x46, o.unpacker ? 3 : 2);
    put16(f, 0x54, optionalSize);
    put16(f, opt, o.wide ? 0x20B : 0x10B);
    put32(f, opt + 16, stub.entry);
    if (o.wide)
        put32(f, opt + 28, 0x1);  // image base 0x1'40000000
    put32(f, opt + (o.wide ? 24 : 28), o.wide ? 0x40000000 : 0x400000);
    put32(f, opt + 32, 0x1000);
    put32(f, opt + 36, 0x200);
    put16(f, opt + 68, 2);  // the GUI subsystem
    put32(f, opt + 56, kUnpack + 0x1000);
    put32(f, opt + 60, 0x400);
    const uint32_t directories = opt + (o.wide ? 112 : 96);
    put32(f, directories - 4, 16);
    auto directory = [&](int index, uint32_t rva, uint32_t size) {
        put32(f, directories + 8 * index, rva);
        put32(f, directories + 8 * index + 4, size);
    };
    directory(1, kImports, 40);
    if (o.wide) directory(3, kExceptions, 8);
    if (o.relocations) directory(5, o.relocationsInUnpacker ? kUnpack + 0x10 : kRelocations, 0x40);
    if (o.extraDirectory >= 0) directory(o.extraDirectory, kData, 0x10);
    auto section = [&](int i, const char* name, uint32_t va, const Bytes& raw, uint32_t vsize, uint32_t flags) {
        const uint32_t at = table + 40 * i;
        std::memcpy(&f[at], name, std::strlen(name));
        put32(f, at + 8, vsize);
        put32(f, at + 12, va);
        put32(f, at + 16, uint32_t(raw.size() + 0x1FF) / 0x200 * 0x200);
        put32(f, at + 20, uint32_t(f.size()));
        put32(f, at + 36, flags);
        Bytes padded = raw;
        padded.resize((raw.size() + 0x1FF) / 0x200 * 0x200);
        f.insert(f.end(), padded.begin(), padded.end());
    };
    section(0, ".text", kText, text, uint32_t(text.size()), 0x60000020);
    section(1, ".data", kData, data, 0x1800, 0xC0000040);  // zero-filled to 0x4800
    if (o.unpacker) section(2, ".unpack", kUnpack, unpacker, uint32_t(unpacker.size()), 0x60000020);

    stub.image.assign(kData + 0x1800 - kText, 0);
    std::copy(text.begin(), text.end(), stub.image.begin());
    std::copy(data.begin(), data.end(), stub.image.begin() + (kData - kText));
    stub.unpacker = unpacker;
    return stub;
}

// The module and its stream, as exe-music packs it once for every program.
struct Song {
    Bytes module;
    Bytes packed;
};

Song song() {
    Song s;
    s.module = xmb::build(xmb::smallModule());
    s.packed = xm::pack::pack(s.module.data(), s.module.size());
    return s;
}

// A packed program as its unpacker and the loader see it.
struct Packed {
    Bytes file;
    bool wide = false;
    uint32_t entry = 0, imageSize = 0;
    uint32_t directory[16][2] = {};
    struct Section {
        uint32_t va, vsize, rawSize, rawAt, flags;
    } sections[2] = {};
    uint32_t sectionCount = 0;
    uint16_t characteristics = 0, dllCharacteristics = 0;
    Bytes memory;  // the loaded image, headers included
    uint32_t block = 0, fields = 0;  // RVAs

    uint32_t field(int index) const { return read32(memory, fields + 4 * index); }
};

Packed load(const Bytes& file) {
    Packed p;
    p.file = file;
    const uint32_t opt = read32(file, 0x3C) + 24;
    p.wide = read16(file, opt) == 0x20B;
    p.sectionCount = read16(file, opt - 18);
    p.characteristics = uint16_t(read16(file, opt - 2));
    p.dllCharacteristics = uint16_t(read16(file, opt + 70));
    p.entry = read32(file, opt + 16);
    p.imageSize = read32(file, opt + 56);
    const uint32_t directories = opt + (p.wide ? 112 : 96);
    for (int i = 0; i < 16; ++i) {
        p.directory[i][0] = read32(file, directories + 8 * i);
        p.directory[i][1] = read32(file, directories + 8 * i + 4);
    }
    p.memory.assign(p.imageSize, 0);
    std::copy(file.begin(), file.begin() + 0x200, p.memory.begin());
    const uint32_t table = opt + read16(file, opt - 4);
    for (uint32_t i = 0; i < p.sectionCount && i < 2; ++i) {
        Packed::Section& s = p.sections[i];
        s.vsize = read32(file, table + 40 * i + 8);
        s.va = read32(file, table + 40 * i + 12);
        s.rawSize = read32(file, table + 40 * i + 16);
        s.rawAt = read32(file, table + 40 * i + 20);
        s.flags = read32(file, table + 40 * i + 36);
        const uint32_t present = std::min(s.rawSize, s.vsize);
        std::copy(file.begin() + s.rawAt, file.begin() + s.rawAt + present, p.memory.begin() + s.va);
    }
    p.block = p.directory[12][0];
    p.fields = p.block + XM_PACKED_FIELDS_AT(p.wide ? 8 : 4);
    return p;
}

// What the unpacker does before it binds the imports: false where it would
// end the program.
bool unpack(Packed& p) {
    const uint32_t checkedSize = p.field(1);
    if (checkedSize > p.imageSize - (p.fields + 4)) return false;
    if (xm_checksum(0, &p.memory[p.fields + 4], checkedSize) != p.field(0)) return false;
    const uint32_t packedAt = p.block + p.field(9);
    std::vector<uint16_t> tables(XM_LZMA_MAX_PROBS);
    if (!xm_lzma_decode(&p.memory[packedAt], p.field(4), &p.memory[p.field(2)], p.field(3), tables.data()))
        return false;
    if (p.field(7) && !xm_lzma_decode(&p.memory[packedAt + p.field(4)], p.field(8), &p.memory[p.field(6)],
                                      p.field(7), tables.data()))
        return false;
    xm_x86_unfilter(&p.memory[p.field(2)], p.field(5));
    return true;
}

std::string utf16Name(const Bytes& memory, uint32_t at) {
    std::string name;
    for (uint32_t i = 0; i < read16(memory, at); ++i) name += char(read16(memory, at + 2 + 2 * i));
    return name;
}

// Windows' resource lookup over the loaded image: type, then name, then the
// first language; the data's RVA and size, or {0, 0}.
std::pair<uint32_t, uint32_t> findResource(const Packed& p, const std::string& type, const std::string& name) {
    const uint32_t tree = p.directory[2][0];
    uint32_t directory = 0;
    for (const std::string& wanted : {type, name}) {
        const uint32_t count = read16(p.memory, tree + directory + 12);
        uint32_t found = 0;
        for (uint32_t i = 0; i < count && !found; ++i) {
            const uint32_t entry = tree + directory + 16 + 8 * i;
            if (utf16Name(p.memory, tree + (read32(p.memory, entry) & 0x7FFFFFFF)) == wanted)
                found = read32(p.memory, entry + 4);
        }
        if (!(found & 0x80000000)) return {0, 0};
        directory = found & 0x7FFFFFFF;
    }
    const uint32_t language = read32(p.memory, tree + directory + 16 + 4);
    return {read32(p.memory, tree + language), read32(p.memory, tree + language + 4)};
}

Bytes program(const Stub& stub, const Song& s, const std::string& title, std::string* reason = nullptr,
              exe_music::WindowsShares* shares = nullptr) {
    Bytes out;
    std::string why;
    const bool made = exe_music::windowsProgram(stub.file, s.module, s.packed, title, &out, &why, shares);
    if (reason) *reason = why;
    EXPECT_EQ(made, !out.empty()) << why;
    return out;
}

TEST(WindowsImage, UnpacksToTheStubsImageWithTheModuleAndTitleWhereTheLookupFindsThem) {
    const Song s = song();
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "64-bit" : "32-bit");
        const Stub stub = makeStub({.wide = wide});
        const std::string title = "Tekilla Groove (Zalza) [exe-music]";
        exe_music::WindowsShares shares;
        Packed p = load(program(stub, s, title, nullptr, &shares));
        ASSERT_EQ(p.sectionCount, 2u);

        // Loaded where it was linked: no relocations, no address randomisation.
        EXPECT_TRUE(p.characteristics & 0x0001);
        EXPECT_FALSE(p.dllCharacteristics & 0x0040);
        // Entered at the unpacker, whose bytes are the stub's, followed by the block.
        EXPECT_EQ(p.entry, p.sections[1].va);
        EXPECT_TRUE(std::equal(stub.unpacker.begin(), stub.unpacker.end(), p.memory.begin() + p.entry));
        EXPECT_EQ(p.block, p.entry + stub.unpacker.size());
        // The first section holds no file bytes; the image is empty until unpacked.
        EXPECT_EQ(p.sections[0].rawSize, 0u);
        EXPECT_EQ(p.sections[0].va, kText);
        EXPECT_EQ(p.file.size(), 0x200 + p.sections[1].rawSize);
        EXPECT_EQ(p.imageSize, (p.sections[1].va + p.sections[1].vsize + 0xFFF) & ~0xFFFu);

        ASSERT_TRUE(unpack(p));
        EXPECT_EQ(p.field(12), stub.entry) << "the program's entry";
        EXPECT_EQ(p.field(11), kImports) << "the program's imports";
        // The image as the loader would have made it, but for the
        // relocations, which no one reads at the preferred base.
        Bytes expected = stub.image;
        std::fill_n(expected.begin() + (kRelocations - kText), 0x40, 0);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), p.memory.begin() + kText));
        // The decoder's tables lie past the module, inside the first section.
        EXPECT_GE(p.field(10), p.field(6) + p.field(7));
        EXPECT_LE(p.field(10) + XM_PACKED_TABLES, p.sections[0].va + p.sections[0].vsize);
        if (wide) {
            EXPECT_EQ(p.directory[3][0], kExceptions) << "the exception table, where it unpacks";
        }

        const auto [moduleAt, moduleSize] = findResource(p, "XM", "XMFILE");
        ASSERT_EQ(moduleSize, s.module.size());
        EXPECT_TRUE(std::equal(s.module.begin(), s.module.end(), p.memory.begin() + moduleAt));
        const auto [titleAt, titleSize] = findResource(p, "TEXT", "TITLE");
        EXPECT_EQ(std::string(p.memory.begin() + titleAt, p.memory.begin() + titleAt + titleSize), title);

        // Where the bytes went adds up to the file.
        EXPECT_EQ(shares.headers + shares.unpacker + shares.tables + shares.packedImage + shares.packedModule +
                      shares.padding,
                  p.file.size());
        EXPECT_EQ(shares.packedModule, s.packed.size());
        EXPECT_EQ(shares.decoder, 0x77u);
    }
}

// The unpacker's own imports, which the loader binds before it runs: the
// three functions it calls, read from its IAT, which the descriptor names.
TEST(WindowsImage, TheUnpackersImportsAreTheThreeItCalls) {
    const Song s = song();
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "64-bit" : "32-bit");
        const Packed p = load(program(makeStub({.wide = wide}), s, "t"));
        const uint32_t descriptor = p.directory[1][0], pointer = wide ? 8 : 4;
        EXPECT_EQ(read32(p.memory, descriptor + 16), p.block);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p.memory[read32(p.memory, descriptor + 12)])),
                  "KERNEL32.dll");
        std::vector<std::string> names;
        for (uint32_t i = 0; read32(p.memory, p.block + pointer * i); ++i)
            names.emplace_back(reinterpret_cast<const char*>(&p.memory[read32(p.memory, p.block + pointer * i) + 2]));
        EXPECT_EQ(names, (std::vector<std::string>{"LoadLibraryA", "GetProcAddress", "ExitProcess"}));
        EXPECT_EQ(read32(p.memory, descriptor + 20 + 12), 0u) << "the list ends";
        EXPECT_EQ(p.directory[12][1], 4 * pointer);
    }
}

// Whatever byte of the block changes after the unpacker's imports, the
// checksum refuses it before anything is unpacked (fields, imports' names,
// resource tree, title, both streams), and nothing past the block is left out.
TEST(WindowsImage, TheChecksumCoversEveryByteTheUnpackerReads) {
    const Song s = song();
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "64-bit" : "32-bit");
        const Packed made = load(program(makeStub({.wide = wide}), s, "title"));
        const uint32_t end = made.sections[1].va + made.sections[1].vsize;
        EXPECT_EQ(made.fields + 4 + made.field(1), end) << "checked to the end of the packed module";
        for (uint32_t at = made.fields; at < end; at += (at < made.fields + 64 ? 1 : 97)) {
            Packed p = made;
            p.memory[at] ^= 0x01;
            EXPECT_FALSE(unpack(p)) << "byte at RVA " << at;
        }
        // The checked size itself is held to the image before it is believed.
        Packed p = made;
        put32(p.memory, p.fields + 4, 0xFFFFFF00u);
        EXPECT_FALSE(unpack(p));
    }
}

TEST(WindowsImage, WithoutAModuleTheProgramCarriesTheTitleAlone) {
    const Packed p = load(program(makeStub({}), Song{}, "silent"));
    Packed unpacked = p;
    ASSERT_TRUE(unpack(unpacked));
    EXPECT_EQ(unpacked.field(7), 0u);
    EXPECT_EQ(findResource(unpacked, "XM", "XMFILE").second, 0u);
    EXPECT_EQ(findResource(unpacked, "TEXT", "TITLE").second, 6u);
}

TEST(WindowsImage, RefusesWhatItCannotCarry) {
    const Song s = song();
    struct Case {
        const char* name;
        StubOptions options;
        std::string title;
        const char* reason;
    };
    const Case cases[] = {
        {"no unpacker", {.unpacker = false}, "t", "no unpacker"},
        {"relocations in the unpacker", {.relocationsInUnpacker = true}, "t", "the unpacker has relocations"},
        {"thread-local storage, whose callbacks would run before the unpacker", {.extraDirectory = 9}, "t",
         "thread-local storage"},
        {"resources of the stub's own", {.extraDirectory = 2}, "t", "resources of its own"},
        {"a load configuration", {.extraDirectory = 10}, "t", "load configuration"},
        {"an empty title", {}, "", "1 to 255 bytes"},
        {"a title of 256 bytes", {}, std::string(256, 'x'), "1 to 255 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        EXPECT_TRUE(program(makeStub(c.options), s, c.title, &reason).empty());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
    // Not a Windows program at all, or one for another machine.
    const Bytes notProgram(1000, 0x7F);
    Bytes other = makeStub({}).file;
    put16(other, 0x44, 0xAA64);  // ARM64
    for (const Bytes* file : std::initializer_list<const Bytes*>{&notProgram, &other}) {
        Bytes out;
        std::string reason;
        EXPECT_FALSE(exe_music::windowsProgram(*file, s.module, s.packed, "t", &out, &reason));
        EXPECT_FALSE(reason.empty());
    }
    // A stub cut inside its sections.
    Bytes cut = makeStub({}).file;
    cut.resize(cut.size() - 0x100);
    Bytes out;
    std::string reason;
    EXPECT_FALSE(exe_music::windowsProgram(cut, s.module, s.packed, "t", &out, &reason));
    EXPECT_NE(reason.find("past the end"), std::string::npos) << reason;
}

// The branch filter: the encoder's half and the unpacker's undo each other on
// any bytes, and turn a near call's displacement into the address it reaches.
TEST(X86Filter, UndoesItselfAndStoresWhereNearBranchesGo) {
    std::mt19937 random(11);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes noise(5000), branches(5000);
    for (uint8_t& b : noise) b = uint8_t(random());
    // Mostly branch opcodes, with displacements near and far.
    const uint8_t opcodes[] = {0xE8, 0xE9, 0x0F, 0x85, 0x00, 0xFF};
    for (uint8_t& b : branches) b = opcodes[random() % 6];
    std::vector<Case> cases = {{"noise", noise}, {"branch opcodes and 00/FF bytes", branches},
                               {"a call cut by the end", {0x90, 0xE8, 0x10, 0x00, 0x00}},
                               {"nothing", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes filtered = c.bytes;
        exe_music::x86Filter(filtered.data(), filtered.size());
        xm_x86_unfilter(filtered.data(), filtered.size());
        EXPECT_EQ(filtered, c.bytes);
    }

    struct Branch {
        const char* name;
        Bytes code;
        Bytes filtered;
    };
    const Branch table[] = {
        // At 2, a call 0x10 past its end (7) reaches 0x17.
        {"call forward", {0x90, 0x90, 0xE8, 0x10, 0x00, 0x00, 0x00}, {0x90, 0x90, 0xE8, 0x17, 0x00, 0x00, 0x00}},
        // A jump back 8 from its end (6) reaches -2: kept as 25 bits, signed.
        {"jump back", {0x90, 0xE9, 0xF8, 0xFF, 0xFF, 0xFF}, {0x90, 0xE9, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"conditional jump", {0x0F, 0x84, 0x02, 0x00, 0x00, 0x00}, {0x0F, 0x84, 0x08, 0x00, 0x00, 0x00}},
        // A displacement of 16 MB or more is no near branch: left alone.
        {"far", {0xE8, 0x00, 0x00, 0x00, 0x01}, {0xE8, 0x00, 0x00, 0x00, 0x01}},
    };
    for (const Branch& b : table) {
        SCOPED_TRACE(b.name);
        Bytes code = b.code;
        exe_music::x86Filter(code.data(), code.size());
        EXPECT_EQ(code, b.filtered);
    }
}

}  // namespace
