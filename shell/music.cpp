#include <cstdio>

#include "playback/playback.h"
#include "playback/resource_streams.h"
#include "player/module/load.h"
#include "shell/scene.h"

namespace xm {

void startMusic() {
    engine::installResourceStreams();
    engine::Song* song = engine::loadSong("XMFILE", nullptr);
    // A program built without a module runs silent by design. A module that
    // does not play is a fault the listener must hear about; the window stays.
    if (song && !engine::playSong(song)) {
        std::fputs("no sound: ", stderr);
        std::fputs(engine::lastPlaybackError(), stderr);
        std::fputs("\n", stderr);
    }
}

}  // namespace xm
