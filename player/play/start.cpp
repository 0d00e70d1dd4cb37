#include "player/play/start.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "player/play/channel.h"
#include "player/render.h"
#include "player/play/position.h"
#include "player/rules/ft2/notes.h"
#include "player/mix/voice.h"

namespace xm {

int32_t blockFrames = 0;
int32_t ringFrames = 0;
int32_t blockCount = 0;
int16_t* pcmRing = nullptr;
float* floatRing = nullptr;
Song* playingSong = nullptr;
int32_t fillIndex = 0;

namespace {

void* floatRingAllocation = nullptr;  // floatRing lies 16-byte aligned inside it
uint64_t framesFilled = 0;            // by the blocks filled since the reset
StopHook playbackStopHook = nullptr;

void computeOutputSizes() {
    blockFrames = (mixRate * 20 / 1000 + 3) & ~3;
    ringFrames = 2 * (bufferLengthMs / 20) * blockFrames;
    blockCount = ringFrames / blockFrames;
    computeRampLength();
}

}  // namespace

void releaseRings() {
    std::free(floatRingAllocation);
    floatRingAllocation = nullptr;
    floatRing = nullptr;
    std::free(pcmRing);
    pcmRing = nullptr;
}

bool allocateRings() {
    pcmRing = static_cast<int16_t*>(std::calloc(size_t(ringFrames) * 2, sizeof(int16_t)));
    floatRingAllocation = std::calloc(size_t(ringFrames) * 2 * sizeof(float) + 256, 1);
    if (!pcmRing || !floatRingAllocation) {
        releaseRings();
        return false;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(floatRingAllocation);
    floatRing = reinterpret_cast<float*>((start + 15) & ~uintptr_t{15});
    return true;
}

void setPlaybackStopHook(StopHook hook) { playbackStopHook = hook; }

void stopOutput() {
    stopRendering();
    if (playbackStopHook) playbackStopHook();
    playingSong = nullptr;  // also one that resetPlayback alone made current
    fillIndex = 0;
}

bool startOrderExists(const Song* song, int32_t order) {
    return order == 0 || (order > 0 && order < ordersInPlay(song));
}

void resetPlayback(Song* song, int32_t startOrder) {
    computeOutputSizes();
    resetVoices();
    song->globalVolume = song->defaultGlobalVolume;
    song->speed = song->defaultSpeed;
    song->order = startOrder;
    song->row = 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    song->nextOrder = -1;
    song->nextRow = -1;
    song->samplesUntilTick = 0;  // the first block begins with a tick
    setBpm(song, song->defaultBpm);
    const int32_t used = std::clamp<int32_t>(song->numChannels, 0, kChannelCount);
    for (int32_t i = 0; i < used; i++) {
        channels[i] = Channel{};
        channels[i].voice = &voices[i];
    }
    song->playbackMode = song->chosenMode;
    if (isFt2(song)) ft2StartPlayback(song);
    playingSong = song;
    fillIndex = 0;
    framesFilled = 0;
    resetTickBookkeeping();
}

void fillBlock() {
    Song* song = playingSong;
    if (!song || !pcmRing || !floatRing) return;
    const int32_t start = fillIndex * blockFrames;
    float* block = floatRing + size_t(start) * 2;
    std::memset(block, 0, size_t(blockFrames) * 2 * sizeof(float));
    int32_t left = song->samplesUntilTick;
    int32_t done = 0;
    while (done < blockFrames) {
        if (left <= 0) {
            runTick(song, framesFilled + uint64_t(done));
            // A tick without frames could never be left behind.
            left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
        }
        const int32_t n = left < blockFrames - done ? left : blockFrames - done;
        mixVoices(block + size_t(done) * 2, n);
        done += n;
        left -= n;
    }
    song->samplesUntilTick = left;
    convertToPcm16(pcmRing + size_t(start) * 2, block, blockFrames);
    framesFilled += uint64_t(blockFrames);
    if (++fillIndex >= blockCount) fillIndex = 0;
}

void convertToPcm16(int16_t* out, const float* in, int32_t frames) {
    if (frames <= 0 || !out || !in) return;
    const int32_t count = frames * 2;
    int32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Same results four at a time: the conversion rounds to nearest even (the
    // default rounding mode), the clamp keeps it in range, the pack saturates.
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        __m128 a = _mm_loadu_ps(in + i);
        __m128 b = _mm_loadu_ps(in + i + 4);
        a = _mm_and_ps(a, _mm_cmpord_ps(a, a));  // not a number: 0
        b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
        a = _mm_min_ps(_mm_max_ps(a, low), high);
        b = _mm_min_ps(_mm_max_ps(b, low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < count; i++) {
        float v = in[i];
        // Clipping before rounding gives the same result and keeps lrint in range.
        if (!(v > -32768.0f)) v = v != v ? 0.0f : -32768.0f;
        if (v > 32767.0f) v = 32767.0f;
        out[i] = int16_t(std::lrint(v));  // nearest, ties to even
    }
}

}  // namespace xm
