// effect-frames OUTPUT.ppm [--frames N] [--start MS] [--step MS]
//
// Opens scope-player's 320 x 200 GL window, sets the scene up as the program
// does and draws N frames of the point effect with a clock that reads
// START + k x STEP milliseconds in frame k (both readings of a frame alike),
// then writes the last frame's window as a binary PPM. Without music.
#include <SDL.h>
#include <GL/gl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "platform/clock.h"
#include "shell/scene.h"
#include "shell/window_state.h"

namespace {

uint32_t scriptedClock = 0;

const char* const kUsage =
    "usage: effect-frames OUTPUT.ppm [--frames N] [--start MS] [--step MS]\n"
    "Draws N frames (default 60) of the point effect; frame k reads the clock as\n"
    "START + k x STEP ms (defaults 1000 and 16) and the last one is written.\n";

[[noreturn]] void fail(const std::string& line, int status = 1) {
    std::fprintf(stderr, "effect-frames: %s\n", line.c_str());
    if (status == 2) std::fputs(kUsage, stderr);
    std::exit(status);
}

uint32_t parseNumber(const char* option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (!*text || *text == '-' || *end || errno || value > 0xFFFFFFFFul)
        fail(std::string(option) + " needs a whole number, not '" + text + "'", 2);
    return uint32_t(value);
}

bool writePpm(const char* path, const std::vector<uint8_t>& bottomUpRgb) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", int(xm::screenWidth), int(xm::screenHeight));
    const size_t row = size_t(xm::screenWidth) * 3;
    bool ok = true;
    for (int32_t y = xm::screenHeight - 1; y >= 0 && ok; y--)
        ok = std::fwrite(bottomUpRgb.data() + size_t(y) * row, 1, row, file) == row;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

namespace platform {
uint32_t monotonicMilliseconds() { return scriptedClock; }
}  // namespace platform

namespace xm {
// The scene is set up as scope-player sets it, but the frames are drawn silent.
void startMusic() {}
}  // namespace xm

int main(int argc, char** argv) {
    const char* output = nullptr;
    uint32_t frames = 60, start = 1000, step = 16;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--frames" || arg == "--start" || arg == "--step") {
            if (i + 1 >= argc) fail(arg + " needs a value", 2);
            const uint32_t value = parseNumber(argv[i], argv[i + 1]);
            ++i;
            (arg == "--frames" ? frames : arg == "--start" ? start : step) = value;
        } else if (!output && arg[0] != '-') {
            output = argv[i];
        } else {
            fail("unexpected argument '" + arg + "'", 2);
        }
    }
    if (!output) fail("no output file", 2);
    if (frames == 0) fail("--frames must be 1 or more", 2);

    if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(std::string("no display: ") + SDL_GetError());
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window = SDL_CreateWindow("effect-frames", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          xm::screenWidth, xm::screenHeight, SDL_WINDOW_OPENGL);
    if (!window) fail(std::string("no GL window: ") + SDL_GetError());
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context || SDL_GL_MakeCurrent(window, context) != 0)
        fail(std::string("no GL context: ") + SDL_GetError());

    xm::initScene(xm::screenWidth, xm::screenHeight);
    for (uint32_t k = 0; k < frames; k++) {
        scriptedClock = start + k * step;
        xm::renderFrame();
    }
    std::vector<uint8_t> pixels(size_t(xm::screenWidth) * xm::screenHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, xm::screenWidth, xm::screenHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    if (!writePpm(output, pixels)) fail(std::string("cannot write '") + output + "'");

    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
