// Arbitrary bytes as a module: parseSong on them, with and without a sample
// callback, then release. A loaded Song must also keep the promises the
// sequencer, the mixer and the API rely on; a broken one aborts like a
// sanitizer report. A refused one must say why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/require.h"
#include "player/module/load.h"
#include "player/module/parser.h"
#include "player/module/song.h"

namespace engine = xm::engine;

namespace {

// A name the API hands out: NUL-terminated within its field, no trailing space.
void checkName(const char (&name)[23]) {
    const size_t length = strnlen(name, sizeof name);
    require(length < sizeof name);
    require(length == 0 || name[length - 1] != ' ');
}

void checkSample(const engine::Sample* sample, uint32_t& numbered, bool& sounds) {
    require((sample->data == nullptr) == (sample->length == 0));
    require(uint64_t(sample->loopStart) + sample->loopLength <= sample->length);
    checkName(sample->name);
    require(sample->number == ++numbered);
    if (sample->length == 0) return;
    sounds = true;
    require(sample->loopLength > 0 && sample->bits == 16);
    require(sample->panning >= 0 && sample->panning <= 255);  // the volume comes as the file stores it
    // Every frame and every spare one is readable; the spare ones are zero
    // but for the guard frame at a loop's end. The peak is the largest
    // magnitude of the frames as loaded, before the guard frame replaced the
    // one at the end of a loop inside the sample.
    const uint32_t loopEnd = sample->loopStart + sample->loopLength;
    int32_t peak = 0;
    for (uint32_t i = 0; i < sample->length; i++) {
        const int32_t v = sample->data[i];
        if (i != loopEnd) peak = v < 0 ? (-v > peak ? -v : peak) : (v > peak ? v : peak);
    }
    require(sample->peak >= peak && sample->peak <= 32768);
    if (sample->loopMode == engine::LOOP_NONE) require(sample->peak == peak);
    const int16_t guard = sample->loopMode == engine::LOOP_FORWARD    ? sample->data[sample->loopStart]
                          : sample->loopMode == engine::LOOP_PINGPONG ? sample->data[loopEnd - 1]
                                                                       : 0;
    require(sample->data[loopEnd] == guard);
    for (uint32_t i = loopEnd == sample->length ? 1 : 0; i < engine::kSpareFrames; i++)
        require(sample->data[sample->length + i] == 0);
}

void checkSong(const engine::Song& song) {
    require(song.numChannels >= 0 && song.numChannels <= 32);
    require(song.songLength >= 0 && song.songLength <= 256);
    require(song.defaultBpm >= 1);  // the speed comes as the file stores it
    require(song.restartPosition == 0 || song.restartPosition < song.songLength);
    require(song.defaultGlobalVolume == 64);
    const int positions = song.songLength > 0 ? song.songLength : 1;
    for (int o = 0; o < positions; ++o) {
        require(song.orderTable[o] < song.numPatternsAllocated);
        require(song.patterns[song.orderTable[o]].cells != nullptr);
    }
    for (int p = 0; p < song.numPatternsAllocated; ++p) {
        const engine::Pattern& pattern = song.patterns[p];
        require(pattern.rowCount >= 1 && pattern.rowCount <= 256);
        if (!pattern.cells) continue;
        for (int c = 0; c < pattern.rowCount * song.numChannels; ++c)  // reads every cell
            require(pattern.cells[c].note != 97 && pattern.cells[c].instrument <= 128);
    }
    require(song.numInstruments >= 0 && song.numInstruments <= 128);
    uint32_t numbered = 0;
    bool sounds = false;
    for (int i = 0; i < song.numInstruments; ++i) {
        const engine::Instrument& ins = song.instruments[i];
        require(ins.numSamples >= 0 && ins.numSamples <= engine::kMaxSamplesPerInstrument);
        require((ins.samples == nullptr) == (ins.numSamples == 0));
        require(ins.volumePointCount <= 12 && ins.panPointCount <= 12);
        checkName(ins.name);
        for (int s = 0; s < ins.numSamples; ++s) {
            require(ins.samples[s] != nullptr && ins.samples[s] != &engine::emptySample);
            checkSample(ins.samples[s], numbered, sounds);
        }
    }
    require(song.numSamples == numbered);
    require(song.report.hasSampleData == sounds);
}

// Fills exactly the bytes the file holds for the sample.
void fillSample(void* buffer, int32_t byteCount, int32_t, int32_t, int32_t) {
    std::memset(buffer, 0x5a, size_t(byteCount));
}

void parseOnce(const uint8_t* data, size_t size, engine::SampleLoadCallback callback) {
    auto* song = static_cast<engine::Song*>(std::calloc(1, sizeof(engine::Song)));
    song->sampleLoadCallback = callback;
    char error[48];
    std::memset(error, 'x', sizeof error);
    if (engine::parseSong(song, data, int64_t(size), error, sizeof error)) {
        require(error[0] == '\0');
        checkSong(*song);
    } else {
        require(error[0] != '\0' && strnlen(error, sizeof error) < sizeof error);
    }
    engine::freeSong(song);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    parseOnce(size ? data : nullptr, size, nullptr);
    parseOnce(data, size, fillSample);
    return 0;
}
