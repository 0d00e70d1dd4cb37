// xm-render INPUT.xm OUTPUT.wav [--seconds S | --frames N] [--trace FILE]
//
// Loads a module through the stream layer and the parser, starts playback as
// the player does and writes the blocks that fillBlock produces, in order, as
// a WAV file: the same bytes the wave-out device would play.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif
#include <sys/stat.h>

#include "player/disk_file.h"
#include "player/loader.h"
#include "player/output.h"
#include "player/parser.h"
#include "player/song_position.h"
#include "song_pass.h"
#include "tick_trace.h"
#include "wav_file.h"

namespace {

const char* const kUsage =
    "usage: xm-render INPUT.xm OUTPUT.wav [--seconds S | --frames N] [--trace FILE]\n"
    "\n"
    "Renders an XM module to a WAV file (PCM, 44100 Hz, 16-bit stereo) exactly as\n"
    "the player plays it. Without --seconds or --frames it renders one pass of the\n"
    "song: until playback would repeat itself (a restart after the last order\n"
    "position, or a jump or break back to a row already played; pattern loops do\n"
    "not count), at most 30 minutes.\n"
    "\n"
    "  --seconds S    render round(S x 44100) frames\n"
    "  --frames N     render exactly N frames\n"
    "  --trace FILE   also write a text trace, one line per tick: song position and\n"
    "                 each channel's note, instrument, volume, pan, period, flags\n"
    "  --help         show this text\n"
    "\n"
    "OUTPUT - writes the WAV to standard output. Exit status: 0 done, 1 the module\n"
    "or a file could not be read or written, 2 bad usage.\n";

constexpr uint64_t kPassLimitFrames = 30ull * 60 * 44100;

struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    std::string trace;  // empty: none
    bool fixedLength = false;  // --frames or --seconds
    uint64_t frames = 0;
};

[[noreturn]] void usageError(const char* problem) {
    if (problem) std::fprintf(stderr, "xm-render: %s\n", problem);
    std::fputs(kUsage, stderr);
    std::exit(2);
}

[[noreturn]] void fail(const std::string& line) {
    std::fprintf(stderr, "xm-render: %s\n", line.c_str());
    std::exit(1);
}

bool parseFrames(const char* text, uint64_t* frames) {
    if (!*text || *text == '-' || *text == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno || *end) return false;
    *frames = value;
    return true;
}

bool parseSeconds(const char* text, uint64_t* frames) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (!*text || errno || *end || !std::isfinite(seconds) || seconds < 0) return false;
    const double rounded = std::round(seconds * 44100.0);
    if (rounded > double(render::kMaxWavFrames)) {
        *frames = uint64_t(render::kMaxWavFrames) + 1;  // rejected as too long below
        return true;
    }
    *frames = uint64_t(rounded);
    return true;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    const char* positional[2] = {};
    int positionals = 0;
    bool seenLength = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasValue = true;
        }
        const auto takeValue = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) usageError((arg + " needs a value").c_str());
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--frames" || arg == "--seconds") {
            if (seenLength) usageError("give --frames or --seconds once");
            seenLength = true;
            const std::string text = takeValue();
            const bool ok = arg == "--frames" ? parseFrames(text.c_str(), &options.frames)
                                              : parseSeconds(text.c_str(), &options.frames);
            if (!ok) usageError((arg + " needs a number of 0 or more, not '" + text + "'").c_str());
            if (options.frames > render::kMaxWavFrames)
                usageError("that is longer than a WAV file can hold");
            options.fixedLength = true;
        } else if (arg == "--trace") {
            options.trace = takeValue();
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError(("unknown option " + arg).c_str());
        } else {
            if (positionals == 2) usageError("too many arguments");
            positional[positionals++] = argv[i];
        }
    }
    if (positionals < 2) usageError(nullptr);
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

// Only files that were written as plain files are removed after a failure,
// never a device such as /dev/full.
bool isPlainFile(std::FILE* file) {
    struct stat status;
    return file && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

xm::Song* loadModule(const char* path) {
    std::FILE* probe = std::fopen(path, "rb");
    if (!probe) {
        const int error = errno;
        fail(std::string("cannot read '") + path + "': " +
             (error == ENOENT ? "no such file" : std::strerror(error)));
    }
    const bool directory = !isPlainFile(probe) && [&] {
        struct stat status;
        return fstat(fileno(probe), &status) == 0 && S_ISDIR(status.st_mode);
    }();
    std::fclose(probe);
    if (directory) fail(std::string("cannot read '") + path + "': it is a directory");
    xm::installDiskStreams();
    xm::Song* song = xm::loadSong(path, nullptr);
    if (!song) {
        const char* reason = xm::lastParseError();
        fail(std::string("cannot load '") + path + "': " +
             (reason && *reason ? reason : "not a readable XM module"));
    }
    return song;
}

// What the tick handler wrapped around the song's own needs to know.
struct RenderState {
    xm::TickHandler sequencer = nullptr;
    render::SongPass pass;
    bool followPass = false;
    bool ended = false;
    uint64_t endFrame = 0;     // valid once ended
    uint64_t nextTick = 0;     // frame at which the next tick starts
    uint64_t traceLimit = 0;   // ticks starting at or after it are not traced
    std::FILE* trace = nullptr;
};
RenderState state;

void renderTick(xm::Song* song) {
    const uint64_t frame = state.nextTick;
    const int32_t tick = song->tick;
    if (state.followPass && !state.ended && render::passEndsAt(state.pass, song)) {
        state.ended = true;
        state.endFrame = frame;
    }
    state.sequencer(song);
    state.nextTick += song->samplesPerTick > 0 ? uint64_t(song->samplesPerTick) : 1;
    if (tick == 0 && !state.ended) render::notePlayedRow(state.pass, song);
    if (state.trace && !state.ended && frame < state.traceLimit)
        render::writeTraceLine(state.trace, song, tick, frame);
}

struct Progress {
    bool shown = false;
    std::chrono::steady_clock::time_point last{};
};

void showProgress(Progress& progress, const xm::Song* song, uint64_t written, uint64_t total,
                  bool knownTotal) {
    const auto now = std::chrono::steady_clock::now();
    if (progress.shown && now - progress.last < std::chrono::milliseconds(200)) return;
    progress.shown = true;
    progress.last = now;
    const double seconds = double(written) / 44100.0;
    const int32_t orders = xm::ordersInPlay(song);
    const int percent = knownTotal ? int(total ? written * 100 / total : 100)
                                   : int(orders ? song->order * 100 / orders : 0);
    std::fprintf(stderr, "\rxm-render: %d:%04.1f  order %d/%d row %d  %d%%   ",
                 int(seconds / 60), std::fmod(seconds, 60.0), song->order, orders, song->row,
                 percent);
    std::fflush(stderr);
}

bool copyFile(std::FILE* from, std::FILE* to) {
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        if (std::fwrite(buffer, 1, n, to) != n) return false;
    return !std::ferror(from);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    xm::Song* song = loadModule(options.input);

    const bool toStdout = std::strcmp(options.output, "-") == 0;
    std::FILE* trace = nullptr;
    if (!options.trace.empty()) {
        trace = std::fopen(options.trace.c_str(), "w");
        if (!trace) fail("cannot write '" + options.trace + "': " + std::strerror(errno));
        render::writeTraceHeader(trace);
    }
    const bool traceIsPlain = isPlainFile(trace);
    std::FILE* out = nullptr;
    if (toStdout) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        out = stdout;
    } else {
        out = std::fopen(options.output, "wb");
    }
    const bool outputIsPlain = !toStdout && isPlainFile(out);
    // The sound goes out in runs of blocks straight from the ring (below), in
    // one system call each: a stream buffer would only copy it once more.
    if (out) std::setvbuf(out, nullptr, _IONBF, 0);
    const auto cleanUpAndFail = [&](const std::string& line) {
        xm::stopRendering();
        if (song) xm::freeSong(song);
        if (trace) std::fclose(trace);
        if (traceIsPlain) std::remove(options.trace.c_str());
        if (out && !toStdout) std::fclose(out);
        if (outputIsPlain) std::remove(options.output);
        fail(line);
    };
    if (!out) cleanUpAndFail(std::string("cannot write '") + options.output + "': " +
                             std::strerror(errno));

    // One pass has no length until it is rendered: its data goes to a scratch
    // file first when the header cannot be patched afterwards (a pipe, a device).
    std::FILE* data = out;
    if (!options.fixedLength && !outputIsPlain) {
        data = std::tmpfile();
        if (!data) cleanUpAndFail(std::string("cannot create a scratch file: ") + std::strerror(errno));
        std::setvbuf(data, nullptr, _IONBF, 0);
    }
    const uint64_t limit = options.fixedLength ? options.frames : kPassLimitFrames;
    bool ok = data != out || render::writeWavHeader(out, uint32_t(limit));
    // The reason of the first failed write, before later calls overwrite errno
    // (writes are not buffered, so they fail where they happen).
    int writeError = ok ? 0 : errno;

    if (!xm::startRendering(song)) cleanUpAndFail("out of memory");
    state.sequencer = song->tickHandler;
    state.followPass = !options.fixedLength;
    state.traceLimit = limit;
    state.trace = trace;
    song->tickHandler = renderTick;

    const bool terminal = isatty(fileno(stderr));
    Progress progress;
    uint64_t written = 0;
    // Blocks follow one another in the ring and each stays there until the
    // ring comes round to it again: a run of them is written in one go when
    // the ring is about to wrap, and at the end.
    const int16_t* run = nullptr;
    int32_t runFrames = 0;
    while (ok && written < limit) {
        const int16_t* block = xm::renderNextBlock();
        if (runFrames == 0) run = block;
        uint64_t end = written + uint64_t(xm::blockFrames);
        if (end > limit) end = limit;
        if (state.ended && state.endFrame < end) end = state.endFrame;
        runFrames += int32_t(end - written);
        written = end;
        const bool last = written >= limit || (state.ended && written >= state.endFrame);
        if (last || xm::fillIndex == 0) {
            ok = render::writeWavFrames(data, run, runFrames);
            if (!ok) writeError = errno;
            runFrames = 0;
        }
        if (last) break;
        if (terminal) showProgress(progress, song, written, limit, options.fixedLength);
    }
    if (terminal && progress.shown) std::fputs("\r\033[K", stderr);
    xm::stopRendering();
    xm::freeSong(song);
    song = nullptr;

    if (ok && data != out) {  // the header now that the length is known
        ok = render::writeWavHeader(out, uint32_t(written)) && std::fseek(data, 0, SEEK_SET) == 0 &&
             copyFile(data, out);
        std::fclose(data);
    } else if (ok && written != limit) {
        ok = std::fseek(out, 0, SEEK_SET) == 0 && render::writeWavHeader(out, uint32_t(written));
    }
    ok = std::fflush(out) == 0 && ok;
    if (trace) ok = std::fclose(trace) == 0 && ok;
    trace = nullptr;
    if (!toStdout) {
        ok = std::fclose(out) == 0 && ok;
        out = nullptr;
    }
    if (!ok) {
        const int error = writeError ? writeError : errno;
        cleanUpAndFail(std::string("cannot write '") + (toStdout ? "standard output" : options.output) +
                       "': " + std::strerror(error));
    }
    return 0;
}
