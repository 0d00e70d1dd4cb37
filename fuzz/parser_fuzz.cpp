// Arbitrary bytes as a module in memory, through the stream layer into
// parseSong, then release. A loaded Song must also keep the promises the
// sequencer and mixer rely on; a broken one aborts like a sanitizer report.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "player/module/load.h"
#include "player/module/parser.h"
#include "player/module/memory_file.h"
#include "player/module/song.h"
#include "player/module/stream.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkSong(const xm::Song& song) {
    require(song.numChannels >= 0 && song.numChannels <= 32);
    require(song.songLength >= 0 && song.songLength <= 256);
    require(song.defaultBpm >= 1);
    require(song.restartPosition == 0 || song.restartPosition < song.songLength);
    int positions = song.songLength > 0 ? song.songLength : 1;
    for (int o = 0; o < positions; ++o) {
        require(song.orderTable[o] < song.numPatternsAllocated);
        require(song.patterns[song.orderTable[o]].cells != nullptr);
    }
    for (int p = 0; p < song.numPatternsAllocated; ++p) {
        const xm::Pattern& pattern = song.patterns[p];
        require(pattern.rowCount >= 1 && pattern.rowCount <= 256);
        if (!pattern.cells) continue;
        for (int c = 0; c < pattern.rowCount * song.numChannels; ++c)  // reads every cell
            require(pattern.cells[c].note != 97 && pattern.cells[c].instrument <= 128);
    }
    require(song.numInstruments >= 0 && song.numInstruments <= 128);
    for (int i = 0; i < song.numInstruments; ++i) {
        const xm::Instrument& ins = song.instruments[i];
        require(ins.volumePointCount <= 12 && ins.panPointCount <= 12);
        for (int s = 0; s < 16; ++s) {
            const xm::Sample* sample = ins.samples[s];
            require(sample != nullptr);
            if (s >= ins.numSamples) {
                require(sample == &xm::emptySample);
                continue;
            }
            require((sample->data == nullptr) == (sample->length == 0));
            require(uint64_t(sample->loopStart) + sample->loopLength <= sample->length);
            if (sample->length == 0) continue;
            require(sample->loopLength > 0 && sample->bits == 16);
            // Touch the last spare frame: the buffer holds length + kSpareFrames frames.
            volatile int16_t last = sample->data[sample->length + xm::kSpareFrames - 1];
            (void)last;
        }
    }
}

// Fills exactly the bytes the file holds for the sample.
void fillSample(void* buffer, int32_t byteCount, int32_t, int32_t, int32_t) {
    std::memset(buffer, 0x5a, size_t(byteCount));
}

void parseOnce(xm::SampleLoadCallback callback) {
    auto* song = static_cast<xm::Song*>(std::calloc(1, sizeof(xm::Song)));
    song->sampleLoadCallback = callback;
    xm::SongStream* stream = xm::streamOpen("fuzz input");
    if (stream && xm::parseSong(song, stream)) checkSong(*song);
    xm::streamClose(stream);
    xm::freeSong(song);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xm::installMemoryStreams(size ? data : nullptr, int32_t(size));
    parseOnce(nullptr);
    parseOnce(fillSample);
    xm::installMemoryStreams(nullptr, 0);
    return 0;
}
