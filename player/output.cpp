#include "player/output.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

const platform::WaveFormat outputFormat{2, uint32_t(mixRate), 16};
platform::WaveOutDevice* waveOutDevice = nullptr;
platform::WaveBuffer waveHeader{};
bool headerPrepared = false;
platform::Thread* mixerThread = nullptr;
void* floatRingAllocation = nullptr;  // floatRing lies 16-byte aligned inside it
// Rings a device would not give back: never freed, as its driver may still
// read them. The list keeps them reachable; malloc, not a container, so the
// engine has no throwing path (the WebAssembly build would import an exit).
struct KeptRing {
    int16_t* ring;
    KeptRing* next;
};
KeptRing* keptRings = nullptr;

void keepRingForDevice(int16_t* ring) {
    auto* node = static_cast<KeptRing*>(std::malloc(sizeof(KeptRing)));
    if (node == nullptr) return;  // the ring stays allocated either way
    *node = KeptRing{ring, keptRings};
    keptRings = node;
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

// The device takes 20 ms to play a block and the ring holds two seconds, so a
// look once per block keeps it full with time to spare; on a virtual machine
// each wake-up costs more than mixing the block, and polling every 5 ms cost the
// program 0.4 to 1 % of a core for nothing.
constexpr int32_t pollIntervalMs = 20;

// A device whose position query fails, or whose position stands still for
// more than a second while it should play, is gone (unplugged, its sound
// server restarted). The mixer thread lets it go and opens the default device
// again, at once and then once a second while none opens; the new device
// starts at the block that was playing, so the song goes on where it was.
// Time here is what the mixer thread has slept. Mixer thread only.
constexpr int32_t stillLimitMs = 1000;
constexpr int32_t reopenEveryMs = 1000;
int32_t stillMs = 0;             // slept since the position last moved
int32_t sinceOpenAttemptMs = 0;  // slept since a device was last asked for

void startFollowingDevice() {
    furthestReading = 0;
    playedBytes = 0;
    stillMs = 0;
}

int32_t blockBeingPlayed() {
    const uint64_t frame = playedBytes / 4;
    return int32_t((frame % uint64_t(ringFrames)) / uint64_t(blockFrames));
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

bool prepareRing() {
    waveHeader = {pcmRing, uint32_t(ringFrames) * 4,
                  platform::WAVE_BEGIN_LOOP | platform::WAVE_END_LOOP, 0xFFFFFFFFu, nullptr};
    headerPrepared = platform::prepareWaveBuffer(waveOutDevice, &waveHeader);
    return headerPrepared;
}

// Stops and closes the device. A ring it would not give back stays with it,
// and pcmRing is then null.
void releaseDevice() {
    if (!waveOutDevice) return;
    platform::resetWaveOut(waveOutDevice);
    if (pcmRing && headerPrepared && !platform::unprepareWaveBuffer(waveOutDevice, &waveHeader)) {
        keepRingForDevice(pcmRing);
        pcmRing = nullptr;
    }
    headerPrepared = false;
    platform::closeWaveOut(waveOutDevice);
    waveOutDevice = nullptr;
}

// A device on the ring as it stands, playing from its first block.
bool openDeviceOnRing() {
    sinceOpenAttemptMs = 0;
    if (!pcmRing) return false;
    waveOutDevice = platform::openWaveOut(outputFormat);
    if (!waveOutDevice) return false;
    if (!prepareRing() || !platform::writeWaveBuffer(waveOutDevice, &waveHeader)) {
        releaseDevice();
        return false;
    }
    startFollowingDevice();
    return true;
}

// Lets the device go and turns the ring so that the block it was playing
// comes first, in a new ring if the old one stays with the device. Asks for
// a new device at once.
void loseDevice() {
    const int32_t first = blockBeingPlayed();
    int16_t* const ring = pcmRing;
    releaseDevice();
    const size_t samples = size_t(ringFrames) * 2;
    int16_t* const middle = ring + size_t(first) * blockFrames * 2;
    if (pcmRing) {
        std::rotate(pcmRing, middle, pcmRing + samples);
    } else {
        pcmRing = static_cast<int16_t*>(std::malloc(samples * sizeof(int16_t)));
        if (pcmRing) std::rotate_copy(ring, middle, ring + samples, pcmRing);
    }
    fillIndex = (fillIndex - first + blockCount) % blockCount;
    sinceOpenAttemptMs = reopenEveryMs;
}

// One pass with a device: refill every block up to the one being played, or
// lose a device that failed or stands still.
void followDevice() {
    uint32_t bytes = 0;
    const uint64_t before = playedBytes;
    if (platform::getWavePosition(waveOutDevice, &bytes)) {
        extendPlayPosition(bytes);
        stillMs = playedBytes == before ? stillMs + pollIntervalMs : 0;
        if (stillMs <= stillLimitMs) {
            const int32_t playBlock = blockBeingPlayed();
            while (fillIndex != playBlock) {
                mixerBusy = true;
                fillBlock();
                mixerBusy = false;
            }
            return;
        }
    }
    loseDevice();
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

    waveOutDevice = platform::openWaveOut(outputFormat);
    if (!waveOutDevice) return false;
    if (!allocateRings() || !prepareRing()) return failPlayback(song);

    do fillBlock();
    while (fillIndex != 0);

    if (!platform::writeWaveBuffer(waveOutDevice, &waveHeader)) return failPlayback(song);
    startFollowingDevice();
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
    releaseDevice();
    releaseRings();
    playingSong = nullptr;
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

int mixerThreadMain() {
    mixerFinished = false;
    while (!stopRequested) {
        if (waveOutDevice) followDevice();
        if (!waveOutDevice && sinceOpenAttemptMs >= reopenEveryMs) openDeviceOnRing();
        platform::sleepMs(pollIntervalMs);
        if (sinceOpenAttemptMs < reopenEveryMs) sinceOpenAttemptMs += pollIntervalMs;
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
