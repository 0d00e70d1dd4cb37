// The Parts' playSong and stopSong over one static player: the programs play
// one song for ever, and the player's address is a constant.
#include "playback/playback.h"
#include "player/module/stream.h"
#include "player/play/start.h"

namespace xm::engine {

namespace {

#ifdef XM_PROGRAM_MODE
constexpr PlaybackMode kSongMode = static_cast<PlaybackMode>(XM_PROGRAM_MODE);
#else
constexpr PlaybackMode kSongMode = PLAYBACK_DEFAULT;
#endif

Player songPlayer;

}  // namespace

bool playSong(Song* song) {
    stopPlayback();
    releasePlayer(&songPlayer);
    songPlayer = Player{};
    if (!song) return refusePlayback("no song to play", nullptr);
    if (!streamCallbacksInstalled()) return refusePlayback("no song input installed", nullptr);
    if (!initPlayer(&songPlayer, song, kDefaultRate, kSongMode))
        return refusePlayback("no memory for the sound buffers", nullptr);
    songPlayer.loops = -1;
    return startPlayback(&songPlayer);
}

bool stopSong(Song* song) {
    if (!song) return false;
    stopPlayback();
    return true;
}

}  // namespace xm::engine
