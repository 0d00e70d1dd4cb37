#include <cstdio>

#include "playback/resource_streams.h"
#include "player/module/load.h"
#include "shell/scene.h"

namespace xm {

// Built with PLAYER_FT2: the module plays as FastTracker 2 plays it.
constexpr bool kFastTracker2Mode = PLAYER_FT2;

void startMusic() {
    installResourceStreams();
    Song* song = loadSong("XMFILE", nullptr);
    if (kFastTracker2Mode && song != nullptr) setPlaybackMode(song, PLAYBACK_FT2);
    // A program built without a module runs silent by design. A module that
    // does not play is a fault the listener must hear about; the window stays.
    if (song && !playSong(song)) {
        std::fputs("no sound: ", stderr);
        std::fputs(lastPlaybackError(), stderr);
        std::fputs("\n", stderr);
    }
}

}  // namespace xm
