/*
 * Renders many modules side by side, each with its own module and player. renderBatch fixes every
 * input's output path first, then the calling thread and jobs - 1 more take inputs by a shared
 * atomic index and hand each to renderOne, which loads, sets up, writes and cleans up alone. The
 * threads share only that index, the all-ok flag and the lock that keeps each report line whole on
 * standard error. writeSound writes a header with length 0, the frames in chunks, then seeks back
 * to write the real length.
 */
#include "batch.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "../common/module_report.h"
#include "wav_file.h"
#include "xmplayer/xmplayer.h"

namespace render {

namespace {

// Frames per render call; the buffers hold two samples per frame.
constexpr int32_t kChunkFrames = 16384;

// Serialises the report lines of the worker threads.
std::mutex reportLock;

void report(const std::string& line) {
    std::lock_guard<std::mutex> guard(reportLock);
    std::fprintf(stderr, "xm-render: %s\n", line.c_str());
}

// The file name without its folder and its extension.
std::string stem(const char* path) {
    // "songs/a.b.xm" gives "a.b"; a dot at the start (".xm") is kept, and a path ending in a slash
    // gives "song".
    std::string name = path;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name.empty() ? "song" : name;
}

// Output paths, one per input: outDir/NAME.wav, NAME-2.wav and on for a name
// met before.
std::vector<std::string> outputPaths(const std::vector<const char*>& inputs, const char* outDir) {
    // Full paths already given out, so that a later input with the same stem gets a suffix.
    std::set<std::string> taken;
    std::vector<std::string> paths;
    for (const char* input : inputs) {
        const std::string name = stem(input);
        // "a.xm" twice and "a-2.xm" must still give three files.
        std::string path;
        // Tries the plain name first, then -2, -3 and on: inputs "a.xm", "a.xm", "a-2.xm" get
        // a.wav, a-2.wav, then a-2.wav is taken so a-2-2.wav.
        for (int count = 1; path.empty() || taken.count(path); count++)
            path = std::string(outDir) + '/' + name + (count > 1 ? '-' + std::to_string(count) : "") + ".wav";
        taken.insert(path);
        paths.push_back(path);
    }
    return paths;
}

// The player's sound into the file: header, frames, header again with the length.
bool writeSound(xmplayer* player, std::FILE* file, const BatchOptions& options) {
    const WavFormat format{uint32_t(options.setup.rate), options.isFloat};
    // A fixed length renders the frames asked for; otherwise the most a WAV file can hold,
    // stopping earlier when the song ends.
    const uint64_t limit = options.setup.fixedLength ? options.frames : maxWavFrames(format);
    // Only the buffer of the chosen sample type gets room.
    std::vector<int16_t> pcm(options.isFloat ? 0 : size_t(kChunkFrames) * 2);
    std::vector<float> floats(options.isFloat ? size_t(kChunkFrames) * 2 : 0);
    bool ok = writeWavHeader(file, format, 0);
    uint64_t written = 0;
    // Stops on a failed write, at the limit, or when the song has ended.
    while (ok && written < limit) {
        const auto want = int32_t(std::min<uint64_t>(limit - written, kChunkFrames));
        const int32_t got = options.isFloat ? xmplayer_render_f32(player, floats.data(), want)
                                            : xmplayer_render_s16(player, pcm.data(), want);
        ok = options.isFloat ? writeWavFrames(file, floats.data(), got) : writeWavFrames(file, pcm.data(), got);
        written += uint64_t(got);
        // Fewer frames than asked means the song has ended.
        if (got < want) break;
    }
    // Patching the header needs a seekable file, which the fopen in renderOne gives.
    return ok && std::fseek(file, 0, SEEK_SET) == 0 && writeWavHeader(file, format, uint32_t(written));
}

// Returns false after one report line; a file it opened and could not finish is removed.
bool renderOne(const char* input, const std::string& output, const BatchOptions& options) {
    std::string problem;
    // Checked before fopen, since opening the module with "wb" would empty it.
    if (tools::sameFile(input, output.c_str())) {
        report("cannot write '" + output + "': it is the module '" + input + "' itself");
        return false;
    }
    xmplayer_module* module = tools::loadModule(input, &problem);
    if (!module) {
        report(problem);
        return false;
    }
    xmplayer_info info;
    xmplayer_module_info(module, &info);
    for (const std::string& line : tools::loadWarnings(module)) report(std::string("warning: '") + input + "' " + line);
    xmplayer* player = xmplayer_create(module, options.setup.rate, options.ft2 ? XMPLAYER_FT2 : 0);
    if (!player) problem = std::string("this engine is built without ") + (options.ft2 ? "FastTracker 2 mode" : "the default mode");
    // setUpPlayer runs only when there is a player and leaves its reason in problem.
    bool ok = player != nullptr && setUpPlayer(player, options.setup, &problem);
    // The file is opened only after setup succeeded, so a module or setup failure leaves no file
    // behind.
    std::FILE* file = ok ? std::fopen(output.c_str(), "wb") : nullptr;
    if (ok && !file) problem = "cannot write '" + output + "': " + std::strerror(errno);
    ok = ok && file != nullptr;
    if (ok && !writeSound(player, file, options)) {
        problem = "cannot write '" + output + "': " + std::strerror(errno);
        ok = false;
    }
    // A failed close counts only when all went well before, so the first problem's message stays.
    if (file && std::fclose(file) != 0 && ok) {
        problem = "cannot write '" + output + "': " + std::strerror(errno);
        ok = false;
    }
    if (!ok && file) std::remove(output.c_str());
    xmplayer_free(player);
    xmplayer_module_free(module);
    if (!ok) {
        // A failed write names its file; the other problems belong to the module.
        report(problem.rfind("cannot write", 0) == 0 ? problem : std::string("'") + input + "': " + problem);
    }
    return ok;
}

}  // namespace

int renderBatch(const std::vector<const char*>& inputs, const BatchOptions& options) {
    const std::vector<std::string> outputs = outputPaths(inputs, options.outDir);
    // With jobs 0, one thread per processor; hardware_concurrency may report 0, which the clamp
    // below turns into 1.
    int32_t jobs = options.jobs > 0 ? options.jobs : int32_t(std::thread::hardware_concurrency());
    // Never more threads than inputs, never fewer than one, even with no inputs.
    jobs = std::max<int32_t>(1, std::min<int32_t>(jobs, int32_t(inputs.size())));
    std::atomic<size_t> next{0};
    std::atomic<bool> allOk{true};
    const auto work = [&] {
        // Each next++ hands out a distinct index, so each input is rendered exactly once; a thread
        // stops once its index passes the end.
        for (size_t i = next++; i < inputs.size(); i = next++)
            if (!renderOne(inputs[i], outputs[i], options)) allOk = false;
    };
    std::vector<std::thread> threads;
    // The calling thread is one of the workers, hence jobs - 1 extra threads.
    for (int32_t j = 1; j < jobs; j++) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    return allOk ? 0 : 1;
}

}  // namespace render
