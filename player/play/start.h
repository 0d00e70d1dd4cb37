// Block filling: the rings, the start of playback and the block that the song's
// ticks and the mixer fill. Rendering (player/render.h) and playback
// (playback/playback.h) both go through it.
#pragma once
#include <cstdint>

#include "player/module/song.h"

namespace xm {

constexpr int32_t bufferLengthMs = 1000;

extern int32_t blockFrames;  // 884 at 44100 Hz
extern int32_t ringFrames;   // 88400
extern int32_t blockCount;   // 100
extern int16_t* pcmRing;
extern float* floatRing;     // 16-byte aligned
extern Song* playingSong;
extern int32_t fillIndex;

void fillBlock();
void convertToPcm16(int16_t* out, const float* in, int32_t frames);

// The start of playback that playSong and the offline renderer share: ring
// sizes, the voice pool, the song's playback fields and tempo from startOrder,
// its channels bound to their voices, playingSong; fillIndex 0.
void resetPlayback(Song* song, int32_t startOrder = 0);

// True when the song has the order position: one of its song length, or 0,
// where even a song of length 0 plays.
bool startOrderExists(const Song* song, int32_t order);

// Both rings zero-filled, or neither (false).
bool allocateRings();
void releaseRings();

// Playback installs how its mixer thread and device are stopped, so that the
// core can end playback (freeSong, a new render) without depending on it.
using StopHook = void (*)();
void setPlaybackStopHook(StopHook hook);

// Ends an offline render and, through the hook, playback: afterwards nothing
// renders or plays.
void stopOutput();

}  // namespace xm
