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
    int32_t speed;   // ticks per row, at the end of the block heard
    int32_t bpm;
    int32_t pass;    // passes ended before it
};
bool heardPosition(HeardPosition* position);
// Peak magnitudes of the 20-ms block the device plays, 0..32768.
bool heardLevels(int32_t* left, int32_t* right);

#ifndef XM_PROGRAM_MODE
// A channel as the device plays it now: its state after the last tick of the
// block heard, packed by the mixer thread. False when nothing plays or the
// channel is not in play.
struct HeardChannel {
    bool active;
    int32_t note, instrument;  // -1 none
    int32_t volume, pan;
    uint32_t flags;
    int32_t period;
    float frequency, level, peak;
};
bool heardChannel(int32_t channel, HeardChannel* heard);

// Changes the player while it plays, so that the change is heard within a
// fraction of a second although the ring holds two seconds: the mixer thread
// seeks the player to the frame the device will play spliceBlocks(rate)
// blocks from now, calls change there, and renders the ring again from that
// block on; the blocks before it play as they were. Waits until change has
// run; false (not run) when nothing plays. One caller at a time.
using PlayingChange = void (*)(Player* player, void* context);
bool changePlaying(PlayingChange change, void* context);
// Blocks between the one the device plays and the first one rendered again:
// more than the device reads ahead of its count (an SDL callback takes 1024
// frames) and 100 ms, so that a block is never rewritten while it is read.
int32_t spliceBlocks(int32_t rate);
#endif

// The Parts' process-wide functions, over the programs' one static player:
// plays the song from its start for ever at 44100 frames per second (in the
// one mode a program is built for), and stops whatever plays.
bool playSong(Song* song);
bool stopSong(Song* song);

}  // namespace xm::engine
