// The engine as the page's audio worklet sees it: load a module from bytes,
// pull interleaved 16-bit stereo frames at 44100 Hz, read the title and where
// the song stands. Exported as plain C functions of a standalone WebAssembly
// module, which the worklet instantiates without any generated JavaScript.
// Built on xmplayer-core's public API alone: one module and one player of it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "xmplayer/xmplayer.h"

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

constexpr int32_t kMaxPull = 8192;  // frames per webRender call
constexpr int32_t kRate = 44100;    // the page's audio context runs at it

xmplayer_module* module = nullptr;
xmplayer* player = nullptr;
int16_t pulled[kMaxPull * 2];
char title[sizeof xmplayer_info::title];
char error[160];

// The module's name, printable for the title line.
void readTitle(const xmplayer_module* loaded) {
    xmplayer_info info;
    xmplayer_module_info(loaded, &info);
    for (size_t i = 0; i < sizeof title; i++) {
        const auto c = uint8_t(info.title[i]);
        title[i] = c == 0 || (c >= 32 && c < 127) ? char(c) : '?';
    }
}

void release() {
    xmplayer_free(player);
    player = nullptr;
    xmplayer_module_free(module);
    module = nullptr;
}

}  // namespace

// Room for size bytes of a module, which the caller fills before webLoad.
WEB_EXPORT uint8_t* webAllocate(int32_t size) {
    return size > 0 ? static_cast<uint8_t*>(std::malloc(size_t(size))) : nullptr;
}

WEB_EXPORT void webRelease(uint8_t* bytes) { std::free(bytes); }

// Loads the module and plays it for ever from its beginning, in FastTracker 2
// mode when ft2 is not 0 (an omitted argument is 0): 1. On failure 0, the
// reason in webError, and whatever played goes on.
WEB_EXPORT int32_t webLoad(const uint8_t* data, int32_t size, int32_t ft2) {
    error[0] = 0;
    xmplayer_module* loaded = size > 0 ? xmplayer_load(data, size_t(size), error, sizeof error) : nullptr;
    if (!loaded) {
        if (!error[0]) std::strncpy(error, "not a readable XM module", sizeof error - 1);
        return 0;
    }
    xmplayer* started = xmplayer_create(loaded, kRate, ft2 != 0 ? XMPLAYER_FT2 : 0);
    if (!started) {
        xmplayer_module_free(loaded);
        std::strncpy(error, "out of memory", sizeof error - 1);
        return 0;
    }
    xmplayer_set_loops(started, -1);
    release();
    module = loaded;
    player = started;
    readTitle(module);
    return 1;
}

// Stops rendering and releases the song.
WEB_EXPORT void webUnload() { release(); }

WEB_EXPORT const char* webError() { return error; }
WEB_EXPORT const char* webTitle() { return title; }

WEB_EXPORT int32_t webOrder() {
    xmplayer_song_position at;
    xmplayer_position(player, &at);
    return at.order;
}

WEB_EXPORT int32_t webRow() {
    xmplayer_song_position at;
    xmplayer_position(player, &at);
    return at.row;
}

// The next frames of the song (at most 8192), interleaved left, right: the
// bytes xm-render writes. Null when nothing is loaded.
WEB_EXPORT const int16_t* webRender(int32_t frames) {
    if (!player || frames < 0 || frames > kMaxPull) return nullptr;
    return xmplayer_render_s16(player, pulled, frames) == frames ? pulled : nullptr;
}
