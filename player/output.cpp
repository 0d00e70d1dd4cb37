#include "player/output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "platform/thread.h"
#include "platform/wave_out.h"
#include "player/channel.h"
#include "player/stream.h"
#include "player/voice.h"

namespace xm {

int32_t blockFrames = 0;
int32_t ringFrames = 0;
int32_t blockCount = 0;
int16_t* pcmRing = nullptr;
float* floatRing = nullptr;
Song* playingSong = nullptr;
int32_t fillIndex = 0;

std::atomic<bool> stopRequested{false};
std::atomic<bool> mixerBusy{false};
std::atomic<bool> mixerFinished{true};

namespace {

platform::WaveOutDevice* waveOutDevice = nullptr;
platform::WaveBuffer waveHeader{};
bool headerPrepared = false;
platform::Thread* mixerThread = nullptr;
void* floatRingAllocation = nullptr;  // floatRing lies 16-byte aligned inside it
// Rings a device would not give back: never freed, as its driver may still
// read them (the list itself is never destroyed either).
void keepRingForDevice(int16_t* ring) {
    static auto* kept = new std::vector<int16_t*>;
    kept->push_back(ring);
}

// The device counts played bytes in 32 bits, which wrap after about 6 h 46 min;
// the ring position must not jump there. Only forward movement, measured
// modulo 2^32 from the furthest reading so far, moves it: a reading behind
// that one (a device whose reading jitters, on either side of the wrap) moves
// nothing. Mixer thread only.
uint32_t furthestReading = 0;
uint64_t playedBytes = 0;

uint64_t extendPlayPosition(uint32_t reading) {
    const uint32_t forward = reading - furthestReading;
    if (forward < 0x80000000u) {
        playedBytes += forward;
        furthestReading = reading;
    }
    return playedBytes;
}

void computeOutputSizes() {
    blockFrames = (mixRate * 20 / 1000 + 3) & ~3;
    ringFrames = 2 * (bufferLengthMs / 20) * blockFrames;
    blockCount = ringFrames / blockFrames;
    computeRampLength();
}

void releaseRings() {
    std::free(floatRingAllocation);
    floatRingAllocation = nullptr;
    floatRing = nullptr;
    std::free(pcmRing);
    pcmRing = nullptr;
}

// Both rings zero-filled, or neither.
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

// Leaves playSong stopped after a failure further in than opening the device.
bool failPlayback(Song* song) {
    stopSong(song);
    return false;
}

}  // namespace

void resetPlayback(Song* song) {
    computeOutputSizes();
    resetVoices();
    song->globalVolume = song->defaultGlobalVolume;
    song->speed = song->defaultSpeed;
    song->order = 0;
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
    playingSong = song;
    fillIndex = 0;
}

bool playSong(Song* song) {
    if (!song) return false;
    stopSong(song);
    if (!streamCallbacksInstalled()) return false;
    resetPlayback(song);

    const platform::WaveFormat format{2, uint32_t(mixRate), 16};
    waveOutDevice = platform::openWaveOut(format);
    if (!waveOutDevice) return false;
    if (!allocateRings()) return failPlayback(song);
    waveHeader = {pcmRing, uint32_t(ringFrames) * 4,
                  platform::WAVE_BEGIN_LOOP | platform::WAVE_END_LOOP, 0xFFFFFFFFu, nullptr};
    headerPrepared = platform::prepareWaveBuffer(waveOutDevice, &waveHeader);
    if (!headerPrepared) return failPlayback(song);

    do fillBlock();
    while (fillIndex != 0);

    if (!platform::writeWaveBuffer(waveOutDevice, &waveHeader)) return failPlayback(song);
    furthestReading = 0;
    playedBytes = 0;
    stopRequested = false;
    mixerThread = platform::startThread(mixerThreadMain);
    if (!mixerThread) return failPlayback(song);
    platform::raiseThreadPriority(mixerThread);  // refused: plays on at normal priority
    return true;
}

bool stopSong(Song* song) {
    if (!song) return false;
    stopRequested = true;
    while (mixerBusy) {
    }
    if (mixerThread) {
        while (!mixerFinished) platform::sleepMs(10);
        platform::joinThread(mixerThread);
        mixerThread = nullptr;
    }
    if (waveOutDevice) platform::resetWaveOut(waveOutDevice);
    if (pcmRing && headerPrepared && !platform::unprepareWaveBuffer(waveOutDevice, &waveHeader)) {
        keepRingForDevice(pcmRing);
        pcmRing = nullptr;
    }
    headerPrepared = false;
    releaseRings();
    playingSong = nullptr;
    if (waveOutDevice) platform::closeWaveOut(waveOutDevice);
    waveOutDevice = nullptr;
    fillIndex = 0;
    return true;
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
            if (song->tickHandler) song->tickHandler(song);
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
    if (++fillIndex >= blockCount) fillIndex = 0;
}

// The device takes 20 ms to play a block and the ring holds two seconds, so a
// look once per block keeps it full with time to spare; on a virtual machine
// each wake-up costs more than mixing the block, and polling every 5 ms cost the
// program 0.4 to 1 % of a core for nothing.
constexpr int32_t pollIntervalMs = 20;

int mixerThreadMain() {
    mixerFinished = false;
    while (!stopRequested) {
        uint32_t bytes = 0;
        if (platform::getWavePosition(waveOutDevice, &bytes)) {
            const uint64_t frame = extendPlayPosition(bytes) / 4;
            const auto playBlock = int32_t((frame % uint64_t(ringFrames)) / uint64_t(blockFrames));
            while (fillIndex != playBlock) {
                mixerBusy = true;
                fillBlock();
                mixerBusy = false;
            }
        }
        platform::sleepMs(pollIntervalMs);
    }
    mixerFinished = true;
    return 0;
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

bool startRendering(Song* song) {
    if (!song) return false;
    stopSong(song);
    resetPlayback(song);
    if (allocateRings()) return true;
    playingSong = nullptr;
    return false;
}

const int16_t* renderNextBlock() {
    if (!playingSong || !pcmRing || mixerThread) return nullptr;
    const int32_t index = fillIndex;
    fillBlock();
    return pcmRing + size_t(index) * blockFrames * 2;
}

void stopRendering() {
    if (mixerThread) return;  // the rings belong to playback
    releaseRings();
    playingSong = nullptr;
    fillIndex = 0;
}

}  // namespace xm
