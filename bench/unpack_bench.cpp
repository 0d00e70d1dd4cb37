// What a program does with its module at start: the Linux programs read what
// exe-music appended to their file (platform/sdl/attachment.h), check it and
// unpack the module in memory (unpack/unpack.h); the Windows programs run the
// same decoder. For Veltrane (407,873 bytes, the largest module here) and
// Tekilla Groove: the decoder alone, and the whole start from the file's
// bytes on disk (trailer, payload, checksum, decoder). Packing is not timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sdl/attachment.h"
#include "tools/exe-music/linux_program.h"
#include "unpack/pack.h"
#include "unpack/unpack.h"

namespace {

namespace a = platform::attachment;
using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path) {
    Bytes bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t chunk[1 << 16];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
    }
    return bytes;
}

struct Song {
    Bytes module;
    Bytes packed;
    std::string program;  // a made program's file: a stand-in stub, title, packed module
};

const Song& song(int which) {
    static Song songs[2];
    Song& s = songs[which];
    if (s.module.empty()) {
        s.module = readFile(which == 0 ? PLAYER_SOURCE_DIR "/assets/veltrane.xm"
                                       : PLAYER_CORPUS_DIR "/libxmp-songs/ZALZA_-_Tekilla_groove.xm");
        if (s.module.empty()) return s;
        s.packed = xm::pack::pack(s.module.data(), s.module.size());
        s.program = "/tmp/unpack_bench_program_" + std::to_string(which);
        const Bytes file = exe_music::linuxProgram(Bytes(90000, 0x7F), "Title", s.packed, uint32_t(s.module.size()));
        std::FILE* out = std::fopen(s.program.c_str(), "wb");
        if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size()) std::abort();
        std::fclose(out);
    }
    return s;
}

const char* songName(int which) { return which == 0 ? "veltrane" : "tekilla"; }

void BM_Unpack(benchmark::State& state) {
    const Song& s = song(int(state.range(0)));
    if (s.module.empty()) return state.SkipWithError("module missing");
    state.SetLabel(std::string(songName(int(state.range(0)))) + ", " + std::to_string(s.packed.size()) + " -> " +
                   std::to_string(s.module.size()) + " bytes");
    Bytes out(s.module.size());
    for (auto _ : state) {
        if (!xm_unpack(s.packed.data(), s.packed.size(), out.data(), out.size())) state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.module.size()));
}
BENCHMARK(BM_Unpack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// As resource_sdl.cpp does at the program's first lookup, from an open file.
void BM_StartFromFile(benchmark::State& state) {
    const Song& s = song(int(state.range(0)));
    if (s.module.empty()) return state.SkipWithError("module missing");
    state.SetLabel(songName(int(state.range(0))));
    for (auto _ : state) {
        const int file = open(s.program.c_str(), O_RDONLY);
        const off_t size = lseek(file, 0, SEEK_END);
        uint8_t trailer[a::kTrailerSize];
        a::Layout layout{};
        if (pread(file, trailer, sizeof trailer, size - a::kTrailerSize) != a::kTrailerSize ||
            !a::readTrailer(trailer, uint64_t(size), &layout)) {
            state.SkipWithError("no trailer");
            break;
        }
        const size_t payloadSize = size_t(layout.titleSize) + layout.packedSize;
        auto* payload = static_cast<uint8_t*>(std::malloc(payloadSize));
        auto* module = static_cast<uint8_t*>(std::malloc(layout.moduleSize));
        char title[a::kMaxTitle + 1] = {};
        if (pread(file, payload, payloadSize, off_t(layout.payloadStart)) != ssize_t(payloadSize) ||
            a::unpackPayload(payload, trailer, layout, title, module))
            state.SkipWithError("does not unpack");
        close(file);
        benchmark::DoNotOptimize(module);
        std::free(payload);
        std::free(module);
    }
}
BENCHMARK(BM_StartFromFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
