/*
 * Builds a Song from module bytes and releases it again. Each load path ends in loadSongFromBytes:
 * loadSongFromFile reads the whole file through stdio, and loadSong pulls it through the installed
 * stream functions. Both hand one buffer to the parser, which reads from memory. A song that fails
 * to parse goes through freeSong, which calls the release hook first, then frees sample data and
 * structs, sample arrays, instruments, pattern cells and finally the song itself.
 */
#include "player/module/load.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "player/module/parser.h"
#include "player/module/stream.h"
#include "player/play/sequencer.h"

namespace xm::engine {

namespace {

// Null until setSongReleaseHook installs a hook; freeSong calls it before releasing anything.
SongReleaseHook releaseHook = nullptr;

void releaseInstruments(Song* song) {
    if (!song->instruments) return;
    for (int32_t i = 0; i < song->numInstruments; i++) {
        Instrument& instrument = song->instruments[i];
        for (int32_t s = 0; s < instrument.numSamples; s++) {
            const Sample* sample = instrument.samples[s];
            // emptySample is shared rather than owned by the instrument, so it is never freed
            // here; null slots are skipped as well.
            if (!sample || sample == &emptySample) continue;
            std::free(sample->data);
            std::free(const_cast<Sample*>(sample));
        }
        std::free(const_cast<const Sample**>(instrument.samples));
    }
    std::free(song->instruments);
    song->instruments = nullptr;
}

void releasePatterns(Song* song) {
    if (!song->patterns) return;
    for (int32_t i = 0; i < song->numPatternsAllocated; i++) std::free(song->patterns[i].cells);
    std::free(song->patterns);
    song->patterns = nullptr;
}

void setError(char* error, size_t errorSize, const char* reason) {
    if (error == nullptr || errorSize == 0) return;
    size_t n = 0;
    // Copies at most errorSize - 1 characters and always terminates the string; with errorSize 4,
    // "out of memory" becomes "out".
    while (reason[n] && n + 1 < errorSize) {
        error[n] = reason[n];
        n++;
    }
    error[n] = '\0';
}

}  // namespace

Song* loadSongFromBytes(const void* data, size_t size, SampleLoadCallback callback, char* error,
                        size_t errorSize) {
    // Sizes past 2^63 cannot be positions; no memory holds such a module.
    if (size > size_t(INT64_MAX)) {
        setError(error, errorSize, "too large for a module");
        return nullptr;
    }
    // calloc zeroes every field, so a song that fails early still has null arrays, which the
    // release functions check for.
    auto* song = static_cast<Song*>(std::calloc(1, sizeof(Song)));
    if (!song) {
        setError(error, errorSize, "out of memory");
        return nullptr;
    }
    song->tickHandler = songTick;
    song->sampleLoadCallback = callback;
    // parseSong takes the size as int64_t, which is why sizes past INT64_MAX are refused above.
    if (parseSong(song, static_cast<const uint8_t*>(data), int64_t(size), error, errorSize)) return song;
    freeSong(song);
    return nullptr;
}

Song* loadSongFromFile(const char* path, char* error, size_t errorSize) {
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        setError(error, errorSize, "cannot open the file");
        return nullptr;
    }
    // A directory opens on some systems and claims a size (LONG_MAX on Linux)
    // that must not be allocated: a byte is read before the size is believed.
    long size = -1;
    if ((std::fgetc(file) != EOF || !std::ferror(file)) && std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    uint8_t* bytes = size >= 0 && std::fseek(file, 0, SEEK_SET) == 0
                         ? static_cast<uint8_t*>(std::malloc(size_t(size) + 1))
                         : nullptr;
    const bool read = bytes && std::fread(bytes, 1, size_t(size), file) == size_t(size);
    std::fclose(file);
    Song* song = nullptr;
    if (read) {
        song = loadSongFromBytes(bytes, size_t(size), nullptr, error, errorSize);
    } else {
        // A directory opens on some systems but cannot be read.
        setError(error, errorSize, bytes || size < 0 ? "cannot read the file" : "out of memory");
    }
    std::free(bytes);
    return song;
}

Song* loadSong(const char* name, SampleLoadCallback callback) {
    SongStream* stream = streamOpen(name);
    if (!stream) return nullptr;
    // The stream's size, then all of it: the parser reads from memory.
    streamSeek(stream, 0, 2);
    const int32_t size = streamTell(stream);
    streamSeek(stream, 0, 0);
    // A negative tell is treated as an empty stream, and the extra byte keeps malloc from being
    // asked for zero bytes.
    auto* bytes = static_cast<uint8_t*>(std::malloc(size_t(size > 0 ? size : 0) + 1));
    Song* song = nullptr;
    if (bytes) {
        int32_t got = 0;
        // Reads loop because a stream may return fewer bytes than asked for; a zero or negative
        // return stops the loop, and only the bytes got are parsed.
        while (got < size) {
            const int32_t n = streamRead(bytes + got, size - got, stream);
            if (n <= 0) break;
            got += n;
        }
        // No error buffer is given, so the reason is dropped and a null result is the only sign of
        // failure.
        song = loadSongFromBytes(bytes, size_t(got), callback, nullptr, 0);
        std::free(bytes);
    }
    streamClose(stream);
    return song;
}

bool freeSong(Song* song) {
    if (!song) return false;
    // The hook runs while the song is still whole, so playback can stop using it before any memory
    // is freed.
    if (releaseHook) releaseHook(song);
    releaseInstruments(song);
    releasePatterns(song);
    std::free(song);
    return true;
}

void setSongReleaseHook(SongReleaseHook hook) { releaseHook = hook; }

}  // namespace xm::engine
