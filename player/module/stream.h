// The five replaceable song-input functions and the stream layer over them.
#pragma once
#include <cstdint>

namespace xm::engine {

using StreamOpenFn = void* (*)(const char* name);
using StreamCloseFn = void (*)(void* handle);
using StreamReadFn = int32_t (*)(void* buffer, int32_t length, void* handle);
using StreamSeekFn = void (*)(void* handle, int32_t offset, int32_t mode);
using StreamTellFn = int32_t (*)(void* handle);

struct StreamCallbacks {
    StreamOpenFn open;
    StreamCloseFn close;
    StreamReadFn read;
    StreamSeekFn seek;
    StreamTellFn tell;
};

// Either all five are set or all five are null.
extern StreamCallbacks streamCallbacks;

void setStreamCallbacks(StreamOpenFn open, StreamCloseFn close, StreamReadFn read,
                        StreamSeekFn seek, StreamTellFn tell);
bool streamCallbacksInstalled();

// Where a seek of a read cursor lands in a file of `size` bytes: mode 0 counts
// the offset from the start, 1 from `position`, 2 from the end (only the low
// byte of the mode counts), and the result is held within 0..size. False,
// and the cursor stays, for any other mode.
bool seekTarget(int32_t position, int32_t size, int32_t offset, int32_t mode, int32_t* target);

struct SongStream {
    void* userHandle;
};

SongStream* streamOpen(const char* name);
void streamClose(SongStream* stream);
int32_t streamRead(void* buffer, int32_t length, SongStream* stream);
void streamSeek(SongStream* stream, int32_t offset, int32_t mode);
int32_t streamTell(SongStream* stream);

}  // namespace xm::engine
