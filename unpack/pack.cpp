#include "unpack/pack.h"

#include <cstdlib>

#include "LzmaEnc.h"

namespace xm::pack {

namespace {

void* allocate(void*, size_t size) { return std::malloc(size); }
void release(void*, void* address) { std::free(address); }
ISzAlloc allocator = {allocate, release};

// One encoding with these literal-context, literal-position and
// position bits and the encoder's longest match it looks for (fb); empty on
// failure.
std::vector<uint8_t> encode(const uint8_t* data, size_t size, int lc, int lp, int pb, int fb = 273) {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 9;
    props.lc = lc;
    props.lp = lp;
    props.pb = pb;
    props.fb = fb;
    props.algo = 1;
    props.btMode = 1;
    props.numHashBytes = 4;
    props.mc = 1u << 30;
    props.numThreads = 1;
    // The whole input in the window; the decoder keeps no window of its own
    // (it writes into the output), so a large one costs the programs nothing.
    uint32_t dictionary = 1u << 12;
    while (dictionary < size && dictionary < (1u << 27)) dictionary <<= 1;
    props.dictSize = dictionary;
    props.reduceSize = static_cast<UInt32>(size);
    std::vector<uint8_t> out(5 + size + size / 2 + 1024);
    SizeT propsSize = 5;
    SizeT outSize = out.size() - 5;
    const SRes result = LzmaEncode(out.data() + 5, &outSize, data, size, &props, out.data(), &propsSize,
                                   0, nullptr, &allocator, &allocator);
    if (result != SZ_OK || propsSize != 5) return {};
    out.resize(5 + outSize);
    return out;
}

}  // namespace

std::vector<uint8_t> pack(const uint8_t* data, size_t size) {
    // Modules are mostly sample data of 8- and 16-bit deltas: few literal
    // context bits, and position bits for 16-bit samples, often do better than
    // the defaults made for text and code.
    static const int kSettings[][3] = {{3, 0, 2}, {0, 0, 0}, {1, 1, 1}, {0, 1, 1}};
    std::vector<uint8_t> best;
    for (const auto& s : kSettings) {
        std::vector<uint8_t> packed = encode(data, size, s[0], s[1], s[2]);
        if (!packed.empty() && (best.empty() || packed.size() < best.size())) best.swap(packed);
    }
    return best;
}

std::vector<uint8_t> packCode(const uint8_t* data, size_t size) {
    // Measured on the Windows programs' images (64-bit and 32-bit, both
    // programs): two literal context bits, no position bits, and short
    // matches preferred to long ones pack them 90 to 100 bytes smaller than
    // the module's settings; either of these two is the best for each.
    std::vector<uint8_t> best;
    for (const int fb : {32, 48}) {
        std::vector<uint8_t> packed = encode(data, size, 2, 0, 0, fb);
        if (!packed.empty() && (best.empty() || packed.size() < best.size())) best.swap(packed);
    }
    return best;
}

}  // namespace xm::pack
