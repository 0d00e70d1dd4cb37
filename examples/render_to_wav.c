/* render_to_wav SONG.xm OUT.wav: one pass of a song as a 16-bit WAV file at
 * 44100 Hz, through xmplayer-core's C API. C99.
 *   cc -std=c99 render_to_wav.c $(pkg-config --cflags --libs xmplayer-core)
 */
#include <xmplayer/xmplayer.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { RATE = 44100, CHUNK_FRAMES = 4096 };

static void put16(unsigned char* at, uint32_t v) {
    at[0] = (unsigned char)(v & 0xff);
    at[1] = (unsigned char)(v >> 8 & 0xff);
}

static void put32(unsigned char* at, uint32_t v) {
    put16(at, v & 0xffff);
    put16(at + 2, v >> 16);
}

/* The 44-byte header of 16-bit stereo PCM holding `frames` frames. */
static int write_header(FILE* out, uint32_t frames) {
    unsigned char header[44];
    memcpy(header, "RIFF", 4);
    put32(header + 4, 36 + frames * 4);
    memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);
    put16(header + 20, 1); /* PCM */
    put16(header + 22, 2); /* stereo */
    put32(header + 24, RATE);
    put32(header + 28, RATE * 4);
    put16(header + 32, 4);
    put16(header + 34, 16);
    memcpy(header + 36, "data", 4);
    put32(header + 40, frames * 4);
    return fwrite(header, 1, sizeof header, out) == sizeof header;
}

/* Renders the player to the end into out after a header, then writes the
 * header again with the length. */
static int write_wav(xmplayer* player, FILE* out) {
    static int16_t chunk[2 * CHUNK_FRAMES];
    static unsigned char bytes[4 * CHUNK_FRAMES];
    uint32_t total = 0;
    int32_t frames;
    if (!write_header(out, 0)) return 0;
    while ((frames = xmplayer_render_s16(player, chunk, CHUNK_FRAMES)) > 0) {
        int32_t i;
        for (i = 0; i < 2 * frames; i++) put16(bytes + 2 * i, (uint16_t)chunk[i]);
        if (fwrite(bytes, 4, (size_t)frames, out) != (size_t)frames) return 0;
        total += (uint32_t)frames;
    }
    return fseek(out, 0, SEEK_SET) == 0 && write_header(out, total);
}

int main(int argc, char** argv) {
    char error[128];
    xmplayer_module* module;
    xmplayer* player;
    FILE* out;
    int written;

    if (argc != 3) {
        fprintf(stderr, "usage: render_to_wav SONG.xm OUT.wav\n");
        return 2;
    }
    module = xmplayer_load_file(argv[1], error, sizeof error);
    if (!module) {
        fprintf(stderr, "render_to_wav: %s: %s\n", argv[1], error);
        return 1;
    }
    player = xmplayer_create(module, RATE, 0); /* one pass, the player's own rules */
    out = fopen(argv[2], "wb");
    written = player && out && write_wav(player, out);
    if (out && fclose(out) != 0) written = 0;
    xmplayer_free(player);
    xmplayer_module_free(module);
    if (!written) fprintf(stderr, "render_to_wav: %s: cannot write\n", argv[2]);
    return written ? 0 : 1;
}
