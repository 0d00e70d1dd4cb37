// A player's life: made for a song at a rate and in a mode, started (and
// started again) from an order position, released.
#pragma once
#include <cstdint>

#include "player/play/player.h"

namespace xm::engine {

// The frames of a pass that never repeats itself are cut at 30 minutes.
constexpr uint64_t kMaxPassSeconds = 30 * 60;

// True when the song has the order position: one of its song length, or 0,
// where even a song of length 0 plays.
bool startOrderExists(const Song* song, int32_t order);

// Frames mixed at a time at a rate: 20 ms, rounded up to a multiple of 4.
int32_t blockFramesAt(int32_t rate);

// Sets up *player (zero-filled by the caller) to play the song at the rate,
// which lies in kLowestRate..kHighestRate, in the mode, from its start. False
// when out of memory; releasePlayer undoes either outcome.
bool initPlayer(Player* player, const Song* song, int32_t rate, PlaybackMode mode);
void releasePlayer(Player* player);

// A new player in memory of its own; null when out of memory or when the
// rate is out of range.
Player* createPlayer(const Song* song, int32_t rate, PlaybackMode mode);
void freePlayer(Player* player);

// The start of playback: tempo and position from the song's defaults at
// startOrder (which must exist), channels bound to their voices, the voices
// and every count back to 0. The listener's controls stay as they are.
void resetPlayback(Player* player, int32_t startOrder = 0);

}  // namespace xm::engine
