// What a player costs beside the module it plays, through the public API.
//
// BM_CreatePlayer: making and freeing a player at 44100 and 48000 Hz, and its
// memory: sizeof(Player), and bytes, all the heap it takes (the record, its
// mixing block, its finetune table of a byte per sample of the module and one
// more, 13 for Veltrane; malloc's own overhead included), with channel audio
// off and on.
// The module is loaded before and not counted.
//
// BM_SeekToEnd: xmplayer_seek_frame to the last frame of one pass of each of
// bench/render_speed.py's songs, from a fresh player; ms/min is the thread's
// CPU time per minute of song skipped (the machine's other work left out).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "player/play/player.h"
#include "xmplayer/xmplayer.h"

namespace {

const char* const kSongs[] = {
    PLAYER_SOURCE_DIR "/assets/veltrane.xm",
    PLAYER_CORPUS_DIR "/chiptune2js/rfchip001.xm",
    PLAYER_CORPUS_DIR "/milkytracker-songs/slumberjack.xm",
    PLAYER_CORPUS_DIR "/raylib-games/koala_seasons_jngl.xm",
    PLAYER_CORPUS_DIR "/libxmp-songs/xyce-dans_la_rue.xm",
    PLAYER_CORPUS_DIR "/glacc-songs/whenange.xm",
    PLAYER_CORPUS_DIR "/nds-examples/keyg-subtonal.xm",
};

xmplayer_module* load(const char* path) {
    char error[160] = "";
    xmplayer_module* module = xmplayer_load_file(path, error, sizeof error);
    if (!module) std::fprintf(stderr, "player_bench: cannot load %s: %s\n", path, error);
    return module;
}

size_t heapInUse() { return mallinfo2().uordblks; }

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_CreatePlayer(benchmark::State& state) {
    xmplayer_module* module = load(kSongs[0]);
    if (!module) {
        state.SkipWithError("no module");
        return;
    }
    const auto rate = int32_t(state.range(0));
    const bool channelAudio = state.range(1) != 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        xmplayer* player = xmplayer_create(module, rate, 0);
        if (channelAudio) xmplayer_enable_channel_audio(player, true);
        bytes = heapInUse() - before;
        benchmark::DoNotOptimize(player);
        xmplayer_free(player);
    }
    xmplayer_module_free(module);
    state.counters["sizeof(Player)"] = double(sizeof(xm::engine::Player));
    state.counters["bytes"] = double(bytes);
    state.SetLabel(channelAudio ? "channel audio on" : "channel audio off");
}
BENCHMARK(BM_CreatePlayer)->ArgNames({"rate", "audio"})->ArgsProduct({{44100, 48000}, {0, 1}});

void BM_SeekToEnd(benchmark::State& state) {
    const char* path = kSongs[state.range(0)];
    xmplayer_module* module = load(path);
    if (!module) {
        state.SkipWithError("no module");
        return;
    }
    const uint64_t frames = xmplayer_pass_frames(module, 44100, 0);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        xmplayer* player = xmplayer_create(module, 44100, 0);
        state.ResumeTiming();
        const double start = threadSeconds();
        const bool reached = xmplayer_seek_frame(player, frames - 1);
        seconds += threadSeconds() - start;
        state.PauseTiming();
        if (!reached) state.SkipWithError("the seek did not reach the end of the pass");
        xmplayer_free(player);
        state.ResumeTiming();
    }
    xmplayer_module_free(module);
    const double minutes = double(frames) / 44100.0 / 60.0;
    state.counters["song min"] = minutes;
    state.counters["ms/min"] = seconds * 1000.0 / double(state.iterations()) / minutes;
    std::string name = path;
    state.SetLabel(name.substr(name.find_last_of('/') + 1));
}
BENCHMARK(BM_SeekToEnd)->DenseRange(0, int(sizeof kSongs / sizeof kSongs[0]) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
