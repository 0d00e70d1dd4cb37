// xm-play [options] FILE|DIRECTORY|PLAYLIST...
//
// Plays modules on the audio device in turn, through the public API and the
// playback library: a player made at the device's own rate, so the device
// plays without resampling and the sound is byte for byte what xm-render
// writes at that rate. On a terminal it shows what is being heard and takes
// keys; otherwise it says nothing but errors.
//
// The player belongs to the mixer thread while it plays. A key that changes
// it (a seek, a mute, the volume, the loop) goes through
// xmplayer_playing_change: the mixer thread makes the change a little ahead of
// what the device plays and renders the rest of its two-second ring again, so
// the change is heard within a fraction of a second, without a gap. Switching
// the mode makes a new player and plays it from the heard position.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../common/module_report.h"
#include "../common/option_values.h"
#include "playlist.h"
#include "terminal.h"
#include "views.h"
#include "xmplayer/xmplayer.h"

namespace {

const char* const kKeys =
    "Keys while playing:\n"
    "  Left, Right     seek 5 seconds back or on\n"
    "  Up, Down        previous or next order position (also Page Up, Page Down)\n"
    "  p, n            previous or next file\n"
    "  Space           pause and resume\n"
    "  1-9, 0          mute or unmute channel 1-9, 10; with [ and ] the digits\n"
    "                  reach the next ten channels (11-20, ...) and back\n"
    "  s then 1-9, 0   solo that channel; u unmutes all\n"
    "  +, -            volume up or down by 10 % (0 to 200 %)\n"
    "  l               loop the song on or off\n"
    "  f               play the song on in the other mode (the player's own or\n"
    "                  FastTracker 2's) from where it is\n"
    "  i               the module's title, tracker, channels, instrument and\n"
    "                  sample names\n"
    "  v               the view: the status line, a line per channel, the pattern\n"
    "  ?               these keys\n"
    "  q, Escape       quit\n";

const char* const kUsage =
    "usage: xm-play [--loop] [--seconds S] [--start ORDER] [--ft2] [-r] [--shuffle]\n"
    "               [--repeat] FILE|DIRECTORY|PLAYLIST...\n"
    "\n"
    "Plays XM modules one after another on the default audio device, at the\n"
    "device's own rate, exactly as xm-render renders them at that rate: by default\n"
    "one pass of each song, until playback would repeat itself (a restart after the\n"
    "last order position, or a jump or break back to a row already played; pattern\n"
    "loops do not count), at most 30 minutes. A directory plays its .xm files in\n"
    "the order of their names; a playlist (.m3u, .m3u8: one file, directory or\n"
    "playlist a line, relative to the playlist's directory; # starts a comment)\n"
    "plays its entries in turn.\n"
    "\n"
    "  --loop          play each song for ever, on at its restart position\n"
    "  --seconds S     play at most S seconds of each song\n"
    "  --start ORDER   start each song at order position ORDER (0 is the first):\n"
    "                  where the song first gets there, or a new start there if it\n"
    "                  never does\n"
    "  --ft2           play as FastTracker 2 does where its rules differ from the\n"
    "                  player's own (for modules written in FT2 or MilkyTracker)\n"
    "  -r, --recursive take the .xm files of a directory's subdirectories too\n"
    "  --shuffle       play the files in a random order, each once\n"
    "  --repeat        play the list again from its start after its end, for ever\n"
    "  --version       print the version\n"
    "  --help          show this text\n"
    "\n"
    "On a terminal a status line shows the song as it is heard: file, title, order\n"
    "position, pattern and row, time played / length of one pass, the level of the\n"
    "left and right output, then what the keys have set (volume, loop, mode, muted\n"
    "channels, pause). The views follow the sound the device plays.\n"
    "\n"
    "%s"
    "\n"
    "Elsewhere xm-play shows nothing but errors and takes no keys.\n"
    "\n"
    "A file that cannot be read, is not a module the player can load or holds no\n"
    "sample data is reported on one line, and the next file plays; so is a\n"
    "directory or playlist that cannot be read, a playlist that includes itself\n"
    "and a directory that leads back to itself through links. A file cut short\n"
    "plays after a warning, its missing data as silence.\n"
    "\n"
    "Exit status: 0 every file played (or q before the end), 1 a file failed or\n"
    "the audio device cannot play, 2 bad usage.\n";

constexpr int32_t kSeekSeconds = 5;
constexpr int32_t kVolumeStep = 10;      // percent
constexpr int32_t kLoudest = 200;        // percent
constexpr int32_t kRefreshMs = 40;       // between looks at what the device plays
constexpr int32_t kChannelsPerBank = 10;  // the digit keys

enum View { VIEW_STATUS, VIEW_CHANNELS, VIEW_PATTERN, VIEW_COUNT };

struct Options {
    bool loop = false;
    std::string seconds;  // --seconds as given (empty: none): frames once the device's rate is known
    int32_t startOrder = 0;
    bool ft2 = false;
    bool recursive = false;
    bool shuffle = false;
    bool repeat = false;
    std::vector<std::string> arguments;
};

enum class Outcome { played, failed, next, previous, quit, noDevice };

[[noreturn]] void usageError(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "xm-play: %s\n", problem.c_str());
    std::fprintf(stderr, kUsage, kKeys);
    std::exit(2);
}

// At most a thousand million seconds (some 32 years): any longer is no length.
bool validSeconds(const char* text) {
    double frames = 0;
    return tools::parseSecondsAsFrames(text, &frames, XMPLAYER_MAX_RATE) && frames <= 1e9 * XMPLAYER_MAX_RATE;
}

bool takeFlag(Options& options, const std::string& arg) {
    if (arg == "--ft2") {
        options.ft2 = true;
    } else if (arg == "--loop") {
        options.loop = true;
    } else if (arg == "-r" || arg == "--recursive") {
        options.recursive = true;
    } else if (arg == "--shuffle") {
        options.shuffle = true;
    } else if (arg == "--repeat") {
        options.repeat = true;
    } else {
        return false;
    }
    return true;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    bool optionsEnd = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
            options.arguments.push_back(argv[i]);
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
            std::printf(kUsage, kKeys);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("xm-play %s\n", xmplayer_version());
            std::exit(0);
        } else if (!hasValue && takeFlag(options, arg)) {
        } else if (hasValue && takeFlag(options, arg)) {
            usageError(arg + " takes no value");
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
    if (options.arguments.empty()) usageError("no file to play");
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

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the listener has set and sees, kept from file to file.
struct Listening {
    const Options* options;
    bool status;           // standard error is a terminal: the status line and the views
    int32_t volume = 100;  // percent
    int view = VIEW_STATUS;
    int32_t bank = 0;      // the digit keys reach channels bank x 10 + 1 .. + 10
};

// The song that plays.
struct Playing {
    std::string path;
    int index, count;      // 1-based place in the list
    xmplayer_module* module = nullptr;
    xmplayer_info info{};
    xmplayer* player = nullptr;
    bool ft2 = false;
    int32_t rate = 0;      // the player's, the device's own
    uint64_t length = 0;   // frames of one pass
    uint64_t lengthLimit = 0;  // --seconds: the frame the render ends at; 0 none
    std::string title;
    uint32_t muted = 0;    // bit per channel
    bool loop = false;
    bool paused = false;
    bool soloNext = false;  // s was pressed: the next digit solos
};

// --- Changes to the playing player, made on the mixer thread ---------------

enum class ChangeKind { seek, order, mutes, gain, loop };

struct Change {
    ChangeKind kind;
    int64_t frames;    // seek: frames to move by
    int32_t orders;    // order: positions to move by
    int32_t orderCount;
    uint32_t muted;    // mutes: bit per channel
    int32_t channels;
    float gain;
    bool loop;
};

// Where the mixer thread stands the player: a little ahead of what is heard.
void applyChange(xmplayer* player, void* context) {
    const Change& c = *static_cast<const Change*>(context);
    xmplayer_song_position at;
    xmplayer_position(player, &at);
    switch (c.kind) {
        case ChangeKind::seek: {
            const int64_t target = int64_t(at.frame) + c.frames;
            xmplayer_seek_frame(player, uint64_t(target > 0 ? target : 0));
            break;
        }
        case ChangeKind::order: {
            const int32_t target = at.order + c.orders;
            if (target < c.orderCount) xmplayer_seek_order(player, target > 0 ? target : 0, 0);
            break;
        }
        case ChangeKind::mutes:
            for (int32_t channel = 0; channel < c.channels; channel++)
                xmplayer_mute_channel(player, channel, (c.muted >> channel & 1) != 0);
            break;
        case ChangeKind::gain: xmplayer_set_gain(player, c.gain); break;
        // Loop off: the song ends at the end of the pass it is in.
        case ChangeKind::loop: xmplayer_set_loops(player, c.loop ? -1 : at.pass); break;
    }
}

// Waits until the mixer thread has made it (at most a poll of 20 ms and the seek).
void change(Change c) { xmplayer_playing_change(applyChange, &c); }

void changeMutes(Playing& song, uint32_t muted) {
    const int32_t channels = song.info.channels;
    song.muted = channels >= 32 ? muted : muted & ((uint32_t{1} << channels) - 1);
    change({ChangeKind::mutes, 0, 0, 0, song.muted, channels, 1.0f, false});
}

// --- What the terminal shows -----------------------------------------------

std::string mutedList(uint32_t muted, int32_t channels) {
    std::string list;
    for (int32_t channel = 0; channel < channels; channel++) {
        if (!(muted >> channel & 1)) continue;
        if (!list.empty()) list += ',';
        list += std::to_string(channel + 1);
    }
    return list;
}

std::string statusLine(const Playing& song, const Listening& listening, const xmplayer_song_position& heard) {
    std::string line;
    if (song.count > 1) {
        char place[32];
        std::snprintf(place, sizeof place, "[%d/%d] ", song.index, song.count);
        line += place;
    }
    line += baseName(song.path);
    if (!song.title.empty()) line += "  \"" + song.title + '"';
    float left = 0, right = 0;
    xmplayer_playing_levels(&left, &right);
    char where[160];
    std::snprintf(where, sizeof where, "  ord %d pat %d row %d  %s / %s  L %s R %s", int(heard.order),
                  int(heard.pattern), int(heard.row), minutes(heard.frame, song.rate).c_str(),
                  minutes(song.length, song.rate).c_str(), meter(left).c_str(), meter(right).c_str());
    line += where;
    if (listening.volume != 100) line += "  vol " + std::to_string(listening.volume) + "%";
    if (song.loop) line += "  loop";
    if (song.ft2) line += "  FT2";
    if (song.muted) line += "  muted " + mutedList(song.muted, song.info.channels);
    if (listening.bank > 0)
        line += "  keys 1-0: " + std::to_string(listening.bank * kChannelsPerBank + 1) + "-" +
                std::to_string((listening.bank + 1) * kChannelsPerBank);
    if (song.soloNext) line += "  solo: 1-9, 0?";
    if (song.paused) line += "  paused";
    return line;
}

void show(const Playing& song, const Listening& listening, const xmplayer_song_position& heard) {
    std::vector<std::string> lines;
    const int32_t first = listening.bank * kChannelsPerBank;
    const int32_t room = play::terminalRows() - 2;  // the status line, and one spare
    if (listening.view == VIEW_CHANNELS) {
        lines = play::channelView(song.module, song.muted, song.info.channels <= room ? 0 : first, room);
    } else if (listening.view == VIEW_PATTERN) {
        const int32_t around = std::max(0, std::min(8, (room - 2) / 2));
        lines = play::patternView(song.module, heard, song.muted, first, around, play::terminalColumns() - 1);
    }
    lines.push_back(statusLine(song, listening, heard));
    play::showLines(lines);
}

// --- Keys --------------------------------------------------------------------

// The channel a digit key names in the current bank; -1 beyond the song.
int32_t digitChannel(int key, const Listening& listening, const Playing& song) {
    const int32_t channel = listening.bank * kChannelsPerBank + (key == '0' ? 9 : key - '1');
    return channel < song.info.channels ? channel : -1;
}

// Plays the song on in the other mode from the frame heard: a new player with
// the listener's settings, started where the old one was heard.
void switchMode(Playing& song, const Listening& listening) {
    xmplayer_song_position heard;
    xmplayer_playing_position(&heard);
    const uint32_t flags = song.ft2 ? 0 : XMPLAYER_FT2;
    xmplayer* player = xmplayer_create(song.module, song.rate, flags);
    if (!player) return;  // an engine built for one mode only
    xmplayer_set_loops(player, song.loop ? -1 : heard.pass);
    xmplayer_set_length(player, song.lengthLimit);
    xmplayer_set_gain(player, float(listening.volume) / 100.0f);
    for (int32_t channel = 0; channel < song.info.channels; channel++)
        xmplayer_mute_channel(player, channel, (song.muted >> channel & 1) != 0);
    xmplayer_seek_frame(player, heard.frame);
    char reason[320] = "";
    if (!xmplayer_play(player, reason, sizeof reason)) {
        // The old player stopped with the device: it plays on from the same place.
        xmplayer_free(player);
        xmplayer_seek_frame(song.player, heard.frame);
        if (!xmplayer_play(song.player, reason, sizeof reason)) report(std::string("no sound: ") + reason);
        return;
    }
    xmplayer_free(song.player);
    song.player = player;
    song.ft2 = !song.ft2;
    song.length = xmplayer_pass_frames(song.module, song.rate, flags);
    if (song.paused) xmplayer_pause(true);
}

// What a key does; Outcome::played to go on playing.
Outcome takeKey(int key, Playing& song, Listening& listening) {
    if (song.soloNext) {
        song.soloNext = false;
        if (key >= '0' && key <= '9') {
            const int32_t channel = digitChannel(key, listening, song);
            if (channel >= 0) changeMutes(song, ~(uint32_t{1} << channel));
            return Outcome::played;
        }
    }
    if (key >= '0' && key <= '9') {
        const int32_t channel = digitChannel(key, listening, song);
        if (channel >= 0) changeMutes(song, song.muted ^ (uint32_t{1} << channel));
        return Outcome::played;
    }
    const int32_t orders = song.info.orders;
    switch (key) {
        case 'q': case 'Q': case play::KEY_ESCAPE: return Outcome::quit;
        case 'n': case 'N': return Outcome::next;
        case 'p': case 'P': return Outcome::previous;
        case ' ':
            song.paused = !song.paused;
            xmplayer_pause(song.paused);
            break;
        case play::KEY_RIGHT: change({ChangeKind::seek, int64_t(kSeekSeconds) * song.rate, 0, 0, 0, 0, 1.0f, false}); break;
        case play::KEY_LEFT: change({ChangeKind::seek, -int64_t(kSeekSeconds) * song.rate, 0, 0, 0, 0, 1.0f, false}); break;
        case play::KEY_UP: case play::KEY_PAGE_UP: change({ChangeKind::order, 0, -1, orders, 0, 0, 1.0f, false}); break;
        case play::KEY_DOWN: case play::KEY_PAGE_DOWN: change({ChangeKind::order, 0, 1, orders, 0, 0, 1.0f, false}); break;
        case 's': case 'S': song.soloNext = true; break;
        case 'u': case 'U': changeMutes(song, 0); break;
        case '[': listening.bank = std::max(0, listening.bank - 1); break;
        case ']':
            if ((listening.bank + 1) * kChannelsPerBank < song.info.channels) listening.bank++;
            break;
        case '+': case '-':
            listening.volume = std::clamp(listening.volume + (key == '+' ? kVolumeStep : -kVolumeStep), 0, kLoudest);
            change({ChangeKind::gain, 0, 0, 0, 0, 0, float(listening.volume) / 100.0f, false});
            break;
        case 'l': case 'L':
            song.loop = !song.loop;
            change({ChangeKind::loop, 0, 0, 0, 0, 0, 1.0f, song.loop});
            break;
        case 'f': case 'F': switchMode(song, listening); break;
        case 'i': case 'I': play::printAbove(play::moduleInfo(song.module)); break;
        case '?': play::printAbove(kKeys); break;
        case 'v': case 'V':
            listening.view = play::blocksOnTerminal() ? (listening.view + 1) % VIEW_COUNT : VIEW_STATUS;
            break;
        default: break;
    }
    return Outcome::played;
}

// Follows what the device plays, and the keys, until the render has been
// heard to its end or a key ends it.
Outcome follow(Playing& song, Listening& listening) {
    for (;;) {
        xmplayer_song_position heard;
        if (!xmplayer_playing_position(&heard)) return Outcome::noDevice;  // lost when the mode changed
        if (heard.ended) return Outcome::played;
        if (listening.status) show(song, listening, heard);
        const int key = play::readKey(kRefreshMs);
        if (key == play::KEY_NONE) continue;
        const Outcome outcome = takeKey(key, song, listening);
        if (outcome != Outcome::played) return outcome;
    }
}

// --- One file ------------------------------------------------------------------

// Loops, start, length and volume as the options and the listener ask;
// false (reported) when the song cannot start where asked. *silent: there is
// nothing to play (--seconds 0).
bool preparePlayer(Playing& song, const Listening& listening, bool* silent) {
    const Options& options = *listening.options;
    xmplayer* player = song.player;
    xmplayer_set_loops(player, song.loop ? -1 : 0);
    xmplayer_set_gain(player, float(listening.volume) / 100.0f);
    if (options.startOrder > 0 && !xmplayer_seek_order(player, options.startOrder, 0)) {
        report("cannot play '" + song.path + "' from order position " + std::to_string(options.startOrder));
        return false;
    }
    if (options.seconds.empty()) return true;
    // --seconds counts from where the song starts playing, as xm-render's does.
    double frames = 0;
    tools::parseSecondsAsFrames(options.seconds.c_str(), &frames, song.rate);
    xmplayer_song_position start;
    xmplayer_position(player, &start);
    song.lengthLimit = start.frame + uint64_t(frames);
    xmplayer_set_length(player, song.lengthLimit);
    *silent = frames == 0;
    return true;
}

Outcome playSong(Playing& song, Listening& listening) {
    const Options& options = *listening.options;
    for (const std::string& line : tools::loadWarnings(song.module)) report("warning: '" + song.path + "' " + line);
    if (options.startOrder >= song.info.orders && options.startOrder > 0) {
        report("cannot play '" + song.path + "' from order position " + std::to_string(options.startOrder) +
               ": it has " + std::to_string(song.info.orders));
        return Outcome::failed;
    }
    song.title = play::printable(song.info.title);
    song.rate = xmplayer_device_rate();
    const uint32_t flags = song.ft2 ? XMPLAYER_FT2 : 0;
    song.length = xmplayer_pass_frames(song.module, song.rate, flags);
    song.player = xmplayer_create(song.module, song.rate, flags);
    if (!song.player) {
        report("cannot play '" + song.path + "': out of memory");
        return Outcome::failed;
    }
    bool silent = false;
    if (!preparePlayer(song, listening, &silent)) return Outcome::failed;
    if (silent) return Outcome::played;
    // The device gets silence after the end, so that what it plays up to the
    // moment playback stops is exactly the render.
    char reason[320] = "";
    if (!xmplayer_play(song.player, reason, sizeof reason)) {
        report(std::string("no sound: ") + reason);
        return Outcome::noDevice;
    }
    const Outcome outcome = follow(song, listening);
    xmplayer_stop();
    play::clearStatus();
    return outcome;
}

Outcome playFile(const std::string& path, int index, int count, Listening& listening) {
    Playing song;
    song.path = path;
    song.index = index;
    song.count = count;
    song.ft2 = listening.options->ft2;
    song.loop = listening.options->loop;
    std::string problem;
    song.module = tools::loadModule(path.c_str(), &problem);
    if (!song.module) {
        report(problem);
        return Outcome::failed;
    }
    xmplayer_module_info(song.module, &song.info);
    const Outcome outcome = playSong(song, listening);
    xmplayer_free(song.player);
    xmplayer_module_free(song.module);
    return outcome;
}

uint64_t randomSeed() {
    std::random_device device;
    return uint64_t(device()) << 32 ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    Listening listening{&options, play::statusOnTerminal()};
    play::takeKeyboard();

    std::vector<std::string> problems;
    std::vector<std::string> files = play::listFiles(options.arguments, options.recursive, &problems);
    for (const std::string& problem : problems) report(problem);
    bool anyFailed = !problems.empty();
    if (files.empty()) {
        report("nothing to play");
        play::restoreTerminal();
        return 1;
    }

    const int count = int(files.size());
    std::mt19937_64 shuffler(randomSeed());
    if (options.shuffle) play::shuffleFiles(files, shuffler());
    int i = 0;
    int step = 1;             // the way through the list: on, or back after p
    bool anyPlayed = false;   // in this round: --repeat stops when no file plays
    for (;;) {
        const Outcome outcome = playFile(files[size_t(i)], i + 1, count, listening);
        if (outcome == Outcome::noDevice) {
            play::restoreTerminal();
            return 1;
        }
        if (outcome == Outcome::quit) break;
        if (outcome == Outcome::failed) anyFailed = true;
        if (outcome != Outcome::failed) anyPlayed = true;
        if (outcome == Outcome::previous) step = -1;
        if (outcome == Outcome::played || outcome == Outcome::next) step = 1;
        i += step;
        if (i < 0) {
            // Back before the first file: it plays again, or the last with --repeat.
            i = options.repeat ? count - 1 : 0;
            step = 1;
        }
        if (i >= count) {
            if (!options.repeat || !anyPlayed) break;
            anyPlayed = false;
            i = 0;
            if (options.shuffle) play::shuffleFiles(files, shuffler());
        }
    }
    play::restoreTerminal();
    return anyFailed ? 1 : 0;
}
