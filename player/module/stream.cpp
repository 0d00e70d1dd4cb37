/*
 * Routes song input through five caller-supplied functions that are installed together. streamOpen
 * wraps the handle returned by the open function in a zero-filled SongStream. Read, seek, tell and
 * close hand that handle back to the matching function. seekTarget works out where a seek lands,
 * within 0..size.
 */
#include "player/module/stream.h"

#include <cstdlib>

namespace xm::engine {

// Zero-initialised, so every pointer stays null until setStreamCallbacks installs a full set.
StreamCallbacks streamCallbacks{};

void setStreamCallbacks(StreamOpenFn open, StreamCloseFn close, StreamReadFn read,
                        StreamSeekFn seek, StreamTellFn tell) {
    // A partial set is never installed: every caller may rely on all five.
    if (open && close && read && seek && tell)
        streamCallbacks = StreamCallbacks{open, close, read, seek, tell};
    else
        streamCallbacks = StreamCallbacks{};
}

// Checking open alone is enough, because setStreamCallbacks installs either all five pointers or
// none.
bool streamCallbacksInstalled() { return streamCallbacks.open != nullptr; }

bool seekTarget(int32_t position, int32_t size, int32_t offset, int32_t mode, int32_t* target) {
    // Widened to 64 bits so that adding an offset to a position or size cannot overflow before the
    // clamp. For example, size 100, offset -150 and mode 2 give -50, which is clamped to 0.
    int64_t landing = position;
    switch (mode & 0xff) {
        case 0: landing = offset; break;
        case 1: landing += offset; break;
        case 2: landing = int64_t{size} + offset; break;
        default: return false;
    }
    // Both ends clamp: a seek before the start stops at 0.
    if (landing > size) landing = size;
    if (landing < 0) landing = 0;
    *target = static_cast<int32_t>(landing);
    return true;
}

SongStream* streamOpen(const char* name) {
    if (!streamCallbacksInstalled()) return nullptr;
    auto* stream = static_cast<SongStream*>(std::calloc(1, sizeof(SongStream)));
    if (!stream) return nullptr;
    stream->userHandle = streamCallbacks.open(name);
    // A null handle means the open function failed, so the block is freed and no half-made stream
    // escapes.
    if (!stream->userHandle) {
        std::free(stream);
        return nullptr;
    }
    return stream;
}

void streamClose(SongStream* stream) {
    if (!stream) return;
    // The handle is closed before the block that holds it is freed.
    if (streamCallbacks.close) streamCallbacks.close(stream->userHandle);
    std::free(stream);
}

int32_t streamRead(void* buffer, int32_t length, SongStream* stream) {
    // A null stream reads as 0 bytes, and tell below reports 0.
    if (!stream || !streamCallbacks.read) return 0;
    return streamCallbacks.read(buffer, length, stream->userHandle);
}

void streamSeek(SongStream* stream, int32_t offset, int32_t mode) {
    if (!stream || !streamCallbacks.seek) return;
    streamCallbacks.seek(stream->userHandle, offset, mode);
}

int32_t streamTell(SongStream* stream) {
    if (!stream || !streamCallbacks.tell) return 0;
    return streamCallbacks.tell(stream->userHandle);
}

}  // namespace xm::engine
