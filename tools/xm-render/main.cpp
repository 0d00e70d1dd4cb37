// xm-render INPUT.xm OUTPUT.wav [--seconds S | --frames N] [--start ORDER] [--trace FILE]
//                 [--ft2]
//
// Loads a module and writes its sound, as the player plays it, to a WAV file
// through the engine's public API: the same bytes the wave-out device would play.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif
#include <sys/stat.h>

#include "../common/module_report.h"
#include "../common/option_values.h"
#include "tick_trace.h"
#include "wav_file.h"
#include "xmplayer/xmplayer.h"

namespace {

const char* const kUsage =
    "usage: xm-render INPUT.xm OUTPUT.wav [--seconds S | --frames N] [--start ORDER]\n"
    "                 [--trace FILE] [--ft2]\n"
    "\n"
    "Renders an XM module to a WAV file (PCM, 44100 Hz, 16-bit stereo) exactly as\n"
    "the player plays it. Without --seconds or --frames it renders one pass of the\n"
    "song: until playback would repeat itself (a restart after the last order\n"
    "position, or a jump or break back to a row already played; pattern loops do\n"
    "not count), at most 30 minutes.\n"
    "\n"
    "  --seconds S    render round(S x 44100) frames\n"
    "  --frames N     render exactly N frames\n"
    "  --start ORDER  start at order position ORDER (0 is the first)\n"
    "  --trace FILE   also write a text trace, one line per tick: song position and\n"
    "                 each channel's note, instrument, volume, pan, period, flags\n"
    "  --ft2          play as FastTracker 2 does where its rules differ from the\n"
    "                 player's own (for modules written in FT2 or MilkyTracker)\n"
    "  --help         show this text\n"
    "\n"
    "OUTPUT - writes the WAV to standard output. A module that ends before the data\n"
    "its headers announce plays with silence for what is missing, after a warning.\n"
    "Exit status: 0 done, 1 the module could not be read or holds no sample data,\n"
    "an output is the module itself, or a file could not be written; 2 bad usage.\n";

// Frames rendered and written at a time: one write per two seconds of sound.
constexpr int32_t kChunkFrames = 2 * xm::mixRate;

struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    std::string trace;         // empty: none
    bool ft2 = false;
    bool fixedLength = false;  // --frames or --seconds
    uint64_t frames = 0;
    int32_t startOrder = 0;
};

// What is open, so that a failure anywhere can release it and remove what it
// wrote (only plain files, never a device such as /dev/full).
struct Session {
    xm::Song* song = nullptr;
    const Options* options = nullptr;
    std::FILE* trace = nullptr;
    bool traceIsPlain = false;
    std::FILE* out = nullptr;
    bool toStdout = false;
    bool outputIsPlain = false;
    std::FILE* data = nullptr;  // out, or a scratch file until the length is known
    uint64_t traceLimit = 0;    // ticks starting at or after it are not traced
};
Session session;

[[noreturn]] void usageError(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "xm-render: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    std::exit(2);
}

[[noreturn]] void fail(const std::string& line) {
    Session& s = session;
    xm::stopRendering();
    if (s.song) xm::freeSong(s.song);
    if (s.data && s.data != s.out) std::fclose(s.data);
    if (s.trace) std::fclose(s.trace);
    if (s.traceIsPlain) std::remove(s.options->trace.c_str());
    if (s.out && !s.toStdout) std::fclose(s.out);
    if (s.outputIsPlain) std::remove(s.options->output);
    std::fprintf(stderr, "xm-render: %s\n", line.c_str());
    std::exit(1);
}

bool parseSeconds(const char* text, uint64_t* frames) {
    double rounded = 0;
    if (!tools::parseSecondsAsFrames(text, &rounded)) return false;
    // Beyond a WAV file's reach: one frame more than it holds, refused as too long.
    *frames = rounded > double(render::kMaxWavFrames) ? uint64_t(render::kMaxWavFrames) + 1 : uint64_t(rounded);
    return true;
}

void takeLength(Options& options, const std::string& option, const std::string& text) {
    if (options.fixedLength) usageError("give --frames or --seconds once");
    const bool ok = option == "--frames" ? tools::parseCount(text.c_str(), &options.frames)
                                         : parseSeconds(text.c_str(), &options.frames);
    if (!ok) usageError(option + " needs a number of 0 or more, not '" + text + "'");
    if (options.frames > render::kMaxWavFrames) usageError("that is longer than a WAV file can hold");
    options.fixedLength = true;
}

void takeStart(Options& options, const std::string& text) {
    if (!tools::parseOrderPosition(text.c_str(), &options.startOrder))
        usageError("--start needs an order position from 0 to 255, not '" + text + "'");
}

Options parseOptions(int argc, char** argv) {
    Options options;
    const char* positional[2] = {};
    int positionals = 0;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        const size_t equals = arg.find('=');
        const bool hasValue = arg.rfind("--", 0) == 0 && equals != std::string::npos;
        if (hasValue) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        const auto takeValue = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--frames" || arg == "--seconds") {
            takeLength(options, arg, takeValue());
        } else if (arg == "--start") {
            takeStart(options, takeValue());
        } else if (arg == "--trace") {
            options.trace = takeValue();
        } else if (arg == "--ft2") {
            if (hasValue) usageError("--ft2 takes no value");
            options.ft2 = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option " + arg);
        } else {
            if (positionals == 2) usageError("too many arguments");
            positional[positionals++] = argv[i];
        }
    }
    if (positionals < 2) usageError("");
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

bool isPlainFile(std::FILE* file) {
    struct stat status;
    return file && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

// The file's own problem (missing, a directory) before the parser's.
xm::Song* loadModule(const char* path) {
    std::FILE* probe = std::fopen(path, "rb");
    if (!probe) {
        const int error = errno;
        fail(std::string("cannot read '") + path +
             "': " + (error == ENOENT ? "no such file" : std::strerror(error)));
    }
    struct stat status;
    const bool directory = fstat(fileno(probe), &status) == 0 && S_ISDIR(status.st_mode);
    std::fclose(probe);
    if (directory) fail(std::string("cannot read '") + path + "': it is a directory");
    xm::Song* song = xm::loadSongFromFile(path);
    if (!song) {
        const char* reason = xm::lastParseError();
        fail(std::string("cannot load '") + path +
             "': " + (reason && *reason ? reason : "not a readable XM module"));
    }
    const xm::LoadReport report = xm::lastLoadReport();
    if (!report.hasSampleData) {
        xm::freeSong(song);
        fail(std::string("cannot load '") + path + "': " + tools::kNoSampleData);
    }
    for (const std::string& line : tools::loadWarnings(report))
        std::fprintf(stderr, "xm-render: warning: '%s' %s\n", path, line.c_str());
    return song;
}

// Neither the sound nor the trace may be written over the module: opening
// them for writing would empty it before a byte is read.
void refuseToOverwrite(const Options& options) {
    for (const char* output : {options.output, options.trace.c_str()})
        if (*output && std::strcmp(output, "-") != 0 && tools::sameFile(output, options.input))
            fail(std::string("cannot write '") + output + "': it is the module '" + options.input +
                 "' itself");
}

// An order position the song does not have is bad usage, found once it is loaded.
void checkStart(const Options& options) {
    const int32_t orders = xm::songInfo(session.song).length;
    if (options.startOrder == 0 || options.startOrder < orders) return;
    xm::freeSong(session.song);
    std::fprintf(stderr, "xm-render: --start %d: the song has %d order positions\n",
                 int(options.startOrder), int(orders));
    std::exit(2);
}

void traceTick(const xm::TickInfo& tick, void*) {
    if (tick.frame >= session.traceLimit || (!session.options->fixedLength && tick.passEnded)) return;
    render::writeTraceLine(session.trace, tick);
}

void openTrace(const Options& options) {
    if (options.trace.empty()) return;
    session.trace = std::fopen(options.trace.c_str(), "w");
    if (!session.trace) fail("cannot write '" + options.trace + "': " + std::strerror(errno));
    session.traceIsPlain = isPlainFile(session.trace);
    render::writeTraceHeader(session.trace, session.song);
    xm::setTickObserver(traceTick, nullptr);
}

void openOutput(const Options& options) {
    Session& s = session;
    s.toStdout = std::strcmp(options.output, "-") == 0;
    if (s.toStdout) {
#ifdef _WIN32
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        s.out = stdout;
    } else {
        s.out = std::fopen(options.output, "wb");
        if (!s.out) fail(std::string("cannot write '") + options.output + "': " + std::strerror(errno));
    }
    s.outputIsPlain = !s.toStdout && isPlainFile(s.out);
    // The sound goes out in chunks of two seconds, one system call each: a
    // stream buffer would only copy it once more.
    std::setvbuf(s.out, nullptr, _IONBF, 0);
    s.data = s.out;
    // One pass has no length until it is rendered: its data goes to a scratch
    // file first when the header cannot be patched afterwards (a pipe, a device).
    if (!options.fixedLength && !s.outputIsPlain) {
        s.data = std::tmpfile();
        if (!s.data) fail(std::string("cannot create a scratch file: ") + std::strerror(errno));
        std::setvbuf(s.data, nullptr, _IONBF, 0);
    }
}

struct Progress {
    bool terminal = false;
    bool shown = false;
    std::chrono::steady_clock::time_point last{};
    int32_t orders = 0;
};

void showProgress(Progress& progress, uint64_t total, bool knownTotal) {
    const auto now = std::chrono::steady_clock::now();
    if (!progress.terminal || (progress.shown && now - progress.last < std::chrono::milliseconds(200)))
        return;
    progress.shown = true;
    progress.last = now;
    const xm::Position at = xm::renderPosition();
    const double seconds = double(at.frame) / xm::mixRate;
    const int32_t orders = progress.orders;
    const int percent = knownTotal ? int(total ? at.frame * 100 / total : 100)
                                   : int(orders ? at.order * 100 / orders : 0);
    std::fprintf(stderr, "\rxm-render: %d:%04.1f  order %d/%d row %d  %d%%   ",
                 int(seconds / 60), std::fmod(seconds, 60.0), int(at.order), int(orders),
                 int(at.row), percent);
    std::fflush(stderr);
}

// Renders up to limit frames (fewer where one pass ends) into session.data.
// Returns the frames written; *writeError is the reason of a failed write.
uint64_t renderSound(const Options& options, uint64_t limit, int* writeError) {
    Progress progress;
    progress.terminal = isatty(fileno(stderr));
    progress.orders = xm::songInfo(session.song).length;
    std::vector<int16_t> chunk(size_t(kChunkFrames) * 2);
    uint64_t written = 0;
    while (written < limit) {
        const auto want = int32_t(limit - written < uint64_t(kChunkFrames) ? limit - written
                                                                          : kChunkFrames);
        const int32_t got = xm::renderFrames(chunk.data(), want);
        if (!render::writeWavFrames(session.data, chunk.data(), got)) {
            *writeError = errno;
            break;
        }
        written += uint64_t(got);
        if (got < want) break;  // the pass has ended
        showProgress(progress, limit, options.fixedLength);
    }
    if (progress.shown) std::fputs("\r\033[K", stderr);
    return written;
}

bool copyFile(std::FILE* from, std::FILE* to) {
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        if (std::fwrite(buffer, 1, n, to) != n) return false;
    return !std::ferror(from);
}

// The header now that the length is known, then everything closed.
bool finishOutput(uint64_t limit, uint64_t written, bool ok) {
    Session& s = session;
    if (ok && s.data != s.out) {
        ok = render::writeWavHeader(s.out, uint32_t(written)) && std::fseek(s.data, 0, SEEK_SET) == 0 &&
             copyFile(s.data, s.out);
    } else if (ok && written != limit) {
        ok = std::fseek(s.out, 0, SEEK_SET) == 0 && render::writeWavHeader(s.out, uint32_t(written));
    }
    if (s.data != s.out) std::fclose(s.data);
    s.data = nullptr;
    ok = std::fflush(s.out) == 0 && ok;
    if (s.trace) ok = std::fclose(s.trace) == 0 && ok;
    s.trace = nullptr;
    if (!s.toStdout) ok = std::fclose(s.out) == 0 && ok;
    s.out = nullptr;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    session.options = &options;
    refuseToOverwrite(options);
    session.song = loadModule(options.input);
    // (An engine built for one mode, as the programs carry it, refuses the other.)
    if (!xm::setPlaybackMode(session.song, options.ft2 ? xm::PLAYBACK_FT2 : xm::PLAYBACK_DEFAULT))
        fail(std::string("this engine is built without ") + (options.ft2 ? "FastTracker 2 mode" : "the default mode"));
    checkStart(options);
    openTrace(options);
    openOutput(options);

    const uint64_t limit = options.fixedLength ? options.frames : xm::maxPassFrames;
    session.traceLimit = limit;
    bool ok = session.data != session.out || render::writeWavHeader(session.out, uint32_t(limit));
    // The reason of the first failed write, before later calls overwrite errno
    // (writes are not buffered, so they fail where they happen).
    int writeError = ok ? 0 : errno;
    if (!xm::startRendering(session.song, {options.startOrder, !options.fixedLength}))
        fail("out of memory");
    const uint64_t written = ok ? renderSound(options, limit, &writeError) : 0;
    ok = ok && writeError == 0;
    xm::stopRendering();
    xm::freeSong(session.song);
    session.song = nullptr;

    if (!finishOutput(limit, written, ok)) {
        const int error = writeError ? writeError : errno;
        fail(std::string("cannot write '") + (session.toStdout ? "standard output" : options.output) +
             "': " + std::strerror(error));
    }
    return 0;
}
