#include "playback/resource_streams.h"
#include "player/loader.h"
#include "shell/scene.h"

namespace xm {

// Built with PLAYER_FT2: the module plays as FastTracker 2 plays it.
constexpr bool kFastTracker2Mode = PLAYER_FT2;

void startMusic() {
    installResourceStreams();
    Song* song = loadSong("XMFILE", nullptr);
    if (kFastTracker2Mode && song != nullptr) setPlaybackMode(song, PLAYBACK_FT2);
    // Not examined: playSong refuses a null song and the program runs silent.
    playSong(song);
}

}  // namespace xm
