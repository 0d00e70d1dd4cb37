// Start of playback of the embedded module (assets/veltrane.xm): playSong on
// the test wave-out device (device open, rings, the prefill of two seconds, the
// mixer thread started), and the prefill's own work, 100 blocks filled through
// the offline renderer. The module is loaded once; stopping is not timed.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/test/test_wave_out.h"
#include "player/module/disk_file.h"
#include "player/module/load.h"
#include "player/play/start.h"
#include "player/render.h"

namespace xm {
namespace {

Song* veltrane() {
    static Song* song = [] {
        installDiskStreams();
        Song* loaded = loadSong(PLAYER_SOURCE_DIR "/assets/veltrane.xm", nullptr);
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

void BM_FillRing(benchmark::State& state) {
    Song* song = veltrane();
    for (auto _ : state) {
        state.PauseTiming();
        if (!startRendering(song)) state.SkipWithError("startRendering failed");
        state.ResumeTiming();
        for (int32_t block = 0; block < blockCount; ++block)
            benchmark::DoNotOptimize(renderNextBlock());
        state.PauseTiming();
        stopRendering();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillRing)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace xm

BENCHMARK_MAIN();
