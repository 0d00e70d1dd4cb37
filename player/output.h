// Output streaming: the rings, block filling and the mixer thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "player/song.h"

namespace xm {

constexpr int32_t bufferLengthMs = 1000;

extern int32_t blockFrames;  // 884 at 44100 Hz
extern int32_t ringFrames;   // 88400
extern int32_t blockCount;   // 100
extern int16_t* pcmRing;
extern float* floatRing;     // 16-byte aligned
extern Song* playingSong;
extern int32_t fillIndex;

extern std::atomic<bool> stopRequested;
extern std::atomic<bool> mixerBusy;
extern std::atomic<bool> mixerFinished;

bool playSong(Song* song);
bool stopSong(Song* song);
void fillBlock();
int mixerThreadMain();
void convertToPcm16(int16_t* out, const float* in, int32_t frames);

// The start of playback that playSong and the offline renderer share: ring
// sizes, the voice pool, the song's playback fields and tempo, its channels
// bound to their voices, playingSong; fillIndex 0.
void resetPlayback(Song* song);

// Offline rendering through fillBlock, without device or thread. startRendering
// stops whatever plays, resets as playSong does and allocates the rings (false
// when it cannot); renderNextBlock fills the next block and returns its
// blockFrames frames of PCM: the block at fillIndex in pcmRing as the call
// begins, so that
// consecutive blocks follow one another until fillIndex wraps to 0, each
// valid until the ring comes round to it again; stopRendering releases
// the rings.
bool startRendering(Song* song);
const int16_t* renderNextBlock();
void stopRendering();

}  // namespace xm
