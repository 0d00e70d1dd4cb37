// xm-play [options] FILE...
//
// Plays modules on the audio device in turn, through the engine's playback
// library: the same mixer thread and looping device as the programs, so the
// sound is byte for byte what xm-render writes. On a terminal it shows what is
// being heard and takes keys; otherwise it says nothing but errors.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "../common/module_report.h"
#include "../common/option_values.h"
#include "terminal.h"
#include "xmplayer/xmplayer.h"

namespace {

const char* const kUsage =
    "usage: xm-play [--loop] [--seconds S] [--start ORDER] [--ft2] FILE...\n"
    "\n"
    "Plays XM modules one after another on the default audio device, exactly as\n"
    "xm-render renders them: by default one pass of each song, until playback would\n"
    "repeat itself (a restart after the last order position, or a jump or break\n"
    "back to a row already played; pattern loops do not count), at most 30 minutes.\n"
    "\n"
    "  --loop          play each song for ever, on at its restart position\n"
    "  --seconds S     play at most S seconds of each song\n"
    "  --start ORDER   start each song at order position ORDER (0 is the first)\n"
    "  --ft2           play as FastTracker 2 does where its rules differ from the\n"
    "                  player's own (for modules written in FT2 or MilkyTracker)\n"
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
    bool limited = false;  // --seconds
    uint64_t frames = 0;   // the limit of --seconds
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
bool parseSeconds(const std::string& text, uint64_t* frames) {
    double rounded = 0;
    if (!tools::parseSecondsAsFrames(text.c_str(), &rounded) || rounded > 1e9 * xm::mixRate) return false;
    *frames = uint64_t(rounded);
    return true;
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
        } else if (hasValue && (arg == "--ft2" || arg == "--loop")) {
            usageError(arg + " takes no value");
        } else if (arg == "--ft2") {
            options.ft2 = true;
        } else if (arg == "--loop") {
            options.loop = true;
        } else if (arg == "--seconds") {
            const std::string text = takeValue();
            if (!parseSeconds(text, &options.frames))
                usageError("--seconds needs a number of 0 or more, not '" + text + "'");
            options.limited = true;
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

// The file's reason when it cannot be read at all, before the parser is asked.
bool readable(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        report(std::string("cannot read '") + path + "': " +
               (errno == ENOENT ? "no such file" : std::strerror(errno)));
        return false;
    }
    std::fclose(file);
    struct stat status;
    if (stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        report(std::string("cannot read '") + path + "': it is a directory");
        return false;
    }
    return true;
}

std::string minutes(uint64_t frames) {
    const uint64_t seconds = frames / uint64_t(xm::mixRate);
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", (unsigned long long)(seconds / 60),
                  (unsigned long long)(seconds % 60));
    return text;
}

// Eight steps over the top 48 dB of a peak of 0..32768.
std::string meter(int32_t peak) {
    const double db = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -100.0;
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
    uint64_t length;      // frames of one pass from the start order
};

void showPosition(const Now& now, const xm::Position& heard, const xm::Levels& levels,
                  bool paused) {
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
    std::snprintf(where, sizeof where, "  ord %d pat %d row %d  %s / %s  L %s R %s%s", heard.order,
                  heard.pattern, heard.row, minutes(heard.frame).c_str(), minutes(now.length).c_str(),
                  meter(levels.left).c_str(), meter(levels.right).c_str(), paused ? "  paused" : "");
    line += where;
    play::showStatus(line);
}

Outcome playFile(const Now& template_, const Options& options, bool status) {
    Now now = template_;
    if (!readable(now.path)) return Outcome::failed;
    xm::Song* song = xm::loadSongFromFile(now.path);
    if (!song) {
        const char* reason = xm::lastParseError();
        report(std::string("cannot load '") + now.path + "': " +
               (reason && *reason ? reason : "not a module the player can load"));
        return Outcome::failed;
    }
    const xm::LoadReport loaded = xm::lastLoadReport();
    if (!loaded.hasSampleData) {
        report(std::string("cannot load '") + now.path + "': " + tools::kNoSampleData);
        xm::freeSong(song);
        return Outcome::failed;
    }
    for (const std::string& line : tools::loadWarnings(loaded))
        report(std::string("warning: '") + now.path + "' " + line);
    if (options.ft2) xm::setPlaybackMode(song, xm::PLAYBACK_FT2);
    const xm::SongInfo info = xm::songInfo(song);
    if (options.startOrder >= info.length && options.startOrder > 0) {
        report(std::string("cannot play '") + now.path + "' from order position " +
               std::to_string(options.startOrder) + ": it has " + std::to_string(info.length));
        xm::freeSong(song);
        return Outcome::failed;
    }
    now.title = printable(info.title);
    now.length = xm::passFrames(song, options.startOrder);

    uint64_t limit = options.loop ? UINT64_MAX : now.length;
    if (options.limited && options.frames < limit) limit = options.frames;
    if (limit == 0) {  // --seconds 0
        xm::freeSong(song);
        return Outcome::played;
    }

    // The device gets silence after the end, so that what it plays up to the
    // moment playback stops is exactly the render.
    xm::PlayOptions play;
    play.startOrder = options.startOrder;
    play.onePass = !options.loop;
    play.maxFrames = options.limited ? options.frames : 0;
    if (!xm::playSong(song, play)) {
        report(std::string("no sound: ") + xm::lastPlaybackError());
        xm::freeSong(song);
        return Outcome::noDevice;
    }

    Outcome outcome = Outcome::played;
    bool paused = false;
    for (;;) {
        const xm::Position heard = xm::playPosition();
        if (heard.frame >= limit) break;
        if (status) showPosition(now, heard, xm::playLevels(), paused);
        const play::Key key = play::readKey(40);
        if (key == play::Key::quit || key == play::Key::next) {
            outcome = key == play::Key::quit ? Outcome::quit : Outcome::next;
            break;
        }
        if (key == play::Key::pause) {
            paused = !paused;
            xm::pausePlayback(paused);
        }
    }
    xm::stopSong(song);
    xm::freeSong(song);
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
        const Outcome outcome = playFile({options.files[size_t(i)], i + 1, count, "", 0}, options, status);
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
