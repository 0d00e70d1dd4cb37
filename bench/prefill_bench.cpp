// Start of playback of the embedded module (assets/veltrane.xm) on the test
// wave-out device: playSong, as the programs start (the static player made
// at 44100 Hz, device open, rings, the prefill of two seconds, the mixer
// thread started); startPlayback of a player of the caller's at 44100 and
// 48000 Hz (the same without making the player); and the prefill's own work,
// the ring's 100 blocks mixed and converted. The module is loaded once, as the
// programs load it, through the resource streams; stopping is not timed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/test/test_resource.h"
#include "platform/test/test_wave_out.h"
#include "playback/playback.h"
#include "playback/resource_streams.h"
#include "player/module/load.h"
#include "player/play/start.h"
#include "player/render.h"

namespace xm::engine {
namespace {

// The ring holds two seconds in blocks of 20 ms.
constexpr int32_t kRingBlocks = 2 * (bufferLengthMs / 20);

std::vector<uint8_t> readFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (std::FILE* file = std::fopen(path, "rb")) {
        uint8_t chunk[1 << 16];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
    }
    return bytes;
}

Song* veltrane() {
    static std::vector<uint8_t> bytes = readFile(PLAYER_SOURCE_DIR "/assets/veltrane.xm");
    static Song* song = [] {
        platform::setTestResource(bytes.data(), int32_t(bytes.size()));
        installResourceStreams();
        Song* loaded = loadSong("XMFILE", nullptr);
        if (!loaded) std::abort();
        return loaded;
    }();
    return song;
}

void BM_PlaySong(benchmark::State& state) {
    Song* song = veltrane();
    for (auto _ : state) {
        platform::resetTestWaveOut();
        const bool playing = playSong(song);
        state.PauseTiming();
        if (!playing) state.SkipWithError("playSong failed");
        stopSong(song);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlaySong)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartPlayback(benchmark::State& state) {
    Player* player = createPlayer(veltrane(), int32_t(state.range(0)), PLAYBACK_DEFAULT);
    if (!player) std::abort();
    player->loops = -1;
    for (auto _ : state) {
        state.PauseTiming();
        platform::resetTestWaveOut();
        resetPlayback(player, 0);
        state.ResumeTiming();
        const bool playing = startPlayback(player);
        state.PauseTiming();
        if (!playing) state.SkipWithError("startPlayback failed");
        stopPlayback();
        state.ResumeTiming();
    }
    freePlayer(player);
}
BENCHMARK(BM_StartPlayback)->ArgName("rate")->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillRing(benchmark::State& state) {
    Player* player = createPlayer(veltrane(), int32_t(state.range(0)), PLAYBACK_DEFAULT);
    if (!player) std::abort();
    player->loops = -1;
    const int32_t frames = player->blockFrames;
    std::vector<float> mix(size_t(frames) * 2);
    std::vector<int16_t> ring(size_t(frames) * 2 * kRingBlocks);
    for (auto _ : state) {
        state.PauseTiming();
        resetPlayback(player, 0);
        state.ResumeTiming();
        for (int32_t block = 0; block < kRingBlocks; ++block) {
            renderMix(player, mix.data(), frames);
            convertToPcm16(ring.data() + size_t(block) * size_t(frames) * 2, mix.data(), frames);
        }
        benchmark::DoNotOptimize(ring.data());
    }
    freePlayer(player);
}
BENCHMARK(BM_FillRing)->ArgName("rate")->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xm::engine

BENCHMARK_MAIN();
