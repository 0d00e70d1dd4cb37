// The frame loops of the mixer: within one segment they only count,
// interpolate and accumulate. Every frame is the same float arithmetic in
// every loop: v = s0 + w (s1 - s0) with w = (frac >> 1) 2^-31, then
// out += v x gain, each product and sum rounded on its own.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "player/program_build.h"

// (The compact mixer of the programs needs none of the wide loops.)
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(XM_COMPACT_MIXER)
#include <emmintrin.h>
#define XM_MIX_SSE2 1
#endif
// AVX2 where the compiler can build it for one function and the processor
// says it has it; the build itself stays on the x86-64 baseline. Not on
// Windows: its stack is only 16-byte aligned and GCC there does not realign
// for 32-byte spills, so a spilled register would fault; SSE2 gives the same bits.
#if defined(XM_MIX_SSE2) && defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define XM_MIX_AVX2 1
#define XM_MIX_AVX512 1
#endif

#include "player/mix/position.h"
#include "player/module/song.h"

namespace xm::engine {

inline constexpr float kFracUnit = 0x1p-31f;  // weight of one unit of positionFrac >> 1

// One interpolated frame. Clamp is the careful variant for segments that may
// sit below frame 0 (a loop that starts at frame 0 can leave the position a
// fraction of a frame under it): frame 0 stands in for the frame before it,
// so nothing before the sample's memory is read.
template <bool Clamp>
inline float frameValue(const int16_t* data, int64_t pos) {
    int32_t whole = static_cast<int32_t>(pos >> 32);
    int32_t i0 = Clamp ? std::max(whole, 0) : whole;
    int32_t i1 = Clamp ? std::max(whole + 1, 0) : whole + 1;
    float s0 = data[i0];
    float s1 = data[i1];
    float w = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(pos) >> 1)) * kFracUnit;
    return s0 + w * (s1 - s0);
}

// Fixed gains, two frames per pass: the plain loop every target can run.
template <bool Backward, bool Clamp>
inline int64_t mixPairsPlain(float* out, int32_t pairs, const int16_t* data, int64_t pos,
                             uint64_t step, float gL, float gR) {
    for (int32_t i = 0; i < pairs; ++i) {
        float v0 = frameValue<Clamp>(data, pos);
        pos = advancePosition<Backward>(pos, step);
        float v1 = frameValue<Clamp>(data, pos);
        pos = advancePosition<Backward>(pos, step);
        out[0] += v0 * gL;
        out[1] += v0 * gR;
        out[2] += v1 * gL;
        out[3] += v1 * gR;
        out += 4;
    }
    return pos;
}

// One frame per pass; the gains move by dL, dR after every frame.
template <bool Backward, bool Clamp>
inline int64_t mixSingles(float* out, int32_t frames, const int16_t* data, int64_t pos,
                          uint64_t step, float& rL, float& rR, float dL, float dR) {
    float l = rL, r = rR;
    for (int32_t i = 0; i < frames; ++i) {
        float v = frameValue<Clamp>(data, pos);
        pos = advancePosition<Backward>(pos, step);
        out[0] += v * l;
        out[1] += v * r;
        out += 2;
        l += dL;
        r += dR;
    }
    rL = l;
    rR = r;
    return pos;
}

#ifdef XM_MIX_SSE2
// Both frames of a position's pair at once, s0 in the low half (little endian).
inline __m128i framePairAt(const int16_t* data, uint64_t halfPos) {
    int32_t pair;
    std::memcpy(&pair, data + (static_cast<int64_t>(halfPos) >> 31), sizeof pair);
    return _mm_cvtsi32_si128(pair);
}

// The wide loops step in half-positions (the position without its lowest
// bit, which every frame drops): lane j reads at q + j x h, and the dropped
// bit `odd` comes back at the end.
struct HalfSteps {
    uint64_t odd;  // the step's lowest bit
    uint64_t h;    // the step in half units, negated going backward (rounded up to even first)
    uint64_t q;    // the half-position of the first frame
};

template <bool Backward>
inline HalfSteps halfSteps(int64_t pos, uint64_t step) {
    const uint64_t odd = step & 1;
    return {odd, Backward ? 0 - ((step + odd) >> 1) : step >> 1, static_cast<uint64_t>(pos >> 1)};
}

// Fixed gains, four frames per pass in SSE2, the same operations in the same
// order as the plain loop. The interpolation never reads the lowest fraction
// bit, and without it the positions of a segment are exact steps of half the
// step (rounded up to even going backward): a frame's half-position is
// q0 + j x h, its whole part q >> 31 and its weight the low 31 bits, which
// four 32-bit lanes can count for themselves. Only the sample reads are
// scalar. Segments that may reach below frame 0 take the plain loop.
template <bool Backward>
inline int64_t mixPairsSse2(float* out, int32_t pairs, const int16_t* data, int64_t pos,
                            uint64_t step, float gL, float gR) {
    const int32_t quads = pairs / 2;
    if (quads > 0) {
        const HalfSteps half = halfSteps<Backward>(pos, step);
        const uint64_t odd = half.odd, h = half.h;
        uint64_t q = half.q;
        const uint32_t q32 = static_cast<uint32_t>(q), h32 = static_cast<uint32_t>(h);
        __m128i frac = _mm_set_epi32(static_cast<int32_t>(q32 + 3 * h32), static_cast<int32_t>(q32 + 2 * h32),
                                     static_cast<int32_t>(q32 + h32), static_cast<int32_t>(q32));
        const __m128i fracStep = _mm_set1_epi32(static_cast<int32_t>(4 * h32));
        const __m128i fracMask = _mm_set1_epi32(0x7FFFFFFF);
        const __m128 unit = _mm_set1_ps(kFracUnit);
        const __m128 gains = _mm_set_ps(gR, gL, gR, gL);
        for (int32_t i = 0; i < quads; ++i) {
            const __m128i x0 = framePairAt(data, q);
            const __m128i x1 = framePairAt(data, q + h);
            const __m128i x2 = framePairAt(data, q + 2 * h);
            const __m128i x3 = framePairAt(data, q + 3 * h);
            q += 4 * h;
            const __m128i x = _mm_unpacklo_epi64(_mm_unpacklo_epi32(x0, x1), _mm_unpacklo_epi32(x2, x3));
            const __m128 s0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16));
            const __m128 s1 = _mm_cvtepi32_ps(_mm_srai_epi32(x, 16));
            const __m128 w = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(frac, fracMask)), unit);
            frac = _mm_add_epi32(frac, fracStep);
            const __m128 v = _mm_add_ps(s0, _mm_mul_ps(w, _mm_sub_ps(s1, s0)));
            __m128 o0 = _mm_loadu_ps(out);
            __m128 o1 = _mm_loadu_ps(out + 4);
            o0 = _mm_add_ps(o0, _mm_mul_ps(_mm_unpacklo_ps(v, v), gains));
            o1 = _mm_add_ps(o1, _mm_mul_ps(_mm_unpackhi_ps(v, v), gains));
            _mm_storeu_ps(out, o0);
            _mm_storeu_ps(out + 4, o1);
            out += 8;
        }
        // After at least one frame the lowest bit is the step's own.
        pos = static_cast<int64_t>(2 * q + odd);
    }
    return mixPairsPlain<Backward, false>(out, pairs - 2 * quads, data, pos, step, gL, gR);
}
#endif

#ifdef XM_MIX_AVX2
// (The detection is run here: static initialisers may come before its own.)
inline const bool hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

// The four-frame loop eight frames wide: the same lanes, twice as many.
template <bool Backward>
__attribute__((target("avx2"))) int64_t mixPairsAvx2(float* out, int32_t pairs, const int16_t* data,
                                                     int64_t pos, uint64_t step, float gL, float gR) {
    const int32_t octets = pairs / 4;
    if (octets > 0) {
        const HalfSteps half = halfSteps<Backward>(pos, step);
        const uint64_t odd = half.odd, h = half.h;
        uint64_t q = half.q;
        const uint32_t q32 = static_cast<uint32_t>(q), h32 = static_cast<uint32_t>(h);
        __m256i frac = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(q32)),
                                        _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int32_t>(h32)),
                                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        const __m256i fracStep = _mm256_set1_epi32(static_cast<int32_t>(8 * h32));
        const __m256i fracMask = _mm256_set1_epi32(0x7FFFFFFF);
        const __m256 unit = _mm256_set1_ps(kFracUnit);
        const __m256 gains = _mm256_setr_ps(gL, gR, gL, gR, gL, gR, gL, gR);
        for (int32_t i = 0; i < octets; ++i) {
            const __m128i x0 = framePairAt(data, q);
            const __m128i x1 = framePairAt(data, q + h);
            const __m128i x2 = framePairAt(data, q + 2 * h);
            const __m128i x3 = framePairAt(data, q + 3 * h);
            const __m128i x4 = framePairAt(data, q + 4 * h);
            const __m128i x5 = framePairAt(data, q + 5 * h);
            const __m128i x6 = framePairAt(data, q + 6 * h);
            const __m128i x7 = framePairAt(data, q + 7 * h);
            q += 8 * h;
            const __m128i lo = _mm_unpacklo_epi64(_mm_unpacklo_epi32(x0, x1), _mm_unpacklo_epi32(x2, x3));
            const __m128i hi = _mm_unpacklo_epi64(_mm_unpacklo_epi32(x4, x5), _mm_unpacklo_epi32(x6, x7));
            const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
            const __m256 s0 = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(x, 16), 16));
            const __m256 s1 = _mm256_cvtepi32_ps(_mm256_srai_epi32(x, 16));
            const __m256 w = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(frac, fracMask)), unit);
            frac = _mm256_add_epi32(frac, fracStep);
            const __m256 v = _mm256_add_ps(s0, _mm256_mul_ps(w, _mm256_sub_ps(s1, s0)));
            // Per 128-bit half: frames 0, 1 | 4, 5 and 2, 3 | 6, 7, each twice.
            const __m256 a = _mm256_mul_ps(_mm256_unpacklo_ps(v, v), gains);
            const __m256 b = _mm256_mul_ps(_mm256_unpackhi_ps(v, v), gains);
            __m256 o0 = _mm256_loadu_ps(out);
            __m256 o1 = _mm256_loadu_ps(out + 8);
            o0 = _mm256_add_ps(o0, _mm256_permute2f128_ps(a, b, 0x20));
            o1 = _mm256_add_ps(o1, _mm256_permute2f128_ps(a, b, 0x31));
            _mm256_storeu_ps(out, o0);
            _mm256_storeu_ps(out + 8, o1);
            out += 16;
        }
        pos = static_cast<int64_t>(2 * q + odd);
    }
    return mixPairsSse2<Backward>(out, pairs - 4 * octets, data, pos, step, gL, gR);
}
#endif

#ifdef XM_MIX_AVX512
inline const bool hasAvx512 = (__builtin_cpu_init(), __builtin_cpu_supports("avx512f"));

// Steps below this take the sixteen-frame loop.
inline constexpr uint64_t kWindowStepLimit = uint64_t{2} << 32;

// The lanes of the sixteen-frame loop: each keeps its own frame index and the
// low 31 bits of its half-position (the weight), and carries from one into
// the other as it advances by sixteen frames.
struct WindowLanes {
    __m512i index;
    __m512i frac;
    __m512i advanceWhole;
    __m512i advanceFrac;
    uint64_t q;        // half-position of lane 0
    uint64_t h;        // half-step, modulo 2^64
    __m512 gains;
};

// Plain vector forms of a few conversions and shifts: the intrinsics for them
// in GCC 12 pass an uninitialised operand that -Wmaybe-uninitialized reports.
using WideI32 = int32_t __attribute__((vector_size(64)));
using WideU32 = uint32_t __attribute__((vector_size(64)));
using WideI64 = int64_t __attribute__((vector_size(64)));
using WideF32 = float __attribute__((vector_size(64)));
using HalfI32 = int32_t __attribute__((vector_size(32)));

__attribute__((target("avx512f"), always_inline)) inline __m512i widenFrames(const int16_t* p) {
    return _mm512_maskz_cvtepi16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

__attribute__((target("avx512f"), always_inline)) inline __m512 toFloat(__m512i x) {
    return reinterpret_cast<__m512>(__builtin_convertvector(reinterpret_cast<WideI32>(x), WideF32));
}

// One pass over n frames, 16 or (Masked) fewer.
template <bool Backward, bool Masked>
__attribute__((target("avx512f"), always_inline)) inline void mixWindowPass(WindowLanes& l, float* out,
                                                                           const int16_t* data, int32_t n) {
    // The lowest frame of the pass: the first going forward, the last going backward.
    const int32_t lowest =
        static_cast<int32_t>(static_cast<int64_t>(Backward ? l.q + static_cast<uint64_t>(n - 1) * l.h : l.q) >> 31);
    const __m512i rel = _mm512_sub_epi32(l.index, _mm512_set1_epi32(lowest));
    const int16_t* window = data + lowest;
    const __m512 s0 = toFloat(_mm512_permutex2var_epi32(widenFrames(window), rel, widenFrames(window + 16)));
    const __m512 s1 = toFloat(_mm512_permutex2var_epi32(widenFrames(window + 1), rel, widenFrames(window + 17)));
    const __m512 w = _mm512_mul_ps(toFloat(l.frac), _mm512_set1_ps(kFracUnit));
    const __m512i sum = _mm512_add_epi32(l.frac, l.advanceFrac);
    const __m512i carry = reinterpret_cast<__m512i>(reinterpret_cast<WideU32>(sum) >> 31);
    l.index = _mm512_add_epi32(_mm512_add_epi32(l.index, l.advanceWhole), carry);
    l.frac = _mm512_and_si512(sum, _mm512_set1_epi32(0x7FFFFFFF));
    l.q += 16 * l.h;
    const __m512 v = _mm512_add_ps(s0, _mm512_mul_ps(w, _mm512_sub_ps(s1, s0)));
    const __m512 a = _mm512_mul_ps(
        _mm512_maskz_permutexvar_ps(0xFFFF, _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7), v),
        l.gains);
    const __m512 b = _mm512_mul_ps(
        _mm512_maskz_permutexvar_ps(0xFFFF, _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15), v),
        l.gains);
    if constexpr (Masked) {
        const __mmask16 maskA = static_cast<__mmask16>(n >= 8 ? 0xFFFF : (1u << (2 * n)) - 1);
        const __mmask16 maskB = static_cast<__mmask16>(n > 8 ? (1u << (2 * (n - 8))) - 1 : 0);
        _mm512_mask_storeu_ps(out, maskA, _mm512_add_ps(_mm512_maskz_loadu_ps(maskA, out), a));
        _mm512_mask_storeu_ps(out + 16, maskB, _mm512_add_ps(_mm512_maskz_loadu_ps(maskB, out + 16), b));
    } else {
        _mm512_storeu_ps(out, _mm512_add_ps(_mm512_loadu_ps(out), a));
        _mm512_storeu_ps(out + 16, _mm512_add_ps(_mm512_loadu_ps(out + 16), b));
    }
}

// Sixteen frames per pass, for steps below two frames. The sixteen frames of
// a pass then lie within 31 frames above the lowest of them, so in place of
// sixteen scalar reads the pass reads the 33 frames from the lowest one on,
// widened to 32-bit lanes, and picks each lane's s0 and s1 out of them. The
// window reaches up to 32 frames above a frame that is played, which stays
// within the sample's spare frames. A shorter last pass is masked.
template <bool Backward>
__attribute__((target("avx512f"))) int64_t mixPairsAvx512(float* out, int32_t pairs, const int16_t* data,
                                                          int64_t pos, uint64_t step, float gL, float gR) {
    const int32_t frames = 2 * pairs;
    if (frames <= 0) return pos;
    const uint64_t odd = step & 1;
    const uint64_t size = Backward ? (step + odd) >> 1 : step >> 1;  // below 2^32
    WindowLanes l;
    l.h = Backward ? 0 - size : size;
    l.q = static_cast<uint64_t>(pos >> 1);
    const uint64_t end = l.q + static_cast<uint64_t>(frames) * l.h;
    l.frac = _mm512_and_si512(
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(l.q)),
                         _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                            _mm512_set1_epi32(static_cast<int32_t>(l.h)))),
        _mm512_set1_epi32(0x7FFFFFFF));
    // Frame indices from the 64-bit half-positions, eight lanes at a time.
    const __m512i q64 = _mm512_set1_epi64(static_cast<int64_t>(l.q));
    const __m512i offsets = _mm512_maskz_mul_epu32(0xFF, _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7),
                                                   _mm512_set1_epi64(static_cast<int64_t>(size)));
    const __m512i eight = _mm512_set1_epi64(static_cast<int64_t>(8 * size));
    const WideI64 low = reinterpret_cast<WideI64>(Backward ? _mm512_sub_epi64(q64, offsets)
                                                           : _mm512_add_epi64(q64, offsets));
    const WideI64 high = reinterpret_cast<WideI64>(Backward ? _mm512_sub_epi64(reinterpret_cast<__m512i>(low), eight)
                                                            : _mm512_add_epi64(reinterpret_cast<__m512i>(low), eight));
    const HalfI32 lowIndex = __builtin_convertvector(low >> 31, HalfI32);
    const HalfI32 highIndex = __builtin_convertvector(high >> 31, HalfI32);
    l.index = reinterpret_cast<__m512i>(__builtin_shufflevector(lowIndex, highIndex, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                                                                9, 10, 11, 12, 13, 14, 15));
    const uint64_t advance = 16 * l.h;
    l.advanceFrac = _mm512_set1_epi32(static_cast<int32_t>(advance & 0x7FFFFFFF));
    l.advanceWhole = _mm512_set1_epi32(static_cast<int32_t>(static_cast<int64_t>(advance) >> 31));
    l.gains = _mm512_setr_ps(gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR, gL, gR);

    for (int32_t i = 0; i < frames / 16; ++i, out += 32) mixWindowPass<Backward, false>(l, out, data, 16);
    if (frames % 16 != 0) mixWindowPass<Backward, true>(l, out, data, frames % 16);
    // After at least one frame the lowest bit is the step's own.
    return static_cast<int64_t>(2 * end + odd);
}
#endif

// Fixed gains, two frames per pass (four, eight or sixteen where SSE2, AVX2 or
// AVX-512 is at hand).
template <bool Backward, bool Clamp>
inline int64_t mixPairs(float* out, int32_t pairs, const int16_t* data, int64_t pos, uint64_t step,
                        float gL, float gR) {
#ifdef XM_MIX_SSE2
    if constexpr (!Clamp) {
#ifdef XM_MIX_AVX512
        if (hasAvx512 && step < kWindowStepLimit)
            return mixPairsAvx512<Backward>(out, pairs, data, pos, step, gL, gR);
#endif
#ifdef XM_MIX_AVX2
        if (hasAvx2) return mixPairsAvx2<Backward>(out, pairs, data, pos, step, gL, gR);
#endif
        return mixPairsSse2<Backward>(out, pairs, data, pos, step, gL, gR);
    }
#endif
    return mixPairsPlain<Backward, Clamp>(out, pairs, data, pos, step, gL, gR);
}

}  // namespace xm::engine
