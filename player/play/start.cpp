/*
 * Creates, starts and releases a player. createPlayer checks the rate and zero-allocates the
 * Player. initPlayer fills in the fixed fields and makes one allocation holding the finetune table
 * and the aligned mixing block, then calls resetPlayback. resetPlayback clears that table, so it
 * needs initPlayer's allocation first. It can run again later to restart from another order
 * position. releasePlayer and freePlayer free what initPlayer and the listener's channel copies
 * took.
 */
#include "player/play/start.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "player/mix/mixer.h"
#include "player/play/mode.h"
#include "player/play/position.h"
#include "player/play/tempo.h"

namespace xm::engine {

namespace {

constexpr size_t kBlockAlignment = 16;

// Two floats per frame: stereo.
size_t blockBytes(int32_t rate) { return size_t(blockFramesAt(rate)) * 2 * sizeof(float); }

}  // namespace

bool startOrderExists(const Song* song, int32_t order) {
    // Order 0 counts as existing even when ordersInPlay is 0.
    return order == 0 || (order > 0 && order < ordersInPlay(song));
}

// For example, 44100 gives 882, then (882 + 3) & ~3 = 884; 48000 gives 960 unchanged.
int32_t blockFramesAt(int32_t rate) { return (rate * 20 / 1000 + 3) & ~3; }

bool initPlayer(Player* player, const Song* song, int32_t rate, PlaybackMode mode) {
    player->song = song;
    player->rate = rate;
    player->mode = mode;
    player->gain = 1.0f;
    player->separation = 100;
    player->observing = true;
#ifdef XM_PROGRAM_MODE
    // Other builds keep the caller's zero: no passes after the first.
    player->loops = -1;  // the programs play for ever
#endif
    player->blockFrames = blockFramesAt(rate);
    // One allocation for the block (aligned for the mixer's wide loads) and the finetunes.
    const size_t finetunes = size_t(song->numSamples) + 1;
    // Layout: numSamples + 1 finetune bytes, then up to 15 bytes of slack, then the block, all
    // zeroed by calloc.
    auto* memory = static_cast<uint8_t*>(std::calloc(blockBytes(rate) + kBlockAlignment + finetunes, 1));
    if (memory == nullptr) return false;
    player->finetuneOverrides = memory;
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory + finetunes);
    // Rounds up to the next 16-byte boundary; for example, an address ending in 0x21 becomes 0x30.
    // The 16 extra bytes keep the block inside the allocation.
    player->block = reinterpret_cast<float*>((start + kBlockAlignment - 1) & ~uintptr_t{kBlockAlignment - 1});
    resetPlayback(player, 0);
    return true;
}

void releasePlayer(Player* player) {
    // The block lies inside this allocation and is not freed on its own.
    std::free(player->finetuneOverrides);
    std::free(player->channelAudio);
    player->finetuneOverrides = nullptr;
    player->block = nullptr;
    player->channelAudio = nullptr;
}

Player* createPlayer(const Song* song, int32_t rate, PlaybackMode mode) {
    if (song == nullptr || rate < kLowestRate || rate > kHighestRate) return nullptr;
    // calloc gives initPlayer the zero-filled Player it requires, including null pointers for
    // releasePlayer.
    auto* player = static_cast<Player*>(std::calloc(1, sizeof(Player)));
    if (player == nullptr) return nullptr;
    if (!initPlayer(player, song, rate, mode)) {
        // A failed initPlayer leaves null pointers, which std::free ignores.
        freePlayer(player);
        return nullptr;
    }
    return player;
}

void freePlayer(Player* player) {
    if (player == nullptr) return;
    releasePlayer(player);
    std::free(player);
}

void resetPlayback(Player* player, int32_t startOrder) {
    const Song* song = player->song;
    player->startOrder = startOrder;
    computeRampLength(player);
    resetVoices(player);
    player->globalVolume = song->defaultGlobalVolume;
    player->globalVolumeSlideMemory = 0;
    player->speed = song->defaultSpeed;
    // startOrder must exist (startOrderExists) for the first row to read a real pattern.
    player->order = startOrder;
    player->row = 0;
    player->tick = 0;
    player->patternDelayTicks = 0;
    player->patternDelayRepeats = 0;
    player->nextOrder = -1;
    player->nextRow = -1;
    player->samplesUntilTick = 0;  // the first block begins with a tick
    player->rowJumped = false;
    player->tickFraction = 0;  // tempo changes carry it on; only a start clears it
    setBpm(player, song->defaultBpm);
    // Channels past numChannels keep a null voice.
    std::memset(player->channels, 0, sizeof player->channels);
    const int32_t used = std::clamp<int32_t>(song->numChannels, 0, kChannelCount);
    for (int32_t i = 0; i < used; i++) player->channels[i].voice = &player->voices[i];
    // Runs after the channels are bound to their voices.
    startChannels(player);
    std::memset(player->finetuneOverrides, 0, size_t(song->numSamples) + 1);

    player->framesFilled = 0;
    // A fresh pass: no rows played and no replay window.
    player->pass = SongPass{};
    player->passEnded = false;
    player->passEnd = 0;
    player->passStart = 0;
    player->passesDone = 0;
    // The start position, shown before any tick runs.
    player->reached = {startOrder, patternNumberAt(song, startOrder), 0};
    player->pendingFrom = 0;
    player->pendingFrames = 0;
    player->delivered = 0;
    std::memset(player->channelPeaks, 0, sizeof player->channelPeaks);
}

}  // namespace xm::engine
