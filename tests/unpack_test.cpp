// The programs' decoder (unpack/unpack.h) against the tools' packer: what is
// packed comes back byte for byte, and a stream that is cut, changed, padded
// or asked for the wrong size is refused rather than unpacked into something
// else. The checksum is CRC-32 as zlib computes it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "builder/xm_builder.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes noise(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// A module with 8- and 16-bit samples, as exe-music packs them.
Bytes module() {
    xmb::Module m = xmb::smallModule();
    std::vector<int16_t> wave;
    for (int i = 0; i < 4000; ++i) wave.push_back(static_cast<int16_t>((i * 37 % 2000) * 16 - 16000));
    xmb::addInstrument(m, xmb::sample16(wave));
    return xmb::build(m);
}

bool unpacks(const Bytes& packed, size_t size, Bytes* out) {
    out->assign(size, 0xAA);
    return xm_unpack(packed.data(), packed.size(), out->data(), out->size()) != 0;
}

struct Input {
    const char* name;
    Bytes bytes;
};

std::vector<Input> inputs() {
    return {
        {"a module", module()},
        {"noise that does not pack", noise(3000, 7)},
        {"one byte", {42}},
        {"a long run of one byte", Bytes(100000, 0x80)},
    };
}

TEST(Unpack, GivesBackWhatWasPacked) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        const Bytes packed = xm::pack::pack(input.bytes.data(), input.bytes.size());
        ASSERT_GT(packed.size(), size_t(XM_PACK_HEADER_SIZE));
        Bytes out;
        ASSERT_TRUE(unpacks(packed, input.bytes.size(), &out));
        EXPECT_EQ(out, input.bytes);
    }
    // Repetition packs: the module and the run take far less than they hold.
    const Bytes run(100000, 0x80);
    EXPECT_LT(xm::pack::pack(run.data(), run.size()).size(), 200u);
}

TEST(Unpack, RefusesTheWrongSize) {
    const Bytes bytes = module();
    const Bytes packed = xm::pack::pack(bytes.data(), bytes.size());
    Bytes out;
    EXPECT_FALSE(unpacks(packed, bytes.size() - 1, &out)) << "a stream that goes on past the output";
    EXPECT_FALSE(unpacks(packed, bytes.size() + 1, &out)) << "a stream that ends before the output";
}

TEST(Unpack, RefusesACutOrPaddedStream) {
    const Bytes bytes = module();
    const Bytes packed = xm::pack::pack(bytes.data(), bytes.size());
    Bytes out;
    for (size_t size : {size_t(0), size_t(4), size_t(5), size_t(6), packed.size() / 2, packed.size() - 1}) {
        const Bytes cut(packed.begin(), packed.begin() + static_cast<long>(size));
        EXPECT_FALSE(unpacks(cut, bytes.size(), &out)) << "cut to " << size << " bytes";
    }
    Bytes padded = packed;
    padded.push_back(0);
    EXPECT_FALSE(unpacks(padded, bytes.size(), &out)) << "a byte after the stream";
}

TEST(Unpack, RefusesPropertiesItCannotDecode) {
    const Bytes bytes = module();
    const Bytes packed = xm::pack::pack(bytes.data(), bytes.size());
    // The first byte is (pb * 5 + lp) * 9 + lc.
    for (const uint8_t properties : {uint8_t(9 * 5 * 5), uint8_t((0 * 5 + 1) * 9 + 4)}) {
        Bytes changed = packed;
        changed[0] = properties;  // beyond LZMA's ranges; lc + lp above the decoder's tables
        Bytes out;
        EXPECT_FALSE(unpacks(changed, bytes.size(), &out)) << int(properties);
    }
}

// LZMA carries no check of its own: a changed byte may still decode. It then
// never gives the original bytes back, and the containers' checksum (below)
// is what refuses it.
TEST(Unpack, AChangedByteNeverGivesTheOriginalBack) {
    const Bytes bytes = module();
    const Bytes packed = xm::pack::pack(bytes.data(), bytes.size());
    for (size_t at = XM_PACK_HEADER_SIZE; at < packed.size(); ++at) {
        Bytes changed = packed;
        changed[at] ^= 0x01;
        Bytes out;
        if (unpacks(changed, bytes.size(), &out)) {
            EXPECT_NE(out, bytes) << "bit 0 of byte " << at;
        }
    }
}

TEST(Unpack, ChecksumIsCrc32) {
    const std::string text = "123456789";
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(xm_checksum(0, data, text.size()), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(xm_checksum(0, data, 0), 0u);
    // Blocks chain: the sum of the whole is the sum of its parts in turn.
    EXPECT_EQ(xm_checksum(xm_checksum(0, data, 4), data + 4, 5), 0xCBF43926u);
}

}  // namespace
