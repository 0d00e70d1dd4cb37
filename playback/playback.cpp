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
#ifndef XM_PROGRAM_MODE
#include "xmplayer/xmplayer.h"
#endif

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
// fills the ring: for each block, the player's frame at its start, the row
// reached at its end and its peak levels; for the block the device plays the
// position packed as order << 32 | pattern << 16 | row (each below 2^16), the
// tempo as pass << 32 | speed << 16 | bpm, the levels as left << 16 | right,
// and the frame the device has reached. The frame a block starts at follows
// the blocks before it, but where a change moved the player.
constexpr int32_t kMaxBlocks = 128;  // blockCount is 100
struct BlockMark {
    RowReached row;
    uint32_t levels;
    uint64_t frame;  // the player's frame at the block's start
    uint64_t tempo;  // as heardTempo
};
uint64_t fillFrame = 0;  // the player's frame at the start of the next block filled
BlockMark blockMarks[kMaxBlocks];
std::atomic<bool> playing{false};
std::atomic<uint64_t> heardRow{0};
std::atomic<uint64_t> heardTempo{0};
std::atomic<uint32_t> heardLevelPair{0};
std::atomic<uint64_t> heardFrame{0};
std::atomic<uint64_t> passEnd{0};

#ifndef XM_PROGRAM_MODE
// Each channel at the end of each block, three words a channel (see
// packChannel), and those of the block the device plays for any thread.
constexpr int32_t kMarkWords = 3;
struct ChannelMarks {
    uint64_t words[kChannelCount][kMarkWords];
};
ChannelMarks channelMarks[kMaxBlocks];
int32_t markedChannels = 0;  // channels of the playing song that are marked
std::atomic<uint64_t> heardChannels[kChannelCount][kMarkWords];
std::atomic<int32_t> heardChannelCount{0};

// A change asked for by changePlaying: the caller fills in what to run, then
// marks it asked for (release); the mixer thread runs it and marks it done.
enum : int32_t { CHANGE_NONE, CHANGE_ASKED, CHANGE_DONE };
std::atomic<int32_t> changeState{CHANGE_NONE};
PlayingChange changeFunction = nullptr;
void* changeContext = nullptr;
#endif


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

uint64_t packTempo(const Player* player) {
    return uint64_t(uint32_t(player->passesDone)) << 32 | uint64_t(uint16_t(player->speed)) << 16 |
           uint16_t(player->bpm);
}

void publishHeard() {
#ifdef XM_PROGRAM_MODE
    return;  // the programs show no position or levels
#endif
    const int32_t block = blockBeingPlayed();
    if (block >= kMaxBlocks) return;
    const BlockMark& mark = blockMarks[block];
    heardRow.store(packRow(mark.row), std::memory_order_relaxed);
    heardTempo.store(mark.tempo, std::memory_order_relaxed);
    heardLevelPair.store(mark.levels, std::memory_order_relaxed);
    const uint64_t intoBlock = (playedBytes / 4) % uint64_t(ringFrames) - uint64_t(block) * uint64_t(blockFrames);
    heardFrame.store(mark.frame + intoBlock, std::memory_order_relaxed);
#ifndef XM_PROGRAM_MODE
    for (int32_t channel = 0; channel < markedChannels; channel++)
        for (int32_t word = 0; word < kMarkWords; word++)
            heardChannels[channel][word].store(channelMarks[block].words[channel][word], std::memory_order_relaxed);
    heardChannelCount.store(markedChannels, std::memory_order_relaxed);
#endif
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

#ifndef XM_PROGRAM_MODE
uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A channel's state in three words: active | note + 1 << 1 | instrument + 1
// << 9 | volume << 17 | pan << 24 | flags << 32; period | frequency << 32;
// level | peak << 32 (the floats by their bits).
void packChannel(const xmplayer_channel_info& c, uint64_t* words) {
    words[0] = uint64_t(c.active) | uint64_t(uint8_t(c.note + 1)) << 1 | uint64_t(uint8_t(c.instrument + 1)) << 9 |
               uint64_t(c.volume & 0x7f) << 17 | uint64_t(c.pan & 0xff) << 24 | uint64_t(c.flags & 0xff) << 32;
    words[1] = uint64_t(uint32_t(c.period)) | uint64_t(floatBits(float(c.frequency))) << 32;
    words[2] = uint64_t(floatBits(c.level)) | uint64_t(floatBits(c.peak)) << 32;
}

void unpackChannel(const uint64_t* words, HeardChannel* c) {
    c->active = (words[0] & 1) != 0;
    c->note = int32_t(words[0] >> 1 & 0xff) - 1;
    c->instrument = int32_t(words[0] >> 9 & 0xff) - 1;
    c->volume = int32_t(words[0] >> 17 & 0x7f);
    c->pan = int32_t(words[0] >> 24 & 0xff);
    c->flags = uint32_t(words[0] >> 32 & 0xff);
    c->period = int32_t(uint32_t(words[1]));
    c->frequency = bitsFloat(uint32_t(words[1] >> 32));
    c->level = bitsFloat(uint32_t(words[2]));
    c->peak = bitsFloat(uint32_t(words[2] >> 32));
}

void markChannels(int32_t block) {
    const auto* player = reinterpret_cast<const xmplayer*>(playingPlayer);
    for (int32_t channel = 0; channel < markedChannels; channel++) {
        xmplayer_channel_info state;
        xmplayer_channel_state(player, channel, &state);
        packChannel(state, channelMarks[block].words[channel]);
    }
}
#endif

// Fills the next block and keeps what the device will play there.
void fillAndMarkBlock() {
    const int32_t index = fillIndex;
    fillBlock();
#ifdef XM_PROGRAM_MODE
    (void)index;  // the programs show no position or levels: nothing to mark
    return;
#endif
    const int16_t* const block = pcmRing + size_t(index) * size_t(blockFrames) * 2;
    if (index < kMaxBlocks) {
        blockMarks[index] = {playingPlayer->reached, peakLevels(block), fillFrame, packTempo(playingPlayer)};
#ifndef XM_PROGRAM_MODE
        markChannels(index);
#endif
    }
    fillFrame += uint64_t(blockFrames);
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
    const int32_t first = blockBeingPlayed();  // plays again from its start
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
#ifndef XM_PROGRAM_MODE
    if (blockCount <= kMaxBlocks) {
        std::rotate(blockMarks, blockMarks + first, blockMarks + blockCount);
        std::rotate(channelMarks, channelMarks + first, channelMarks + blockCount);
    }
#endif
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

#ifndef XM_PROGRAM_MODE
// The device's count in frames, read afresh. The query also hands the blocks
// written so far over to the device.
uint64_t deviceFrame() {
    uint32_t bytes = 0;
    if (waveOutDevice && platform::getWavePosition(waveOutDevice, &bytes)) extendPlayPosition(bytes);
    return playedBytes / 4;
}

// What a change may set besides the position.
struct ListenerControls {
    uint32_t muted;
    float gain;
    int32_t separation, loops;
    uint64_t length;
};

ListenerControls controlsOf(const Player* player) {
    return {player->mutedChannels, player->gain, player->separation, player->loops, player->length};
}

bool sameControls(const ListenerControls& a, const ListenerControls& b) {
    return a.muted == b.muted && a.gain == b.gain && a.separation == b.separation && a.loops == b.loops &&
           a.length == b.length;
}

// Runs the change asked for on the player, standing at the frame of the block
// where the new sound is to start, and renders the ring again from there up
// to the block the device plays. The ring's blocks start at whole multiples of
// blockFrames of the device's count, so block `start` below is one of them.
void spliceChange() {
    Player* const player = playingPlayer;
    const uint64_t block = uint64_t(blockFrames);
    uint64_t start = 0;  // the device's frame at which the new sound starts
    int32_t first = 0;   // its block; without a device, the next one starts at block 0
    if (waveOutDevice) {
        const uint64_t now = deviceFrame();
        start = now - now % block + uint64_t(spliceBlocks(player->rate)) * block;
        first = int32_t(start / block % uint64_t(blockCount));
    }
    seekFrame(player, blockMarks[first].frame);
    const ListenerControls before = controlsOf(player);
    changeFunction(player, changeContext);
    // A seek mixes the block it lands in at once: where the change set the
    // controls after the last seek, that block is mixed again with them.
    if (!sameControls(before, controlsOf(player))) seekFrame(player, player->delivered);
    fillFrame = player->delivered;
    // The device played on during the seek: where it came too near the block,
    // the new sound starts a block later, as the player goes on.
    const uint64_t nearest = 2048 + block;  // an SDL callback reads 1024 frames beyond the count
    while (waveOutDevice && start < deviceFrame() + nearest) {
        renderMix(player, floatRing + size_t(first) * block * 2, blockFrames);
        fillFrame += block;
        start += block;
        first = (first + 1) % blockCount;
    }
    fillIndex = first;
    const int32_t until = waveOutDevice ? blockBeingPlayed() : first;
    do {
        fillAndMarkBlock();
        deviceFrame();  // each block handed over at once: the first ones are near the device
    } while (fillIndex != until);
}

void takeChange() {
    if (changeState.load(std::memory_order_acquire) != CHANGE_ASKED) return;
    mixerBusy = true;
    spliceChange();
    mixerBusy = false;
    changeState.store(CHANGE_DONE, std::memory_order_release);
}
#endif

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
    fillFrame = player->delivered;
#ifndef XM_PROGRAM_MODE
    markedChannels = channelsInPlay(player->song);
    changeState = CHANGE_NONE;
#endif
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
#ifndef XM_PROGRAM_MODE
        takeChange();
#endif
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
    const uint64_t tempo = heardTempo.load(std::memory_order_relaxed);
    position->speed = int32_t(tempo >> 16 & 0xffff);
    position->bpm = int32_t(tempo & 0xffff);
    position->pass = int32_t(tempo >> 32);
    return true;
}

#ifndef XM_PROGRAM_MODE
bool heardChannel(int32_t channel, HeardChannel* heard) {
    *heard = HeardChannel{};
    if (!playing || channel < 0 || channel >= heardChannelCount.load(std::memory_order_relaxed)) return false;
    uint64_t words[kMarkWords];
    for (int32_t word = 0; word < kMarkWords; word++)
        words[word] = heardChannels[channel][word].load(std::memory_order_relaxed);
    unpackChannel(words, heard);
    return true;
}

int32_t spliceBlocks(int32_t rate) {
    const int32_t block = blockFramesAt(rate);
    const int32_t lead = std::max(rate / 10, 2048);
    return (lead + block - 1) / block + 1;
}

bool changePlaying(PlayingChange change, void* context) {
    if (!playing || change == nullptr) return false;
    changeFunction = change;
    changeContext = context;
    changeState.store(CHANGE_ASKED, std::memory_order_release);
    // The mixer thread takes it at its next look at the device (every 20 ms).
    while (changeState.load(std::memory_order_acquire) != CHANGE_DONE && !stopRequested) platform::sleepMs(2);
    const bool done = changeState.load(std::memory_order_acquire) == CHANGE_DONE;
    changeState.store(CHANGE_NONE, std::memory_order_relaxed);
    return done;
}
#endif

}  // namespace xm::engine
