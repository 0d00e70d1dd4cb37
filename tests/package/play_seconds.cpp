// play_seconds SONG.xm SECONDS: plays the song at 44100 Hz on the default
// audio device until the device has played SECONDS of it, through
// xmplayer-playback's C++ API.
#include <xmplayer/xmplayer.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: play_seconds SONG.xm SECONDS\n");
        return 2;
    }
    try {
        const xm::Module module(argv[1]);
        xm::Player player(module, 44100);
        player.setLoops(-1);
        xm::play(player);
        const auto frames = uint64_t(std::atof(argv[2]) * 44100);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (xm::playingPosition().frame < frames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool played = xm::playingPosition().frame >= frames;
        xm::stop();  // before the player and the module go
        if (!played) std::fprintf(stderr, "play_seconds: the device did not play on\n");
        return played ? 0 : 1;
    } catch (const xm::Error& error) {
        std::fprintf(stderr, "play_seconds: %s: %s\n", argv[1], error.what());
        return 1;
    }
}
