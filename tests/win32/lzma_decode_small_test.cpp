// The 32-bit unpacker's decoder in assembly (platform/win32/lzma_decode_i686.S)
// against what the tools pack: every setting the packer uses, on a module, on
// code (this program's own file), on noise and on long runs, gives back the
// bytes packed, and it never writes past the output it is given, however
// short. Built and run in the 32-bit Windows stage only (scripts/windows.sh
// --i686), where the decoder exists.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/builder/xm_builder.h"
#include "platform/win32/packed_image.h"
#include "unpack/pack.h"

extern "C" int xm_lzma_decode_small(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t outSize,
                                    uint16_t* tables);

namespace {

using Bytes = std::vector<uint8_t>;

struct Input {
    std::string name;
    Bytes bytes;
};

Bytes ownFile() {
    Bytes bytes;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    if (std::FILE* file = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(file)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(file);
    }
    return bytes;
}

std::vector<Input> inputs() {
    std::mt19937 random(3);
    Bytes noise(5000);
    for (uint8_t& b : noise) b = uint8_t(random());
    Bytes runs;
    for (int i = 0; i < 50; ++i) runs.insert(runs.end(), size_t(100 + i * 37), uint8_t(i * 5));
    xmb::Module song = xmb::smallModule();
    std::vector<int16_t> wave;
    for (int i = 0; i < 6000; ++i) wave.push_back(int16_t((i * 29 % 3000) * 10 - 15000));
    xmb::addInstrument(song, xmb::sample16(wave));
    return {{"a module", xmb::build(song)}, {"code: this program", ownFile()}, {"noise", noise},
            {"runs", runs}, {"one byte", {7}}};
}

// Decodes into a buffer with guard bytes after the output.
bool decode(const Bytes& packed, size_t size, Bytes* out) {
    std::vector<uint16_t> tables(XM_PACKED_TABLES / 2);
    out->assign(size + 64, 0xAA);
    return xm_lzma_decode_small(packed.data(), packed.size(), out->data(), size, tables.data()) != 0;
}

TEST(LzmaDecodeSmall, GivesBackWhatWasPacked) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        ASSERT_FALSE(input.bytes.empty());
        for (const bool code : {false, true}) {
            const Bytes packed = code ? xm::pack::packCode(input.bytes.data(), input.bytes.size())
                                      : xm::pack::pack(input.bytes.data(), input.bytes.size());
            SCOPED_TRACE(code ? "packed as code" : "packed as a module");
            Bytes out;
            ASSERT_TRUE(decode(packed, input.bytes.size(), &out));
            EXPECT_TRUE(std::equal(input.bytes.begin(), input.bytes.end(), out.begin()));
            EXPECT_EQ(out.back(), 0xAA) << "a byte past the output written";
        }
    }
}

TEST(LzmaDecodeSmall, StopsAtTheEndOfTheOutput) {
    const Bytes bytes = inputs()[0].bytes;
    const Bytes packed = xm::pack::pack(bytes.data(), bytes.size());
    for (const size_t size : {bytes.size() - 1, bytes.size() / 2, size_t(1), size_t(0)}) {
        Bytes out;
        decode(packed, size, &out);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + long(size), out.begin())) << size;
        EXPECT_TRUE(std::all_of(out.begin() + long(size), out.end(), [](uint8_t b) { return b == 0xAA; }))
            << "past " << size << " bytes";
    }
}

TEST(LzmaDecodeSmall, RefusesPropertiesBeyondItsTables) {
    const Bytes bytes = inputs()[0].bytes;
    Bytes packed = xm::pack::pack(bytes.data(), bytes.size());
    packed[0] = (0 * 5 + 1) * 9 + 4;  // lc 4, lp 1
    Bytes out;
    EXPECT_FALSE(decode(packed, bytes.size(), &out));
}

}  // namespace
