// Playback on the wave-out device: the mixer thread that keeps the looping
// ring filled, and the stop handshake. playSong and stopSong are declared in
// xmplayer/xmplayer.h.
#pragma once
#include <atomic>

#include "player/play/start.h"

namespace xm {

extern std::atomic<bool> stopRequested;
extern std::atomic<bool> mixerBusy;
extern std::atomic<bool> mixerFinished;

int mixerThreadMain();

}  // namespace xm
