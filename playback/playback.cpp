#include "playback/playback.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/thread.h"
#include "platform/wave_out.h"
#include "player/render.h"
#include "player/module/stream.h"

namespace xm {

std::atomic<bool> stopRequested{false};
std::atomic<bool> mixerBusy{false};
std::atomic<bool> mixerFinished{true};

namespace {

const platform::WaveFormat outputFormat{2, uint32_t(mixRate), 16};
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

// What playPosition and playLevels report, published by the thread that
// fills the ring: the row reached at the end of each block and its peak
// levels, and for the block the device plays the position packed as
// order << 32 | pattern << 16 | row (each below 2^16), the levels as
// left << 16 | right, and the frame, counted over every device the song has
// played on.
constexpr int32_t kMaxBlocks = 128;  // blockCount is 100
struct BlockMark {
    RowReached row;
    uint32_t levels;
};
BlockMark blockMarks[kMaxBlocks];
uint64_t framesOfEarlierDevices = 0;
std::atomic<bool> playing{false};
std::atomic<uint64_t> heardRow{0};
std::atomic<uint32_t> heardLevels{0};
std::atomic<uint64_t> heardFrame{0};
std::atomic<uint64_t> passEnd{0};

// Where the sound ends: frames after it are silence (onePass, maxFrames).
// filledFrames counts the frames of every block filled since the start.
bool endAfterPass = false;
uint64_t frameLimit = UINT64_MAX;
uint64_t filledFrames = 0;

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
        heardLevels.store(blockMarks[block].levels, std::memory_order_relaxed);
    }
    heardFrame.store(framesOfEarlierDevices + playedBytes / 4, std::memory_order_relaxed);
}

uint64_t soundEnd() {
    return endAfterPass ? std::min(frameLimit, passEndFrame()) : frameLimit;
}

uint32_t peakLevels(const int16_t* block) {
    int32_t left = 0, right = 0;
    for (int32_t i = 0; i < blockFrames; i++) {
        left = std::max(left, std::abs(int32_t(block[2 * i])));
        right = std::max(right, std::abs(int32_t(block[2 * i + 1])));
    }
    return uint32_t(left) << 16 | uint32_t(right);
}

// Fills the next block, silent from where the sound ends; past that end the
// song is no longer mixed.
void fillAndMarkBlock() {
    const int32_t index = fillIndex;
    int16_t* const block = pcmRing + size_t(index) * size_t(blockFrames) * 2;
    const uint64_t first = filledFrames;
    if (first >= soundEnd()) {
        std::memset(block, 0, size_t(blockFrames) * 4);
        fillIndex = (fillIndex + 1) % blockCount;
    } else {
        fillBlock();
        const uint64_t end = soundEnd();
        if (end < first + uint64_t(blockFrames))
            std::memset(block + (end - first) * 2, 0, size_t(first + uint64_t(blockFrames) - end) * 4);
    }
    filledFrames += uint64_t(blockFrames);
    if (index < kMaxBlocks) blockMarks[index] = {rowReached(), peakLevels(block)};
    passEnd.store(passEndFrame(), std::memory_order_relaxed);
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

// Ends playback whatever the song: the body of stopSong.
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
    playingSong = nullptr;
    fillIndex = 0;
    playing = false;
}

// Appends text to playbackError, cut at its end. No printf: the Windows
// programs link none of the C runtime's formatting.
void appendError(const char* text) {
    size_t at = std::strlen(playbackError);
    while (*text && at + 1 < sizeof playbackError) playbackError[at++] = *text++;
    playbackError[at] = 0;
}

// Keeps why playSong fails: the step, then the system's words when it had any.
bool refusePlayback(const char* step, const char* systemText) {
    playbackError[0] = 0;
    appendError(step);
    if (systemText && *systemText) {
        appendError(": ");
        appendError(systemText);
    }
    return false;
}

// Leaves playSong stopped after a failure further in than opening the device.
bool failPlayback(const char* step, const char* systemText) {
    stopPlayback();
    return refusePlayback(step, systemText);
}

}  // namespace

bool playSong(Song* song, int32_t startOrder) {
    PlayOptions options;
    options.startOrder = startOrder;
    return playSong(song, options);
}

bool playSong(Song* song, const PlayOptions& options) {
    const int32_t startOrder = options.startOrder;
    playbackError[0] = 0;
    if (!song) return refusePlayback("no song to play", nullptr);
    setPlaybackStopHook(stopPlayback);  // from now on freeSong and renders can end playback
    stopRendering();
    stopPlayback();
    if (!streamCallbacksInstalled()) return refusePlayback("no song input installed", nullptr);
    if (!startOrderExists(song, startOrder))
        return refusePlayback("the song has no such order position", nullptr);
    resetPlayback(song, startOrder);
    endAfterPass = options.onePass;
    frameLimit = options.maxFrames ? options.maxFrames : UINT64_MAX;
    filledFrames = 0;
    pauseWanted = false;
    devicePaused = false;

    waveOutDevice = platform::openWaveOut(outputFormat);
    if (!waveOutDevice)
        return refusePlayback("the audio device cannot be opened", platform::waveOutErrorText());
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

bool stopSong(Song* song) {
    if (!song) return false;
    stopRendering();
    stopPlayback();
    return true;
}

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

Levels playLevels() {
    if (!playing) return {};
    const uint32_t levels = heardLevels.load(std::memory_order_relaxed);
    return {int32_t(levels >> 16), int32_t(levels & 0xffff)};
}

Position playPosition() {
    if (!playing) return {};
    const uint64_t row = heardRow.load(std::memory_order_relaxed);
    const uint64_t frame = heardFrame.load(std::memory_order_relaxed);
    return {int32_t(row >> 32 & 0xffff), int16_t(row >> 16 & 0xffff), int32_t(row & 0xffff), frame,
            frame >= passEnd.load(std::memory_order_relaxed)};
}

}  // namespace xm
