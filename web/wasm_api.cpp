// The engine as the page's audio worklet sees it: load a module from bytes,
// pull interleaved 16-bit stereo frames at 44100 Hz, read the title and where
// the song stands. Exported as plain C functions of a standalone WebAssembly
// module, which the worklet instantiates without any generated JavaScript.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "player/loader.h"
#include "player/output.h"
#include "player/parser.h"
#include "player/resource_file.h"
#include "player/song.h"

#define WEB_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

constexpr int32_t kMaxPull = 8192;  // frames per webRender call
constexpr int32_t kNameOffset = 17;  // of the module name in the XM header
constexpr int32_t kNameLength = 20;

// The bytes the resource streams read while a module loads.
const uint8_t* loadingBytes = nullptr;
int32_t loadingSize = 0;

xm::Song* song = nullptr;
const int16_t* block = nullptr;  // the block being handed out, blockFrames frames
int32_t blockUsed = 0;           // frames of it already handed out
int16_t pulled[kMaxPull * 2];
char title[kNameLength + 1];
char error[160];

// The module's name as stored: 20 bytes, padded with blanks or zeros.
void readTitle(const uint8_t* data, int32_t size) {
    int32_t length = 0;
    if (size >= kNameOffset + kNameLength) {
        for (int32_t i = 0; i < kNameLength && data[kNameOffset + i]; i++) {
            const uint8_t c = data[kNameOffset + i];
            title[i] = c >= 32 && c < 127 ? char(c) : '?';
            length = i + 1;
        }
    }
    while (length > 0 && title[length - 1] == ' ') length--;
    title[length] = 0;
}

}  // namespace

namespace platform {

// The module being loaded stands in for the embedded one.
bool findEmbeddedResource(const char*, const char*, const uint8_t** data, int32_t* size) {
    *data = loadingBytes;
    *size = loadingSize;
    return loadingBytes != nullptr;
}

}  // namespace platform

// Room for size bytes of a module, which the caller fills before webLoad.
WEB_EXPORT uint8_t* webAllocate(int32_t size) {
    return size > 0 ? static_cast<uint8_t*>(std::malloc(size_t(size))) : nullptr;
}

WEB_EXPORT void webRelease(uint8_t* bytes) { std::free(bytes); }

// Loads the module and starts it from its beginning: 1. On failure 0, the
// reason in webError, and whatever played goes on.
WEB_EXPORT int32_t webLoad(const uint8_t* data, int32_t size) {
    error[0] = 0;
    loadingBytes = data;
    loadingSize = size;
    xm::installResourceStreams();
    xm::Song* loaded = xm::loadSong("XMFILE", nullptr);
    loadingBytes = nullptr;
    loadingSize = 0;
    if (!loaded) {
        const char* reason = xm::lastParseError();
        std::strncpy(error, reason && *reason ? reason : "not a readable XM module", sizeof error - 1);
        return 0;
    }
    if (!xm::startRendering(loaded)) {
        xm::freeSong(loaded);
        std::strncpy(error, "out of memory", sizeof error - 1);
        return 0;
    }
    xm::freeSong(song);
    song = loaded;
    block = nullptr;
    blockUsed = 0;
    readTitle(data, size);
    return 1;
}

// Stops rendering and releases the song.
WEB_EXPORT void webUnload() {
    if (!song) return;
    xm::stopRendering();
    xm::freeSong(song);
    song = nullptr;
    block = nullptr;
}

WEB_EXPORT const char* webError() { return error; }
WEB_EXPORT const char* webTitle() { return title; }
WEB_EXPORT int32_t webOrder() { return song ? song->order : 0; }
WEB_EXPORT int32_t webRow() { return song ? song->row : 0; }

// The next frames of the song (at most 8192), interleaved left, right: the
// bytes xm-render writes. Null when nothing is loaded.
WEB_EXPORT const int16_t* webRender(int32_t frames) {
    if (!song || frames < 0 || frames > kMaxPull) return nullptr;
    int32_t done = 0;
    while (done < frames) {
        if (!block || blockUsed == xm::blockFrames) {
            block = xm::renderNextBlock();
            blockUsed = 0;
            if (!block) return nullptr;
        }
        int32_t n = xm::blockFrames - blockUsed;
        if (n > frames - done) n = frames - done;
        std::memcpy(pulled + size_t(done) * 2, block + size_t(blockUsed) * 2, size_t(n) * 4);
        blockUsed += n;
        done += n;
    }
    return pulled;
}
