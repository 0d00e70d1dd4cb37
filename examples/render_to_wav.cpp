// render_to_wav SONG.xm OUT.wav: one pass of a song as a WAV file, through
// the public API of xmplayer-core.
//   c++ -std=c++17 render_to_wav.cpp $(pkg-config --cflags --libs xmplayer-core)
#include <xmplayer/xmplayer.h>

#include <cstdint>
#include <cstdio>
#include <vector>

static void put32(std::FILE* f, uint32_t v) {
    for (int i = 0; i < 4; i++) std::fputc(int(v >> (8 * i) & 0xff), f);
}

static void put16(std::FILE* f, uint16_t v) {
    std::fputc(v & 0xff, f);
    std::fputc(v >> 8, f);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_to_wav SONG.xm OUT.wav\n");
        return 2;
    }
    xm::Song* song = xm::loadSongFromFile(argv[1]);
    if (!song) {
        std::fprintf(stderr, "render_to_wav: %s: %s\n", argv[1], xm::lastParseError());
        return 1;
    }
    xm::RenderOptions options;
    options.onePass = true;
    std::vector<int16_t> sound;
    std::vector<int16_t> chunk(2 * 4096);
    if (!xm::startRendering(song, options)) return 1;
    while (int32_t frames = xm::renderFrames(chunk.data(), 4096))
        sound.insert(sound.end(), chunk.begin(), chunk.begin() + 2 * frames);
    xm::freeSong(song);

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    const uint32_t bytes = uint32_t(sound.size() * 2);
    std::fputs("RIFF", out);
    put32(out, 36 + bytes);
    std::fputs("WAVEfmt ", out);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 2);  // stereo
    put32(out, xm::mixRate);
    put32(out, xm::mixRate * 4);
    put16(out, 4);
    put16(out, 16);
    std::fputs("data", out);
    put32(out, bytes);
    for (int16_t sample : sound) put16(out, uint16_t(sample));
    return std::fclose(out) == 0 ? 0 : 1;
}
