#include "player/module/load.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "player/play/start.h"
#include "player/module/parser.h"
#include "player/module/memory_file.h"
#include "player/play/sequencer.h"
#include "player/module/stream.h"

namespace xm {

namespace {

void releaseInstruments(Song* song) {
    if (!song->instruments) return;
    for (int32_t i = 0; i < song->numInstruments; i++) {
        Instrument& instrument = song->instruments[i];
        const int32_t owned = std::clamp<int32_t>(instrument.numSamples, 0, kMaxSamplesPerInstrument);
        for (int32_t s = 0; s < owned; s++) {
            Sample* sample = instrument.samples[s];
            if (!sample || sample == &emptySample) continue;
            std::free(sample->data);
            std::free(sample);
        }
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

}  // namespace

Song* loadSong(const char* name, SampleLoadCallback callback) {
    auto* song = static_cast<Song*>(std::calloc(1, sizeof(Song)));
    if (!song) return nullptr;
    SongStream* stream = streamOpen(name);
    if (!stream) {
        setParseError("cannot open the file");
        std::free(song);
        return nullptr;
    }
    song->tickHandler = songTick;
    song->sampleLoadCallback = callback;
    const bool parsed = parseSong(song, stream);
    streamClose(stream);
    if (parsed) return song;
    freeSong(song);
    return nullptr;
}

bool freeSong(Song* song) {
    if (!song) return false;
    // Only the playing song is in the mixer's hands; releasing another one
    // (say, a second module that failed to load) leaves playback alone.
    if (song == playingSong) stopOutput();
    releaseInstruments(song);
    releasePatterns(song);
    std::free(song);
    return true;
}

Song* loadSongFromMemory(const void* data, size_t size) {
    // Stream positions are signed 32-bit.
    if (size > size_t(INT32_MAX)) {
        setParseError("too large for a module");
        return nullptr;
    }
    installMemoryStreams(static_cast<const uint8_t*>(data), int32_t(size));
    Song* song = loadSong("memory", nullptr);
    installMemoryStreams(nullptr, 0);  // the caller's bytes are not kept
    return song;
}

}  // namespace xm
