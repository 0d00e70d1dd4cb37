// render_to_wav SONG.xm OUT.wav: one pass of a song as a 16-bit WAV file at
// 44100 Hz, through xmplayer-core's C++ API.
//   c++ -std=c++17 render_to_wav.cpp $(pkg-config --cflags --libs xmplayer-core)
#include <xmplayer/xmplayer.hpp>

#include <cstdint>
#include <cstdio>
#include <vector>

// Writes little-endian, low byte first: 44100 (0x0000AC44) becomes 44 AC 00 00.
static void put32(std::FILE* f, uint32_t v) {
    for (int i = 0; i < 4; i++) std::fputc(int(v >> (8 * i) & 0xff), f);
}

static void put16(std::FILE* f, uint16_t v) {
    std::fputc(v & 0xff, f);
    std::fputc(v >> 8, f);
}

// A bad file makes the Module constructor throw xm::Error, which main catches; the whole pass is
// kept in memory.
static std::vector<int16_t> renderOnePass(const char* path, int32_t rate) {
    const xm::Module module(path);
    xm::Player player(module, rate);  // one pass unless told otherwise
    std::vector<int16_t> sound;
    std::vector<int16_t> chunk(2 * 4096);
    // Each call gives up to 4096 interleaved stereo frames; a return of 0 ends the pass.
    while (int32_t frames = player.render(chunk.data(), 4096))
        sound.insert(sound.end(), chunk.begin(), chunk.begin() + 2 * frames);
    return sound;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_to_wav SONG.xm OUT.wav\n");
        return 2;
    }
    const int32_t rate = 44100;
    std::vector<int16_t> sound;
    try {
        sound = renderOnePass(argv[1], rate);
    } catch (const xm::Error& error) {
        std::fprintf(stderr, "render_to_wav: %s: %s\n", argv[1], error.what());
        return 1;
    }

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) return 1;
    // Two bytes per sample: one minute at 44100 Hz is 5,292,000 samples, 10,584,000 bytes.
    const uint32_t bytes = uint32_t(sound.size() * 2);
    std::fputs("RIFF", out);
    put32(out, 36 + bytes);
    std::fputs("WAVEfmt ", out);
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 2);  // stereo
    put32(out, uint32_t(rate));
    // Byte rate is four bytes per frame, two channels of two bytes, which is also the block align
    // below.
    put32(out, uint32_t(rate) * 4);
    put16(out, 4);
    put16(out, 16);
    std::fputs("data", out);
    put32(out, bytes);
    // Goes through put16 so the samples come out little-endian on any host.
    for (int16_t sample : sound) put16(out, uint16_t(sample));
    return std::fclose(out) == 0 ? 0 : 1;
}
