// Playback on the wave-out device: the two-second ring, the mixer thread that
// keeps it filled from one player, and the stop handshake.
#pragma once
#include <atomic>
#include <cstdint>

#include "player/play/player.h"

namespace xm::engine {

constexpr int32_t bufferLengthMs = 1000;

extern std::atomic<bool> stopRequested;
extern std::atomic<bool> mixerBusy;
extern std::atomic<bool> mixerFinished;

extern int32_t blockFrames;   // 884 at 44100 Hz
extern int32_t ringFrames;    // 88400
extern int32_t blockCount;    // 100
extern int16_t* pcmRing;
extern float* floatRing;      // 16-byte aligned
extern Player* playingPlayer;
extern int32_t fillIndex;

// Fills block fillIndex of both rings with the player's next frames (silence
// where its render ends) and moves fillIndex on.
void fillBlock();
void releaseRings();
int mixerThreadMain();

// Plays the player from where it stands at its rate, ending whatever played;
// until stopPlayback the player belongs to the mixer thread. False, with the
// reason for lastPlaybackError, when the device or the thread cannot start.
bool startPlayback(Player* player);
// Ends whatever plays and closes the device.
void stopPlayback();
// Why the last start failed, as one line naming the step that failed and what
// the system said ("the audio device cannot be opened: ..."); empty after a success.
const char* lastPlaybackError();
// Keeps why playback fails: the step, then the system's words when it had
// any; false.
bool refusePlayback(const char* step, const char* systemText);
// Holds playback (true) or plays on (false). False when nothing plays.
bool pausePlayback(bool pause);

// Where the sound the device plays now stands; false when nothing plays.
// Callable from any thread.
struct HeardPosition {
    RowReached row;
    uint64_t frame;  // the player's frame
    bool ended;      // at or beyond where its render ends
};
bool heardPosition(HeardPosition* position);
// Peak magnitudes of the 20-ms block the device plays, 0..32768.
bool heardLevels(int32_t* left, int32_t* right);

// The Parts' process-wide functions, over the programs' one static player:
// plays the song from its start for ever at 44100 frames per second (in the
// one mode a program is built for), and stops whatever plays.
bool playSong(Song* song);
bool stopSong(Song* song);

}  // namespace xm::engine
