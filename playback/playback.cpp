#include "playback/playback.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/thread.h"
#include "platform/wave_out.h"
#include "player/module/load.h"
#include "player/module/stream.h"
#include "player/play/start.h"
#include "player/render.h"

namespace xm::engine {

std::atomic<bool> stopRequested{false};
std::atomic<bool> mixerBusy{false};
std::atomic<bool> mixerFinished{true};

int32_t blockFrames = 0;
int32_t ringFrames = 0;
int32_t blockCount = 0;
int16_t* pcmRing = nullptr;
float* floatRing = nullptr;
Player* playingPlayer = nullptr;
int32_t fillIndex = 0;

namespace {

void* floatRingAllocation = nullptr;  // floatRing lies 16-byte aligned inside it
platform::WaveFormat outputFormat{2, uint32_t(kDefaultRate), 16};
platform::WaveOutDevice* waveOutDevice = nullptr;
platform::WaveBuffer waveHeader{};
bool headerPrepared = false;
platform::Thread* mixerThread = nullptr;
char playbackError[320] = "";  // see lastPlaybackError
// Rings a device would not give back: never freed, as its driver may still
// read them. The list keeps them reachable; malloc, not a container, so the
// engine has no throwing path.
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

// What the playing position and levels report, published by the thread that
// fills the ring: the row reached at the end of each block and its peak
// levels, and for the block the device plays the position packed as
// order << 32 | pattern << 16 | row (each below 2^16), the levels as
// left << 16 | right, and the frame, counted over every device the song has
// played on from the player's frame at the start.
constexpr int32_t kMaxBlocks = 128;  // blockCount is 100
struct BlockMark {
    RowReached row;
    uint32_t levels;
};
uint64_t firstFrame = 0;  // the player's frame when playback started
BlockMark blockMarks[kMaxBlocks];
uint64_t framesOfEarlierDevices = 0;
std::atomic<bool> playing{false};
std::atomic<uint64_t> heardRow{0};
std::atomic<uint32_t> heardLevelPair{0};
std::atomic<uint64_t> heardFrame{0};
std::atomic<uint64_t> passEnd{0};


// Pause as asked for by pausePlayback, and as the device was last told by the
// mixer thread, which alone speaks to the device.
std::atomic<bool> pauseWanted{false};
bool devicePaused = false;

void startFollowingDevice() {
    furthestReading = 0;
    playedBytes = 0;
    stillMs = 0;
}

int32_t blockBeingPlayed() {
    const uint64_t frame = playedBytes / 4;
    return int32_t((frame % uint64_t(ringFrames)) / uint64_t(blockFrames));
}

uint64_t packRow(const RowReached& at) {
    return uint64_t(uint16_t(at.order)) << 32 | uint64_t(uint16_t(at.pattern)) << 16 |
           uint16_t(at.row);
}

void publishHeard() {
    const int32_t block = blockBeingPlayed();
    if (block < kMaxBlocks) {
        heardRow.store(packRow(blockMarks[block].row), std::memory_order_relaxed);
        heardLevelPair.store(blockMarks[block].levels, std::memory_order_relaxed);
    }
    heardFrame.store(firstFrame + framesOfEarlierDevices + playedBytes / 4, std::memory_order_relaxed);
}

uint32_t peakLevels(const int16_t* block) {
    int32_t left = 0, right = 0;
    for (int32_t i = 0; i < blockFrames; i++) {
        left = std::max(left, std::abs(int32_t(block[2 * i])));
        right = std::max(right, std::abs(int32_t(block[2 * i + 1])));
    }
    return uint32_t(left) << 16 | uint32_t(right);
}

}  // namespace

void fillBlock() {
    Player* player = playingPlayer;
    if (!player || !pcmRing || !floatRing) return;
    const size_t start = size_t(fillIndex) * size_t(blockFrames) * 2;
    float* const block = floatRing + start;
#ifdef XM_PROGRAM_MODE
    // The programs' player starts at its beginning and plays for ever: its
    // blocks are the ring's, mixed in place.
    mixBlock(player, block);
#else
    // The player's next frames; silence where its render ends.
    const int32_t rendered = renderMix(player, block, blockFrames);
    std::memset(block + size_t(rendered) * 2, 0, size_t(blockFrames - rendered) * 2 * sizeof(float));
#endif
    convertToPcm16(pcmRing + start, block, blockFrames);
    if (++fillIndex >= blockCount) fillIndex = 0;
}

namespace {

// Fills the next block and keeps what the device will play there.
void fillAndMarkBlock() {
    const int32_t index = fillIndex;
    fillBlock();
    const int16_t* const block = pcmRing + size_t(index) * size_t(blockFrames) * 2;
    if (index < kMaxBlocks) blockMarks[index] = {playingPlayer->reached, peakLevels(block)};
    passEnd.store(renderEndFrame(playingPlayer), std::memory_order_relaxed);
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
    devicePaused = false;  // a new device plays; the mixer thread pauses it if asked
    return true;
}

// Lets the device go and turns the ring so that the block it was playing
// comes first, in a new ring if the old one stays with the device. Asks for
// a new device at once.
void loseDevice() {
    const int32_t first = blockBeingPlayed();
    const uint64_t frame = playedBytes / 4;
    framesOfEarlierDevices += frame - frame % uint64_t(blockFrames);  // the block plays again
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
    if (blockCount <= kMaxBlocks) std::rotate(blockMarks, blockMarks + first, blockMarks + blockCount);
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
        stillMs = playedBytes == before && !devicePaused ? stillMs + pollIntervalMs : 0;
        if (stillMs <= stillLimitMs) {
            publishHeard();
            const int32_t playBlock = blockBeingPlayed();
            while (fillIndex != playBlock) {
                mixerBusy = true;
                fillAndMarkBlock();
                mixerBusy = false;
            }
            return;
        }
    }
    loseDevice();
}

// Both rings zero-filled, or neither (false).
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

// Appends text to playbackError, cut at its end. No printf: the Windows
// programs link none of the C runtime's formatting.
void appendError(const char* text) {
    size_t at = std::strlen(playbackError);
    while (*text && at + 1 < sizeof playbackError) playbackError[at++] = *text++;
    playbackError[at] = 0;
}

// Leaves playback stopped after a failure further in than opening the device.
bool failPlayback(const char* step, const char* systemText) {
    stopPlayback();
    return refusePlayback(step, systemText);
}

// A song about to be released stops playing first.
void releaseSong(const Song* song) {
    if (playingPlayer != nullptr && playingPlayer->song == song) stopPlayback();
}

}  // namespace

// Keeps why playback fails (nothing else is done): the step, then the system's words when it had any.
bool refusePlayback(const char* step, const char* systemText) {
    playbackError[0] = 0;
    appendError(step);
    if (systemText && *systemText) {
        appendError(": ");
        appendError(systemText);
    }
    return false;
}

void releaseRings() {
    std::free(floatRingAllocation);
    floatRingAllocation = nullptr;
    floatRing = nullptr;
    std::free(pcmRing);
    pcmRing = nullptr;
}

void stopPlayback() {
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
    playingPlayer = nullptr;
    fillIndex = 0;
    playing = false;
}

bool startPlayback(Player* player) {
    playbackError[0] = 0;
    stopPlayback();
    if (!player) return refusePlayback("no song to play", nullptr);
    setSongReleaseHook(releaseSong);  // from now on freeSong ends playback of its song
    playingPlayer = player;
    firstFrame = player->delivered;
    outputFormat.samplesPerSecond = uint32_t(player->rate);
    blockFrames = blockFramesAt(player->rate);
    ringFrames = 2 * (bufferLengthMs / 20) * blockFrames;
    blockCount = ringFrames / blockFrames;
    fillIndex = 0;
    pauseWanted = false;
    devicePaused = false;

    waveOutDevice = platform::openWaveOut(outputFormat);
    if (!waveOutDevice) {
        playingPlayer = nullptr;
        return refusePlayback("the audio device cannot be opened", platform::waveOutErrorText());
    }
    if (!allocateRings()) return failPlayback("no memory for the sound buffers", nullptr);
    if (!prepareRing())
        return failPlayback("the audio device refuses the sound buffer", platform::waveOutErrorText());

    do fillAndMarkBlock();
    while (fillIndex != 0);

    if (!platform::writeWaveBuffer(waveOutDevice, &waveHeader))
        return failPlayback("the audio device does not start playing", platform::waveOutErrorText());
    startFollowingDevice();
    framesOfEarlierDevices = 0;
    publishHeard();
    playing = true;
    stopRequested = false;
    mixerThread = platform::startThread(mixerThreadMain);
    if (!mixerThread) return failPlayback("the mixer thread cannot start", platform::threadErrorText());
    platform::raiseThreadPriority(mixerThread);  // refused: plays on at normal priority
    return true;
}

const char* lastPlaybackError() { return playbackError; }

int mixerThreadMain() {
    mixerFinished = false;
    while (!stopRequested) {
        if (waveOutDevice && pauseWanted != devicePaused) {
            const bool pause = pauseWanted;
            if (pause ? platform::pauseWaveOut(waveOutDevice) : platform::restartWaveOut(waveOutDevice))
                devicePaused = pause;
        }
        if (waveOutDevice) followDevice();
        if (!waveOutDevice && sinceOpenAttemptMs >= reopenEveryMs) openDeviceOnRing();
        platform::sleepMs(pollIntervalMs);
        if (sinceOpenAttemptMs < reopenEveryMs) sinceOpenAttemptMs += pollIntervalMs;
    }
    mixerFinished = true;
    return 0;
}

bool pausePlayback(bool pause) {
    if (!playing) return false;
    pauseWanted = pause;
    return true;
}

bool heardLevels(int32_t* left, int32_t* right) {
    const uint32_t levels = playing ? heardLevelPair.load(std::memory_order_relaxed) : 0;
    if (left) *left = int32_t(levels >> 16);
    if (right) *right = int32_t(levels & 0xffff);
    return playing;
}

bool heardPosition(HeardPosition* position) {
    *position = HeardPosition{};
    if (!playing) return false;
    const uint64_t row = heardRow.load(std::memory_order_relaxed);
    const uint64_t frame = heardFrame.load(std::memory_order_relaxed);
    position->row = {int32_t(row >> 32 & 0xffff), int16_t(row >> 16 & 0xffff), int32_t(row & 0xffff)};
    position->frame = frame;
    position->ended = frame >= passEnd.load(std::memory_order_relaxed);
    return true;
}

}  // namespace xm::engine
