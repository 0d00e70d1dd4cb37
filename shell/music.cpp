#include "playback/resource_streams.h"
#include "player/loader.h"
#include "shell/scene.h"

namespace xm {

void startMusic() {
    installResourceStreams();
    Song* song = loadSong("XMFILE", nullptr);
    // Not examined: playSong refuses a null song and the program runs silent.
    playSong(song);
}

}  // namespace xm
