// xm-render INPUT.xm OUTPUT.wav [--seconds S | --frames N] [--loops N] [--seek TIME]
//           [--start ORDER] [--rate R] [--float] [--trace FILE] [--ft2]
//           [--mute LIST | --solo N]
//
// Loads a module and writes its sound, as the player plays it, to a WAV file
// through the engine's public API: the same bytes the wave-out device would play.
#include <algorithm>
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
// Windows spells these with an underscore; isPlainFile and renderSound use the POSIX names.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif
#include <sys/stat.h>

#include "../common/module_report.h"
#include "../common/option_values.h"
#include "batch.h"
#include "player_setup.h"
#include "tick_trace.h"
#include "wav_file.h"
#include "xmplayer/xmplayer.h"

namespace {

const char* const kUsage =
    "usage: xm-render INPUT.xm OUTPUT.wav [--seconds S | --frames N] [--loops N]\n"
    "                 [--seek TIME] [--start ORDER] [--rate R] [--float] [--trace FILE]\n"
    "                 [--ft2] [--mute LIST] [--solo N]\n"
    "       xm-render [--jobs N] --out-dir DIR [options] INPUT.xm...\n"
    "\n"
    "Renders an XM module to a WAV file (16-bit stereo PCM at 44100 Hz unless told\n"
    "otherwise) exactly as the player plays it. Without --seconds or --frames it\n"
    "renders one pass of the song: until playback would repeat itself (a restart\n"
    "after the last order position, or a jump or break back to a row already\n"
    "played; pattern loops do not count), at most 30 minutes.\n"
    "\n"
    "  --seconds S    render round(S x rate) frames\n"
    "  --frames N     render exactly N frames\n"
    "  --loops N      play the song N more times after the first pass (-1: for\n"
    "                 ever, with --seconds or --frames)\n"
    "  --seek TIME    start the output TIME seconds into the song, exactly as if\n"
    "                 the seconds before had been rendered and dropped\n"
    "  --start ORDER  start at order position ORDER (0 is the first): where the song\n"
    "                 first gets there, or a new start there if it never does\n"
    "  --rate R       frames per second, 8000 to 384000 (default 44100)\n"
    "  --float        32-bit float samples: the mix before clipping (1.0 = full scale)\n"
    "  --trace FILE   also write a text trace, one line per tick: song position and\n"
    "                 each channel's note, instrument, volume, pan, period, flags\n"
    "  --ft2          play as FastTracker 2 does where its rules differ from the\n"
    "                 player's own (for modules written in FT2 or MilkyTracker)\n"
    "  --mute LIST    leave out channels (1 is the first): numbers and ranges with\n"
    "                 commas between, as 1,3-5; they play on unheard\n"
    "  --solo N       leave out every channel but channel N (with --mute: and those)\n"
    "  --jobs N       with --out-dir: render every INPUT to DIR/NAME.wav on N\n"
    "                 threads, one player each (default: one per processor)\n"
    "  --out-dir DIR  where the renders of several INPUTs go\n"
    "  --version      print the version\n"
    "  --help         show this text\n"
    "\n"
    "OUTPUT - writes the WAV to standard output. A module that ends before the data\n"
    "its headers announce plays with silence for what is missing, after a warning.\n"
    "Exit status: 0 done, 1 the module could not be read or holds no sample data,\n"
    "an output is the module itself, or a file could not be written; 2 bad usage.\n";

// Frames rendered and written at a time: one write per two seconds of sound at 44100 Hz.
constexpr int32_t kChunkFrames = 2 * 44100;

// Filled by parseOptions; checkCombination then settles single or batch mode and the length, and
// from main on it is only read.
struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    std::string trace;         // empty: none
    bool ft2 = false;
    bool fixedLength = false;  // --frames or --seconds
    // Set by --frames at once, or by resolveLength for --seconds once the rate is known.
    uint64_t frames = 0;
    bool bySeconds = false;    // --seconds: frames once the rate is known
    std::string seconds;       // as given
    int32_t startOrder = -1;   // -1: none
    int32_t rate = 44100;
    bool isFloat = false;
    // -1 plays for ever; loopsGiven tells the player setup whether --loops was given at all.
    int32_t loops = 0;
    bool loopsGiven = false;
    double seek = 0;           // seconds
    // Several inputs into a folder.
    std::vector<const char*> inputs;
    std::string outDir;        // empty: one INPUT, one OUTPUT
    int32_t jobs = 0;          // 0: one per processor
    uint32_t muted = 0;        // --mute and --solo: bit per channel (0 is channel 1)
    // Checked against the song's channel count once it is loaded; batch mode refuses any.
    int32_t highestChannel = 0;  // the highest channel they name, 1-based; 0 none
};

// What is open, so that a failure anywhere can release it and remove what it
// wrote (only plain files, never a device such as /dev/full).
struct Session {
    xmplayer_module* module = nullptr;
    xmplayer* player = nullptr;
    const Options* options = nullptr;
    std::FILE* trace = nullptr;
    bool traceIsPlain = false;
    std::FILE* out = nullptr;
    bool toStdout = false;
    bool outputIsPlain = false;
    std::FILE* data = nullptr;  // out, or a scratch file until the length is known
    // Set by renderOne to the start frame plus the frames to write.
    uint64_t traceLimit = 0;    // ticks starting at or after it are not traced
};
// Global so that fail, called from anywhere, and traceTick, which is given no user data, reach
// what is open.
Session session;

// With an empty problem only the usage text is printed; the exit status is 2.
[[noreturn]] void usageError(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "xm-render: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    std::exit(2);
}

// Releases whatever session holds and exits 1, removing the sound and trace files only when they
// are plain files. session.options must already be set, which main does before anything is opened.
[[noreturn]] void fail(const std::string& line) {
    Session& s = session;
    xmplayer_free(s.player);
    xmplayer_module_free(s.module);
    // A scratch file is closed here; out itself only below, and standard output never.
    if (s.data && s.data != s.out) std::fclose(s.data);
    if (s.trace) std::fclose(s.trace);
    if (s.traceIsPlain) std::remove(s.options->trace.c_str());
    if (s.out && !s.toStdout) std::fclose(s.out);
    if (s.outputIsPlain) std::remove(s.options->output);
    std::fprintf(stderr, "xm-render: %s\n", line.c_str());
    std::exit(1);
}

render::WavFormat wavFormat(const Options& options) { return {uint32_t(options.rate), options.isFloat}; }

// --seconds as frames at the rate; beyond a WAV file's reach is refused as too long.
void resolveLength(Options& options) {
    // Done after all options are read, since --rate may follow --seconds.
    if (options.bySeconds) {
        double rounded = 0;
        if (!tools::parseSecondsAsFrames(options.seconds.c_str(), &rounded, options.rate))
            usageError(std::string("--seconds needs a number of 0 or more, not '") + options.seconds + "'");
        const uint64_t most = render::maxWavFrames(wavFormat(options));
        // Anything beyond the limit becomes limit + 1 so the check below refuses it instead of
        // converting an out-of-range double.
        options.frames = rounded > double(most) ? most + 1 : uint64_t(rounded);
    }
    if (options.fixedLength && options.frames > render::maxWavFrames(wavFormat(options)))
        usageError("that is longer than a WAV file can hold");
}

// A second length is refused even when it is the same option; --seconds is kept as text until the
// rate is known.
void takeLength(Options& options, const std::string& option, const std::string& text) {
    if (options.fixedLength) usageError("give --frames or --seconds once");
    options.fixedLength = true;
    if (option == "--seconds") {
        options.bySeconds = true;
        options.seconds = text;
        return;
    }
    if (!tools::parseCount(text.c_str(), &options.frames))
        usageError(option + " needs a number of 0 or more, not '" + text + "'");
}

void takeStart(Options& options, const std::string& text) {
    if (!tools::parseOrderPosition(text.c_str(), &options.startOrder))
        usageError("--start needs an order position from 0 to 255, not '" + text + "'");
}

// The bounds come from the library's constants, which the message and usage give as 8000 and
// 384000.
void takeRate(Options& options, const std::string& text) {
    uint64_t rate = 0;
    if (!tools::parseCount(text.c_str(), &rate) || rate < XMPLAYER_MIN_RATE || rate > XMPLAYER_MAX_RATE)
        usageError("--rate needs a number of frames per second from 8000 to 384000, not '" + text + "'");
    options.rate = int32_t(rate);
}

void takeLoops(Options& options, const std::string& text) {
    uint64_t loops = 0;
    // "-1" is the only negative count taken; other counts go up to 1000000.
    if (text == "-1") {
        options.loops = -1;
    } else if (tools::parseCount(text.c_str(), &loops) && loops <= 1000000) {
        options.loops = int32_t(loops);
    } else {
        usageError("--loops needs a count from 0 to 1000000, or -1 for ever, not '" + text + "'");
    }
    options.loopsGiven = true;
}

void takeSeek(Options& options, const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    // Refuses empty text, trailing characters ("1.5s"), range errors, infinities, NaN, negatives
    // and more than 1e9 seconds.
    if (text.empty() || errno || *end || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
        usageError("--seek needs a time in seconds of 0 or more, not '" + text + "'");
    options.seek = seconds;
}

// "1,3-5": channels 1 to 32, singly or as ranges.
void takeMute(Options& options, const std::string& text) {
    const std::string problem = "--mute needs channels from 1 to 32 as 1,3-5, not '" + text + "'";
    size_t start = 0;
    do {
        const size_t comma = text.find(',', start);
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t dash = piece.find('-');
        uint64_t first = 0, last = 0;
        if (!tools::parseCount(piece.substr(0, dash).c_str(), &first) ||
            !tools::parseCount(dash == std::string::npos ? piece.c_str() : piece.substr(dash + 1).c_str(), &last) ||
            first < 1 || last < first || last > 32)
            usageError(problem);
        // last is at most 32, so the shift is at most 31.
        for (uint64_t channel = first; channel <= last; channel++) options.muted |= uint32_t{1} << (channel - 1);
        options.highestChannel = std::max(options.highestChannel, int32_t(last));
        // After the last piece start goes past the end, which ends the loop.
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
    } while (start <= text.size());
}

void takeSolo(Options& options, const std::string& text) {
    uint64_t channel = 0;
    if (!tools::parseCount(text.c_str(), &channel) || channel < 1 || channel > 32)
        usageError("--solo needs a channel from 1 to 32, not '" + text + "'");
    // Sets every bit but the solo channel's, added to earlier mutes: --solo 3 gives ~0x4,
    // 0xFFFFFFFB.
    options.muted |= ~(uint32_t{1} << (channel - 1));
    // Only channel N is checked against the song; the other bits set do no harm beyond its
    // channels.
    options.highestChannel = std::max(options.highestChannel, int32_t(channel));
}

void takeJobs(Options& options, const std::string& text) {
    uint64_t jobs = 0;
    if (!tools::parseCount(text.c_str(), &jobs) || jobs < 1 || jobs > 256)
        usageError("--jobs needs a count from 1 to 256, not '" + text + "'");
    options.jobs = int32_t(jobs);
}

// An option with a value: applies it; false for an option it does not know.
bool takeValueOption(Options& options, const std::string& arg, const std::string& value) {
    if (arg == "--frames" || arg == "--seconds") {
        takeLength(options, arg, value);
    } else if (arg == "--start") {
        takeStart(options, value);
    } else if (arg == "--trace") {
        options.trace = value;
    } else if (arg == "--rate") {
        takeRate(options, value);
    } else if (arg == "--loops") {
        takeLoops(options, value);
    } else if (arg == "--seek") {
        takeSeek(options, value);
    } else if (arg == "--jobs") {
        takeJobs(options, value);
    } else if (arg == "--mute") {
        takeMute(options, value);
    } else if (arg == "--solo") {
        takeSolo(options, value);
    } else if (arg == "--out-dir") {
        if (value.empty()) usageError("--out-dir needs a folder");
        options.outDir = value;
    } else {
        return false;
    }
    return true;
}

// The names here must be those takeValueOption handles: parseOptions asks this first and only then
// takes a value for the option.
bool takesValue(const std::string& arg) {
    for (const char* name : {"--frames", "--seconds", "--start", "--trace", "--rate", "--loops", "--seek",
                             "--jobs", "--out-dir", "--mute", "--solo"})
        if (arg == name) return true;
    return false;
}

// Batch mode needs at least one input and refuses --trace, --mute and --solo; single mode needs
// exactly INPUT and OUTPUT, fewer printing only the usage.
void checkCombination(Options& options, const std::vector<const char*>& positional) {
    if (!options.outDir.empty()) {
        if (positional.empty()) usageError("--out-dir needs at least one INPUT");
        if (!options.trace.empty()) usageError("--trace renders one module at a time");
        if (options.highestChannel) usageError("--mute and --solo render one module at a time");
        options.inputs = positional;
    } else {
        if (options.jobs) usageError("--jobs needs --out-dir");
        if (positional.size() < 2) usageError("");
        if (positional.size() > 2) usageError("too many arguments");
        options.input = positional[0];
        options.output = positional[1];
    }
    // One pass repeated for ever would have no end, so -1 needs a fixed length.
    if (options.loops < 0 && !options.fixedLength)
        usageError("--loops -1 plays for ever: give --seconds or --frames too");
    resolveLength(options);
}

// Options take their value as --rate=48000 or as the next argument, taken as it is even when it
// starts with '-', as in --loops -1. A lone "-" is positional: OUTPUT for standard output.
Options parseOptions(int argc, char** argv) {
    Options options;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        std::string value;
        const size_t equals = arg.find('=');
        // Only arguments starting with "--" are split at '=', so a file name such as "a=b.xm"
        // stays whole.
        const bool hasValue = arg.rfind("--", 0) == 0 && equals != std::string::npos;
        if (hasValue) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("xm-render %s\n", xmplayer_version());
            std::exit(0);
        } else if (takesValue(arg)) {
            if (!hasValue && i + 1 >= argc) usageError(arg + " needs a value");
            takeValueOption(options, arg, hasValue ? value : std::string(argv[++i]));
        } else if (arg == "--ft2" || arg == "--float") {
            // --ft2=1 and --float=... are refused rather than ignored.
            if (hasValue) usageError(arg + " takes no value");
            (arg == "--ft2" ? options.ft2 : options.isFloat) = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option " + arg);
        } else {
            positional.push_back(argv[i]);
        }
    }
    checkCombination(options, positional);
    return options;
}

// Only regular files count: pipes, terminals and devices give false, so nothing is removed or
// patched in place there.
bool isPlainFile(std::FILE* file) {
    struct stat status;
    return file && fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

// The file's own problem (missing, a directory) before the parser's.
xmplayer_module* loadModule(const char* path) {
    std::string problem;
    xmplayer_module* module = tools::loadModule(path, &problem);
    if (!module) fail(problem);
    xmplayer_info info;
    xmplayer_module_info(module, &info);
    for (const std::string& line : tools::loadWarnings(module))
        std::fprintf(stderr, "xm-render: warning: '%s' %s\n", path, line.c_str());
    return module;
}

// Neither the sound nor the trace may be written over the module: opening
// them for writing would empty it before a byte is read.
void refuseToOverwrite(const Options& options) {
    // An empty trace name (no --trace) and "-" (standard output) are skipped. Runs before the
    // module is loaded, so no output has been opened yet.
    for (const char* output : {options.output, options.trace.c_str()})
        if (*output && std::strcmp(output, "-") != 0 && tools::sameFile(output, options.input))
            fail(std::string("cannot write '") + output + "': it is the module '" + options.input +
                 "' itself");
}

// A channel the song does not have is bad usage, found once it is loaded.
void checkChannels(const Options& options) {
    xmplayer_info info;
    xmplayer_module_info(session.module, &info);
    // With no --mute or --solo, highestChannel is 0 and any song passes.
    if (options.highestChannel <= info.channels) return;
    // Only the module exists yet; the exit status is 2, as for bad usage.
    xmplayer_module_free(session.module);
    std::fprintf(stderr, "xm-render: channel %d: the song has %d channels\n", int(options.highestChannel),
                 int(info.channels));
    std::exit(2);
}

// Mutes before any seek: a seek mixes the block it lands in.
void muteChannels(const Options& options) {
    xmplayer_info info;
    xmplayer_module_info(session.module, &info);
    for (int32_t channel = 0; channel < info.channels; channel++)
        xmplayer_mute_channel(session.player, channel, (options.muted >> channel & 1) != 0);
}

// An order position the song does not have is bad usage, found once it is loaded.
void checkStart(const Options& options) {
    xmplayer_info info;
    xmplayer_module_info(session.module, &info);
    // -1 (none) and 0 always pass; otherwise the position must be below the count: with 5 order
    // positions --start 4 passes, 5 fails.
    if (options.startOrder <= 0 || options.startOrder < info.orders) return;
    xmplayer_module_free(session.module);
    std::fprintf(stderr, "xm-render: --start %d: the song has %d order positions\n",
                 int(options.startOrder), int(info.orders));
    std::exit(2);
}

void traceTick(const xmplayer* player, const xmplayer_tick* tick, void*) {
    // Ticks past the written frames and, in one-pass mode, ticks flagged as ended are left out, so
    // the trace covers what the WAV holds.
    if (tick->frame >= session.traceLimit || (!session.options->fixedLength && tick->ended)) return;
    render::writeTraceLine(session.trace, player, *tick);
}

// The callback is installed after setUpPlayer, so only ticks rendered from here on are traced.
void openTrace(const Options& options) {
    if (options.trace.empty()) return;
    session.trace = std::fopen(options.trace.c_str(), "w");
    if (!session.trace) fail("cannot write '" + options.trace + "': " + std::strerror(errno));
    session.traceIsPlain = isPlainFile(session.trace);
    render::writeTraceHeader(session.trace, options.ft2);
    xmplayer_set_tick_callback(session.player, traceTick, nullptr);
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
    // Standard output never counts as plain, even when redirected to a file, so one pass there
    // always goes through a scratch file.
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

// A throttled status line on standard error; orders is the song's count of order positions.
struct Progress {
    bool terminal = false;
    bool shown = false;
    std::chrono::steady_clock::time_point last{};
    int32_t orders = 0;
};

void showProgress(Progress& progress, uint64_t total, bool knownTotal, int32_t rate) {
    const auto now = std::chrono::steady_clock::now();
    // Nothing unless standard error is a terminal; the first call always shows, later ones at most
    // every 200 ms.
    if (!progress.terminal || (progress.shown && now - progress.last < std::chrono::milliseconds(200)))
        return;
    progress.shown = true;
    progress.last = now;
    xmplayer_song_position at;
    xmplayer_position(session.player, &at);
    const double seconds = double(at.frame) / rate;
    const int32_t orders = progress.orders;
    // A fixed length counts by frames (0 frames shows 100); one pass counts by order position,
    // order 3 of 12 showing 25.
    const int percent = knownTotal ? int(total ? at.frame * 100 / total : 100)
                                   : int(orders ? at.order * 100 / orders : 0);
    // '\r' writes over the last line and the trailing spaces blank any longer one; 125.3 seconds
    // shows as "2:05.3".
    std::fprintf(stderr, "\rxm-render: %d:%04.1f  order %d/%d row %d  %d%%   ",
                 int(seconds / 60), std::fmod(seconds, 60.0), int(at.order), int(orders),
                 int(at.row), percent);
    std::fflush(stderr);
}

// Renders up to limit frames (fewer where the song ends) into session.data.
// Returns the frames written; *writeError is the reason of a failed write.
uint64_t renderSound(const Options& options, uint64_t limit, int* writeError) {
    Progress progress;
    progress.terminal = isatty(fileno(stderr));
    xmplayer_info info;
    xmplayer_module_info(session.module, &info);
    progress.orders = info.orders;
    std::vector<int16_t> chunk(size_t(kChunkFrames) * 2);
    std::vector<float> floats(options.isFloat ? size_t(kChunkFrames) * 2 : 0);
    uint64_t written = 0;
    while (written < limit) {
        const auto want = int32_t(limit - written < uint64_t(kChunkFrames) ? limit - written : kChunkFrames);
        const int32_t got = options.isFloat ? xmplayer_render_f32(session.player, floats.data(), want)
                                            : xmplayer_render_s16(session.player, chunk.data(), want);
        const bool wrote = options.isFloat ? render::writeWavFrames(session.data, floats.data(), got)
                                           : render::writeWavFrames(session.data, chunk.data(), got);
        if (!wrote) {
            *writeError = errno;
            break;
        }
        written += uint64_t(got);
        // Progress is shown only after whole chunks.
        if (got < want) break;  // the song has ended
        showProgress(progress, limit, options.fixedLength, options.rate);
    }
    // Erases the progress line so later messages start on a clean one.
    if (progress.shown) std::fputs("\r\033[K", stderr);
    return written;
}

// False on a short write or a read error; reaching the end of from is success.
bool copyFile(std::FILE* from, std::FILE* to) {
    char buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        if (std::fwrite(buffer, 1, n, to) != n) return false;
    return !std::ferror(from);
}

// The header now that the length is known, then everything closed.
bool finishOutput(const render::WavFormat& format, uint64_t limit, uint64_t written, bool ok) {
    Session& s = session;
    if (ok && s.data != s.out) {
        ok = render::writeWavHeader(s.out, format, uint32_t(written)) && std::fseek(s.data, 0, SEEK_SET) == 0 &&
             copyFile(s.data, s.out);
    } else if (ok && written != limit) {
        ok = std::fseek(s.out, 0, SEEK_SET) == 0 && render::writeWavHeader(s.out, format, uint32_t(written));
    }
    if (s.data != s.out) std::fclose(s.data);
    s.data = nullptr;
    // The flush and closes run even when ok is already false.
    ok = std::fflush(s.out) == 0 && ok;
    if (s.trace) ok = std::fclose(s.trace) == 0 && ok;
    s.trace = nullptr;
    if (!s.toStdout) ok = std::fclose(s.out) == 0 && ok;
    s.out = nullptr;
    return ok;
}

// Used by single and batch mode alike, so both set up the player the same way.
render::PlayerSetup playerSetup(const Options& options) {
    return {options.rate, options.fixedLength, options.loopsGiven, options.loops, options.startOrder, options.seek};
}

// The overwrite check comes before loading, the start and channel checks (exit 2) before the
// player, muting before setup because a seek mixes, and the trace and output are opened only after
// setup succeeded, so a bad setup leaves no files.
int renderOne(const Options& options) {
    refuseToOverwrite(options);
    session.module = loadModule(options.input);
    checkStart(options);
    checkChannels(options);
    session.player = xmplayer_create(session.module, options.rate, options.ft2 ? XMPLAYER_FT2 : 0);
    // (An engine built for one mode, as the programs carry it, refuses the other.)
    if (!session.player)
        fail(std::string("this engine is built without ") + (options.ft2 ? "FastTracker 2 mode" : "the default mode"));
    muteChannels(options);
    std::string problem;
    if (!render::setUpPlayer(session.player, playerSetup(options), &problem)) fail(problem);
    openTrace(options);
    openOutput(options);

    const render::WavFormat format = wavFormat(options);
    const uint64_t limit = options.fixedLength ? options.frames : render::maxWavFrames(format);
    xmplayer_song_position start;
    xmplayer_position(session.player, &start);
    // Ticks starting at or after the last frame written are not traced.
    session.traceLimit = start.frame + limit;
    // Writing straight to out, the header goes first with the full limit and is patched by
    // finishOutput if fewer frames come; with a scratch file it waits for the real length.
    bool ok = session.data != session.out || render::writeWavHeader(session.out, format, uint32_t(limit));
    // The reason of the first failed write, before later calls overwrite errno
    // (writes are not buffered, so they fail where they happen).
    int writeError = ok ? 0 : errno;
    const uint64_t written = ok ? renderSound(options, limit, &writeError) : 0;
    ok = ok && writeError == 0;
    // Freed and set to null before finishOutput, so fail does not free them again.
    xmplayer_free(session.player);
    session.player = nullptr;
    xmplayer_module_free(session.module);
    session.module = nullptr;

    if (!finishOutput(format, limit, written, ok)) {
        // The errno of the first failed render write wins over one from closing.
        const int error = writeError ? writeError : errno;
        fail(std::string("cannot write '") + (session.toStdout ? "standard output" : options.output) +
             "': " + std::strerror(error));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    // Set before anything that can call fail, which reads it to remove files; batch mode returns
    // renderBatch's status and does not use session.
    session.options = &options;
    if (!options.outDir.empty()) {
        const render::BatchOptions batch{options.outDir.c_str(), options.jobs, options.isFloat, options.ft2,
                                         options.frames, playerSetup(options)};
        return render::renderBatch(options.inputs, batch);
    }
    return renderOne(options);
}
