// play_seconds SONG.xm SECONDS: plays the song on the default audio device
// until the device has played SECONDS of it, through xmplayer-playback.
#include <xmplayer/xmplayer.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: play_seconds SONG.xm SECONDS\n");
        return 2;
    }
    xm::Song* song = xm::loadSongFromFile(argv[1]);
    if (!song) {
        std::fprintf(stderr, "play_seconds: %s: %s\n", argv[1], xm::lastParseError());
        return 1;
    }
    if (!xm::playSong(song)) {
        std::fprintf(stderr, "play_seconds: no audio device\n");
        return 1;
    }
    const auto frames = uint64_t(std::atof(argv[2]) * xm::mixRate);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (xm::playPosition().frame < frames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool played = xm::playPosition().frame >= frames;
    xm::freeSong(song);  // ends playback first
    if (!played) std::fprintf(stderr, "play_seconds: the device did not play on\n");
    return played ? 0 : 1;
}
