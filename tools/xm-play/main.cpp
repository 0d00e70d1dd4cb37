// xm-play [options] FILE...
//
// Plays modules on the audio device in turn, through the public API and the
// playback library: a player made at the device's own rate, so the device
// plays without resampling and the sound is byte for byte what xm-render
// writes at that rate. On a terminal it shows what is being heard and takes
// keys; otherwise it says nothing but errors.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/module_report.h"
#include "../common/option_values.h"
#include "terminal.h"
#include "xmplayer/xmplayer.h"

namespace {

const char* const kUsage =
    "usage: xm-play [--loop] [--seconds S] [--start ORDER] [--ft2] FILE...\n"
    "\n"
    "Plays XM modules one after another on the default audio device, at the\n"
    "device's own rate, exactly as xm-render renders them at that rate: by default\n"
    "one pass of each song, until playback would repeat itself (a restart after the\n"
    "last order position, or a jump or break back to a row already played; pattern\n"
    "loops do not count), at most 30 minutes.\n"
    "\n"
    "  --loop          play each song for ever, on at its restart position\n"
    "  --seconds S     play at most S seconds of each song\n"
    "  --start ORDER   start each song at order position ORDER (0 is the first):\n"
    "                  where the song first gets there, or a new start there if it\n"
    "                  never does\n"
    "  --ft2           play as FastTracker 2 does where its rules differ from the\n"
    "                  player's own (for modules written in FT2 or MilkyTracker)\n"
    "  --version       print the version\n"
    "  --help          show this text\n"
    "\n"
    "On a terminal a status line shows the song as it is heard: file, title, order\n"
    "position, pattern and row, time played / length of one pass, and the level of\n"
    "the left and right output. Keys: q or Escape quit, n next file, Space pause\n"
    "and resume. Elsewhere xm-play shows nothing but errors.\n"
    "\n"
    "A file that cannot be read, is not a module the player can load or holds no\n"
    "sample data is reported on one line, and the next file plays; a file cut short\n"
    "plays after a warning, its missing data as silence.\n"
    "\n"
    "Exit status: 0 every file played (or q before the end), 1 a file failed or\n"
    "the audio device cannot play, 2 bad usage.\n";

struct Options {
    bool loop = false;
    std::string seconds;  // --seconds as given (empty: none): frames once the device's rate is known
    int32_t startOrder = 0;
    bool ft2 = false;
    std::vector<const char*> files;
};

enum class Outcome { played, failed, next, quit, noDevice };

[[noreturn]] void usageError(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "xm-play: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    std::exit(2);
}

// At most a thousand million seconds (some 32 years): any longer is no length.
bool validSeconds(const char* text) {
    double frames = 0;
    return tools::parseSecondsAsFrames(text, &frames, XMPLAYER_MAX_RATE) && frames <= 1e9 * XMPLAYER_MAX_RATE;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    bool optionsEnd = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
            options.files.push_back(argv[i]);
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasValue = true;
        }
        const auto takeValue = [&]() -> std::string {
            if (hasValue) return value;
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("xm-play %s\n", xmplayer_version());
            std::exit(0);
        } else if (hasValue && (arg == "--ft2" || arg == "--loop")) {
            usageError(arg + " takes no value");
        } else if (arg == "--ft2") {
            options.ft2 = true;
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--seconds") {
            const std::string text = takeValue();
            if (!validSeconds(text.c_str())) usageError("--seconds needs a number of 0 or more, not '" + text + "'");
            options.seconds = text;
        } else if (arg == "--start") {
            const std::string text = takeValue();
            if (!tools::parseOrderPosition(text.c_str(), &options.startOrder))
                usageError("--start needs an order position from 0 to 255, not '" + text + "'");
        } else {
            usageError("unknown option " + arg);
        }
    }
    if (options.files.empty()) usageError("no file to play");
    return options;
}

void report(const std::string& line) {
    play::clearStatus();
    std::fprintf(stderr, "xm-play: %s\n", line.c_str());
}

std::string minutes(uint64_t frames, int32_t rate) {
    const uint64_t seconds = frames / uint64_t(rate);
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", (unsigned long long)(seconds / 60),
                  (unsigned long long)(seconds % 60));
    return text;
}

// Eight steps over the top 48 dB of a peak of 0..1 (full scale).
std::string meter(float peak) {
    const double db = peak > 0 ? 20.0 * std::log10(double(peak)) : -100.0;
    const int bars = db <= -48.0 ? 0 : int(std::ceil((db + 48.0) / 6.0));
    return std::string(size_t(bars > 8 ? 8 : bars), '#') + std::string(size_t(8 - (bars > 8 ? 8 : bars)), '-');
}

// A module's title as the terminal can show it: plain ASCII, the rest as '?'.
std::string printable(const char* title) {
    std::string out;
    for (const char* c = title; *c; c++) out += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
    return out;
}

std::string baseName(const char* path) {
    std::string name = path;
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

struct Now {
    const char* path;
    int index, count;     // 1-based place in the list
    std::string title;
    int32_t rate;         // the player's, the device's own
    uint64_t length;      // frames of one pass
};

void showPosition(const Now& now, const xmplayer_song_position& heard, float left, float right, bool paused) {
    std::string line;
    if (now.count > 1) {
        char place[32];
        std::snprintf(place, sizeof place, "[%d/%d] ", now.index, now.count);
        line += place;
    }
    line += baseName(now.path);
    if (!now.title.empty()) {
        line += "  \"";
        line += now.title;
        line += '"';
    }
    char where[128];
    std::snprintf(where, sizeof where, "  ord %d pat %d row %d  %s / %s  L %s R %s%s", int(heard.order),
                  int(heard.pattern), int(heard.row), minutes(heard.frame, now.rate).c_str(),
                  minutes(now.length, now.rate).c_str(), meter(left).c_str(), meter(right).c_str(),
                  paused ? "  paused" : "");
    line += where;
    play::showStatus(line);
}

// Loops, start and length as the options ask; false (reported) when the song
// cannot start where asked. *silent: there is nothing to play (--seconds 0).
bool preparePlayer(xmplayer* player, const Now& now, const Options& options, bool* silent) {
    xmplayer_set_loops(player, options.loop ? -1 : 0);
    if (options.startOrder > 0 && !xmplayer_seek_order(player, options.startOrder, 0)) {
        report(std::string("cannot play '") + now.path + "' from order position " +
               std::to_string(options.startOrder));
        return false;
    }
    if (options.seconds.empty()) return true;
    // --seconds counts from where the song starts playing, as xm-render's does.
    double frames = 0;
    tools::parseSecondsAsFrames(options.seconds.c_str(), &frames, now.rate);
    xmplayer_song_position start;
    xmplayer_position(player, &start);
    xmplayer_set_length(player, start.frame + uint64_t(frames));
    *silent = frames == 0;
    return true;
}

// Follows what the device plays, and the keys, until the render has been
// heard to its end or a key ends it.
Outcome follow(const Now& now, bool status) {
    bool paused = false;
    for (;;) {
        xmplayer_song_position heard;
        xmplayer_playing_position(&heard);
        if (heard.ended) return Outcome::played;
        if (status) {
            float left = 0, right = 0;
            xmplayer_playing_levels(&left, &right);
            showPosition(now, heard, left, right, paused);
        }
        const play::Key key = play::readKey(40);
        if (key == play::Key::quit) return Outcome::quit;
        if (key == play::Key::next) return Outcome::next;
        if (key == play::Key::pause) {
            paused = !paused;
            xmplayer_pause(paused);
        }
    }
}

Outcome playFile(const Now& template_, const Options& options, bool status) {
    Now now = template_;
    std::string problem;
    xmplayer_module* module = tools::loadModule(now.path, &problem);
    if (!module) {
        report(problem);
        return Outcome::failed;
    }
    xmplayer_info info;
    xmplayer_module_info(module, &info);
    for (const std::string& line : tools::loadWarnings(info))
        report(std::string("warning: '") + now.path + "' " + line);
    if (options.startOrder >= info.orders && options.startOrder > 0) {
        report(std::string("cannot play '") + now.path + "' from order position " +
               std::to_string(options.startOrder) + ": it has " + std::to_string(info.orders));
        xmplayer_module_free(module);
        return Outcome::failed;
    }
    now.title = printable(info.title);
    now.rate = xmplayer_device_rate();
    const uint32_t flags = options.ft2 ? XMPLAYER_FT2 : 0;
    now.length = xmplayer_pass_frames(module, now.rate, flags);
    xmplayer* player = xmplayer_create(module, now.rate, flags);
    if (!player) {
        report(std::string("cannot play '") + now.path + "': out of memory");
        xmplayer_module_free(module);
        return Outcome::failed;
    }
    bool silent = false;
    if (!preparePlayer(player, now, options, &silent) || silent) {
        xmplayer_free(player);
        xmplayer_module_free(module);
        return silent ? Outcome::played : Outcome::failed;
    }

    // The device gets silence after the end, so that what it plays up to the
    // moment playback stops is exactly the render.
    char reason[320] = "";
    if (!xmplayer_play(player, reason, sizeof reason)) {
        report(std::string("no sound: ") + reason);
        xmplayer_free(player);
        xmplayer_module_free(module);
        return Outcome::noDevice;
    }
    const Outcome outcome = follow(now, status);
    xmplayer_stop();
    xmplayer_free(player);
    xmplayer_module_free(module);
    play::clearStatus();
    return outcome;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const bool status = play::statusOnTerminal();
    play::takeKeyboard();

    bool anyFailed = false;
    const int count = int(options.files.size());
    for (int i = 0; i < count; i++) {
        const Outcome outcome = playFile({options.files[size_t(i)], i + 1, count, "", 0, 0}, options, status);
        if (outcome == Outcome::noDevice) {
            play::restoreTerminal();
            return 1;
        }
        if (outcome == Outcome::failed) anyFailed = true;
        if (outcome == Outcome::quit) break;
    }
    play::restoreTerminal();
    return anyFailed ? 1 : 0;
}
