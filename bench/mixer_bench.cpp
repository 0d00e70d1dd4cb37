// Mixer throughput: output frames per second for 1, 8, 32 and 64 playing
// voices of a player at 44100 Hz, with steady gains or with a gain ramp
// running on every frame, on looping or one-shot samples. One iteration mixes
// 882 frames, one tick at 125 bpm: in a single call with steady gains, or in
// 7 calls of 126 frames with new targets before each, so that every frame
// lies inside a ramp.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "player/mix/mixer.h"
#include "player/play/player.h"

namespace xm::engine {
namespace {

constexpr int32_t kTickFrames = 882;
constexpr int32_t kRampCalls = 7;

struct BenchSample {
    std::vector<int16_t> frames;
    Sample sample{};
};

BenchSample makeSample(uint32_t length, bool looping) {
    BenchSample b;
    b.frames.resize(length + kSpareFrames, 0);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        double tone = std::sin(i * 0.05) * 12000.0;
        b.frames[i] = static_cast<int16_t>(tone + static_cast<int32_t>(seed >> 20) - 2048);
    }
    b.sample.data = b.frames.data();
    b.sample.length = length;
    b.sample.bits = 16;
    if (looping) {
        b.sample.loopStart = length / 4;
        b.sample.loopLength = length - length / 4;
        b.sample.loopMode = LOOP_FORWARD;
        b.frames[length] = b.frames[b.sample.loopStart];
    } else {
        b.sample.loopStart = 0;
        b.sample.loopLength = length;
        b.sample.loopMode = LOOP_NONE;
    }
    return b;
}

// A player whose voices alone are used: the mixer reads nothing else but its
// rate's ramp length and the muted channels.
Player& benchPlayer() {
    static Player* player = [] {
        auto* p = new Player{};
        p->rate = 44100;
        p->gain = 1.0f;
        p->separation = 100;
        return p;
    }();
    return *player;
}

void startVoices(Player& player, int count, Sample* sample) {
    resetVoices(&player);
    computeRampLength(&player);
    for (int i = 0; i < count; ++i) {
        Voice& v = player.voices[i];
        v.sample = sample;
        v.direction = 1;
        v.position = static_cast<int32_t>((i * 977u) % sample->length);
        // Pitches spread between about 0.2 and 1.5 frames per output frame.
        double step = 0.2 * std::pow(2.0, (i % 36) / 12.0) * 1.04;
        v.step = static_cast<uint32_t>(step);
        v.stepFrac = static_cast<uint32_t>((step - v.step) * 4294967296.0);
        v.leftVolume = v.rampTargetLeft = 100 + i;
        v.rightVolume = v.rampTargetRight = 180 - i;
        v.rampLeft = v.leftVolume * 256;
        v.rampRight = v.rightVolume * 256;
    }
}

void retriggerEnded(Player& player, int count, Sample* sample) {
    for (int i = 0; i < count; ++i) {
        Voice& v = player.voices[i];
        if (v.sample == nullptr) {
            v.sample = sample;
            v.direction = 1;
        }
    }
}

void BM_MixVoices(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool ramps = state.range(1) != 0;
    const bool looping = state.range(2) != 0;
    // loop 2: a short chip-style loop of 30 frames, a boundary every few dozen frames
    BenchSample b = makeSample(state.range(2) == 2 ? 40 : looping ? 20000 : 60000, looping);
    Player& player = benchPlayer();
    startVoices(player, count, &b.sample);
    std::vector<float> out(2 * kTickFrames, 0.0f);
    int flip = 0;

    for (auto _ : state) {
        if (!looping) retriggerEnded(player, count, &b.sample);
        if (!ramps) {
            mixVoices(&player, out.data(), kTickFrames);
        } else {
            const int32_t span = kTickFrames / kRampCalls;
            for (int call = 0; call < kRampCalls; ++call) {
                flip ^= 1;
                for (int i = 0; i < count; ++i) {
                    player.voices[i].leftVolume = flip ? 200 : 40;
                    player.voices[i].rightVolume = flip ? 30 : 220;
                }
                mixVoices(&player, out.data() + 2 * span * call, span);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kTickFrames;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["voice-frames/s"] = benchmark::Counter(frames * count, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(ramps ? "ramping" : "steady") +
                   (state.range(2) == 2 ? ", 30-frame loop" : looping ? ", looping" : ", one-shot"));
}

BENCHMARK(BM_MixVoices)
    ->ArgNames({"voices", "ramps", "loop"})
    ->ArgsProduct({{1, 8, 32, 64}, {0, 1}, {1, 0}})
    ->MinTime(0.2);
BENCHMARK(BM_MixVoices)
    ->ArgNames({"voices", "ramps", "loop"})
    ->ArgsProduct({{64}, {0}, {2}})
    ->MinTime(0.2);

// Voices whose gains and levels are all 0 (the old voice of a retriggered
// channel, a channel at volume 0): the mixer only moves them on.
void BM_MixSilentVoices(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    BenchSample b = makeSample(state.range(1) == 2 ? 40 : 20000, true);
    Player& player = benchPlayer();
    startVoices(player, count, &b.sample);
    for (int i = 0; i < count; ++i) {
        Voice& v = player.voices[i];
        v.leftVolume = v.rightVolume = v.rampTargetLeft = v.rampTargetRight = 0;
        v.rampLeft = v.rampRight = 0;
    }
    std::vector<float> out(2 * kTickFrames, 0.0f);
    for (auto _ : state) {
        mixVoices(&player, out.data(), kTickFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(state.iterations()) * kTickFrames;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetLabel(state.range(1) == 2 ? "silent, 30-frame loop" : "silent, looping");
}

BENCHMARK(BM_MixSilentVoices)
    ->ArgNames({"voices", "loop"})
    ->ArgsProduct({{64}, {1, 2}})
    ->MinTime(0.2);

}  // namespace
}  // namespace xm::engine

BENCHMARK_MAIN();
