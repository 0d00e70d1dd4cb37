// What exe-music appends to a Linux program and how the program reads it back
// (tools/exe-music/linux_program.h, platform/sdl/attachment.h): the title and
// the module come back as they went in, and a program whose appended bytes are
// cut short or changed anywhere is refused before its module could play. And
// the page: the template filled as web/build_page.py fills it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builder/xm_builder.h"
#include "platform/sdl/attachment.h"
#include "tools/exe-music/linux_program.h"
#include "tools/exe-music/page.h"
#include "unpack/pack.h"

namespace {

namespace a = platform::attachment;
using Bytes = std::vector<uint8_t>;

// Stands in for the ELF stub: the reader never looks at these bytes.
const Bytes kStub(3000, 0x7F);

Bytes oneChannelModule() {
    xmb::Module m;
    m.channels = 1;
    xmb::addPattern(m, 4);
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1));
    xmb::addInstrument(m, xmb::sample8({0, 40, 80, 40, 0, -40, -80, -40}));
    return xmb::build(m);
}

struct Read {
    bool found = false;        // a trailer that fits the file
    const char* why = nullptr;  // the reader's refusal once found
    std::string title;
    Bytes module;
};

// What the program does with its own file's bytes.
Read readBack(const Bytes& file) {
    Read read;
    a::Layout layout;
    if (file.size() < a::kTrailerSize) return read;
    const uint8_t* trailer = file.data() + file.size() - a::kTrailerSize;
    if (!a::readTrailer(trailer, file.size(), &layout)) return read;
    read.found = true;
    std::string title(layout.titleSize, '\0');
    Bytes module(layout.moduleSize);
    read.why = a::unpackPayload(file.data() + layout.payloadStart, trailer, layout, title.data(), module.data());
    if (!read.why) {
        read.title = title;
        read.module = module;
    }
    return read;
}

Bytes program(const std::string& title, const Bytes& module) {
    const Bytes packed = module.empty() ? Bytes() : xm::pack::pack(module.data(), module.size());
    return exe_music::linuxProgram(kStub, title, packed, static_cast<uint32_t>(module.size()));
}

TEST(LinuxProgram, CarriesTitleAndModuleAfterTheStub) {
    const Bytes module = oneChannelModule();
    struct Case {
        const char* name;
        std::string title;
        Bytes module;
    };
    const Case cases[] = {
        {"a title and a module", "Tekilla Groove (Zalza) [test] v1.0", module},
        {"one byte of title", "x", module},
        {"the longest title", std::string(255, 't'), module},
        {"a title in UTF-8", "M\xc3\xbcsik \xe2\x99\xaa", module},
        {"a title and no module", "silent", {}},
        {"a module of noise", "noise", Bytes(5000, 0x5A)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = program(c.title, c.module);
        ASSERT_TRUE(std::equal(kStub.begin(), kStub.end(), file.begin())) << "the stub's bytes come first, unchanged";
        const Read read = readBack(file);
        ASSERT_TRUE(read.found);
        ASSERT_EQ(read.why, nullptr) << read.why;
        EXPECT_EQ(read.title, c.title);
        EXPECT_EQ(read.module, c.module);
    }
}

TEST(LinuxProgram, CarriesTheModulePacked) {
    const Bytes module(20000, 0x11);
    EXPECT_LT(program("t", module).size(), kStub.size() + 1000);
}

TEST(LinuxProgram, ABareStubCarriesNothing) {
    EXPECT_FALSE(readBack(kStub).found);
    EXPECT_FALSE(readBack(Bytes(10, 0)).found);
    EXPECT_FALSE(readBack(Bytes()).found);
}

// Every byte from the title to the end of the trailer, changed: the program
// finds no trailer or refuses what it finds; it never reads another title or
// module.
TEST(LinuxProgram, AnyChangedByteIsRefused) {
    const std::string title = "Changed";
    const Bytes file = program(title, oneChannelModule());
    for (size_t at = kStub.size(); at < file.size(); ++at) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            Bytes changed = file;
            changed[at] ^= flip;
            const Read read = readBack(changed);
            EXPECT_TRUE(!read.found || read.why) << "byte " << at << " ^ " << int(flip);
        }
    }
}

// Cut anywhere after the stub (a copy or download that stopped): refused.
TEST(LinuxProgram, ACutFileIsRefused) {
    const Bytes file = program("Cut", oneChannelModule());
    for (size_t size = 0; size < file.size(); ++size) {
        const Bytes cut(file.begin(), file.begin() + static_cast<long>(size));
        const Read read = readBack(cut);
        EXPECT_TRUE(!read.found || read.why) << "cut to " << size << " bytes";
    }
}

// Sizes that no file has are refused before anything is read or allocated.
TEST(LinuxProgram, TrailerSizesMustFitTheFile) {
    Bytes file = program("Sizes", oneChannelModule());
    uint8_t* trailer = file.data() + file.size() - a::kTrailerSize;
    struct Case {
        const char* name;
        size_t field;
        uint32_t value;
    };
    const Case cases[] = {
        {"no title", 0, 0},
        {"a title longer than any", 0, a::kMaxTitle + 1},
        {"more packed bytes than the file", 4, 0x7FFFFFFF},
        {"a module larger than any", 8, a::kMaxModule + 1},
        {"packed bytes but no module", 8, 0},
        {"a packed stream without its header", 4, XM_PACK_HEADER_SIZE},
    };
    for (const Case& c : cases) {
        Bytes changed = file;
        a::writeLittle32(changed.data() + changed.size() - a::kTrailerSize + c.field, c.value);
        a::Layout layout;
        EXPECT_FALSE(a::readTrailer(changed.data() + changed.size() - a::kTrailerSize, changed.size(), &layout))
            << c.name;
    }
    a::Layout layout;
    EXPECT_TRUE(a::readTrailer(trailer, file.size(), &layout));
}

TEST(Title, OneLineOfAtMost255Bytes) {
    EXPECT_EQ(exe_music::titleProblem("Tekilla Groove (Zalza)"), "");
    EXPECT_EQ(exe_music::titleProblem(std::string(255, 'x')), "");
    EXPECT_EQ(exe_music::titleProblem("M\xc3\xbcsik"), "");
    EXPECT_NE(exe_music::titleProblem(""), "");
    EXPECT_NE(exe_music::titleProblem(std::string(256, 'x')), "");
    EXPECT_NE(exe_music::titleProblem("two\nlines"), "");
    EXPECT_NE(exe_music::titleProblem("a\rb"), "");
    EXPECT_NE(exe_music::titleProblem("tab\there"), "");
}

TEST(Page, FillsTheTemplatesPlaces) {
    const std::string page = exe_music::fillPage(
        "<title>@TITLE@</title><h1>@TITLE@</h1><script data-ft2=\"@FT2@\">@MODULE@</script>",
        "Rock & <Roll> \"live\" 'n'", {'M', 'a', 'n'}, true);
    EXPECT_EQ(page,
              "<title>Rock &amp; &lt;Roll&gt; &quot;live&quot; &#x27;n&#x27;</title>"
              "<h1>Rock &amp; &lt;Roll&gt; &quot;live&quot; &#x27;n&#x27;</h1>"
              "<script data-ft2=\"1\">TWFu</script>");
    // Text filled in is not searched again: a title may read like a place.
    EXPECT_EQ(exe_music::fillPage("@TITLE@|@MODULE@|@FT2@", "@MODULE@", {}, false), "@MODULE@||0");
    EXPECT_EQ(exe_music::fillPage("@TITLE@ @MODULE@", "t", {}, false), "") << "no @FT2@: not a template";
}

TEST(Page, Base64AsPythonWritesIt) {
    const std::pair<Bytes, std::string> cases[] = {
        {{}, ""}, {{'f'}, "Zg=="}, {{'f', 'o'}, "Zm8="}, {{'f', 'o', 'o'}, "Zm9v"},
        {{0xFF, 0xEF, 0x00, 0x01}, "/+8AAQ=="},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(exe_music::base64(bytes), text);
}

}  // namespace
