// The engine as the page's audio worklet sees it: load a module from bytes,
// pull interleaved 16-bit stereo frames at 44100 Hz, read the title and where
// the song stands. Exported as plain C functions of a standalone WebAssembly
// module, which the worklet instantiates without any generated JavaScript.
// Built on xmplayer-core's public API alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "xmplayer/xmplayer.h"

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

constexpr int32_t kMaxPull = 8192;  // frames per webRender call

xm::Song* song = nullptr;
int16_t pulled[kMaxPull * 2];
char title[sizeof xm::SongInfo::title];
char error[160];

// The module's name, printable for the title line.
void readTitle(const xm::Song* loaded) {
    const xm::SongInfo info = xm::songInfo(loaded);
    for (size_t i = 0; i < sizeof title; i++) {
        const auto c = uint8_t(info.title[i]);
        title[i] = c == 0 || (c >= 32 && c < 127) ? char(c) : '?';
    }
}

}  // namespace

// Room for size bytes of a module, which the caller fills before webLoad.
WEB_EXPORT uint8_t* webAllocate(int32_t size) {
    return size > 0 ? static_cast<uint8_t*>(std::malloc(size_t(size))) : nullptr;
}

WEB_EXPORT void webRelease(uint8_t* bytes) { std::free(bytes); }

// Loads the module and starts it from its beginning, in FastTracker 2 mode
// when ft2 is not 0 (an omitted argument is 0): 1. On failure 0, the reason in
// webError, and whatever played goes on.
WEB_EXPORT int32_t webLoad(const uint8_t* data, int32_t size, int32_t ft2) {
    error[0] = 0;
    xm::Song* loaded = size > 0 ? xm::loadSongFromMemory(data, size_t(size)) : nullptr;
    if (!loaded) {
        const char* reason = size > 0 ? xm::lastParseError() : "";
        std::strncpy(error, reason && *reason ? reason : "not a readable XM module", sizeof error - 1);
        return 0;
    }
    xm::freeSong(song);
    song = loaded;
    xm::setPlaybackMode(song, ft2 != 0 ? xm::PLAYBACK_FT2 : xm::PLAYBACK_DEFAULT);
    if (!xm::startRendering(song)) {
        xm::freeSong(song);
        song = nullptr;
        std::strncpy(error, "out of memory", sizeof error - 1);
        return 0;
    }
    readTitle(song);
    return 1;
}

// Stops rendering and releases the song.
WEB_EXPORT void webUnload() {
    xm::freeSong(song);
    song = nullptr;
}

WEB_EXPORT const char* webError() { return error; }
WEB_EXPORT const char* webTitle() { return title; }
WEB_EXPORT int32_t webOrder() { return xm::renderPosition().order; }
WEB_EXPORT int32_t webRow() { return xm::renderPosition().row; }

// The next frames of the song (at most 8192), interleaved left, right: the
// bytes xm-render writes. Null when nothing is loaded.
WEB_EXPORT const int16_t* webRender(int32_t frames) {
    if (!song || frames < 0 || frames > kMaxPull) return nullptr;
    return xm::renderFrames(pulled, frames) == frames ? pulled : nullptr;
}
