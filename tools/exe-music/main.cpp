// exe-music [--ft2] [--stubs DIR] SONG.xm "TITLE" [OUTDIR]
// exe-music --attach STUB OUTPUT "TITLE" [SONG.xm]
//
// Makes executable music without a compiler: the program stubs the build made
// once (scope-player and plain-player for Linux, 64-bit and 32-bit Windows, in
// either playback mode) become programs that play SONG.xm in a window titled
// TITLE, and the page template becomes the song's player page. The module is
// checked with the player's own parser and packed once; each program carries
// it packed and unpacks it in memory at start. Then it says what each file
// weighs and what the player adds beyond the packed module, against the
// limits demoparty compos set (32 KB, 64 KB), refusing nothing for its size.
//
// --attach makes one Linux program of one stub (what the build does for its
// own build/scope-player and build/plain-player); without SONG.xm the program
// carries a title alone and runs silent.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/module_report.h"
#include "tools/exe-music/linux_program.h"
#include "tools/exe-music/page.h"
#include "unpack/pack.h"
#include "xmplayer/xmplayer.h"
#if XM_EXE_MUSIC_WINDOWS
#include "tools/exe-music/windows_image.h"
#endif

namespace {

const char* const kUsage =
    "usage: exe-music [--ft2] [--stubs DIR] SONG.xm \"TITLE\" [OUTDIR]\n"
    "       exe-music --attach STUB OUTPUT \"TITLE\" [SONG.xm]\n"
    "\n"
    "Makes the programs that play SONG.xm in a window titled TITLE, from the\n"
    "program stubs the build made, into OUTDIR (default: dist):\n"
    "  plain-player, scope-player              Linux x86-64 (SDL2 and OpenGL)\n"
    "  plain-player.exe, scope-player.exe      Windows x86-64\n"
    "  plain-player-32.exe, scope-player-32.exe  Windows i686\n"
    "  SONG.html                               the player page, one file\n"
    "Each program carries the module packed and unpacks it at start. The module\n"
    "is first loaded with the player's own parser; one it cannot load is refused\n"
    "with the reason, and nothing is written. Then each file's size is said, with\n"
    "what the player adds beyond the packed module and whether it fits 32 KB and\n"
    "64 KB; nothing is refused for its size.\n"
    "\n"
    "  --ft2        play in FastTracker 2 mode (as xm-render --ft2)\n"
    "  --stubs DIR  the stubs' folder (default: stubs/ beside this program, or\n"
    "               ../share/xmplayer/stubs where it is installed)\n"
    "  --attach     make one Linux program of STUB into OUTPUT (the build's step);\n"
    "               without SONG.xm it carries the title alone and runs silent\n"
    "  --version    print the version\n"
    "  --help       show this text\n"
    "\n"
    "TITLE is one line of at most 255 bytes. Windows shows it in its ANSI code\n"
    "page: keep it to ASCII for the same title everywhere.\n"
    "\n"
    "Exit status: 0 all made, 1 the module was refused or something could not be\n"
    "made (what could be made is written, and what was not is said), 2 bad usage.\n";

#ifndef XM_LINUX_STUBS
// The Linux stubs' platform folder under the stubs folder, unless the build defines another.
#define XM_LINUX_STUBS "linux-x86_64"
#endif

using Bytes = std::vector<uint8_t>;

struct Options {
    bool ft2 = false;
    bool attach = false;
    std::string stubs;
    std::string song;
    std::string title;
    // For --attach this holds the output file's path instead of a folder.
    std::string out = "dist";
    std::string stub;  // --attach
};

// One file exe-music writes.
struct Made {
    std::string name;
    Bytes bytes;
    // Also decides whether writeFile marks the file executable and which row the size table
    // prints.
    bool program;        // executable, with the packed module inside
    // Printed under the program's row in the report; empty for the page.
    std::string shares;  // where a program's bytes go
};

// Reads a whole regular file, sized by fstat; a short read fails, and bytes may be left resized.
bool readFile(const std::string& path, Bytes* bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    struct stat status;
    // Directories and devices are refused, with errno set to EISDIR so the caller's strerror gives
    // a reason.
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return false;
    }
    bytes->resize(static_cast<size_t>(status.st_size));
    const bool ok = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
    std::fclose(file);
    return ok;
}

bool exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// Written beside its place and renamed into it: a reader never sees half.
bool writeFile(const std::string& path, const Bytes& bytes, bool executable) {
    // An existing file at path is replaced only by the rename, after the write, the close and the
    // chmod all succeed.
    const std::string part = path + ".part";
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fclose(file) == 0 && ok;
    if (ok && executable) ok = chmod(part.c_str(), 0755) == 0;
    if (ok) ok = std::rename(part.c_str(), path.c_str()) == 0;
    // Any failure leaves no .part file behind.
    if (!ok) std::remove(part.c_str());
    return ok;
}

// Calls mkdir on each prefix that ends before a '/' and on the whole path, taking EEXIST as
// success; for "dist/a" that is "dist", then "dist/a".
bool makeFolders(const std::string& path) {
    // Starting at 1 keeps an absolute path's leading '/' from being tried as an empty name.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat status;
    // EEXIST is also returned for an existing plain file, so the final check demands a directory.
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// "songs/a.xm" gives "a.xm"; a path without '/' is returned whole.
std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The stubs' folder: given, beside this program (its build folder), or where
// it is installed.
std::string findStubs(const std::string& given) {
    if (!given.empty()) return given;
    char self[4096];
    // readlink does not terminate its result, hence the room kept for the '\0' written below.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    // Without the program's own path, a relative "stubs" in the working folder is tried.
    if (length <= 0) return "stubs";
    self[length] = '\0';
    std::string here(self);
    here = here.substr(0, here.find_last_of('/'));
    // For a program at /usr/bin/exe-music this is /usr/bin/stubs, else
    // /usr/bin/../share/xmplayer/stubs, which is not checked.
    if (exists(here + "/stubs")) return here + "/stubs";
    return here + "/../share/xmplayer/stubs";
}

// The module, checked as the programs will load it; false with what to say.
bool checkModule(const std::string& path, Bytes* bytes, std::string* problem) {
    if (!readFile(path, bytes)) {
        *problem = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    // Starts empty so a loader that gives no reason falls back to "not an XM module".
    char why[160] = "";
    xmplayer_module* module = xmplayer_load(bytes->data(), bytes->size(), why, sizeof why);
    if (!module) {
        *problem = "refused: " + path + " is not a module the player can load: " + (*why ? why : "not an XM module");
        return false;
    }
    xmplayer_info info;
    xmplayer_module_info(module, &info);
    // A module that loads but has no sample data is refused too, with the shared report's text.
    if (!info.has_sample_data) {
        xmplayer_module_free(module);
        *problem = "refused: " + path + " is not a module the player can load: " + tools::kNoSampleData;
        return false;
    }
    for (const std::string& line : tools::loadWarnings(module))
        std::fprintf(stderr, "exe-music: warning: %s %s\n", path.c_str(), line.c_str());
    // The loaded module is only a check; the raw bytes in *bytes are what gets packed.
    xmplayer_module_free(module);
    return true;
}

// Returns status 2; with a null why only the usage is printed.
int usageError(const char* why) {
    if (why) std::fprintf(stderr, "exe-music: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

// Parses the command line; 0 to go on, else the exit status.
int parse(int argc, char** argv, Options* options) {
    // Options may appear anywhere; the remaining words are sorted into places after the loop.
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            // -1 means stop with status 0, which main turns into the exit status.
            return -1;
        }
        if (arg == "--version") {
            std::printf("exe-music %s\n", xmplayer_version());
            return -1;
        }
        if (arg == "--ft2") {
            options->ft2 = true;
        } else if (arg == "--attach") {
            options->attach = true;
        } else if (arg == "--stubs") {
            if (++i == argc) return usageError("--stubs needs a folder");
            options->stubs = argv[i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError(("unknown option " + arg).c_str());
        } else {
            rest.push_back(arg);
        }
    }
    if (options->attach) {
        // --attach takes STUB OUTPUT TITLE and an optional SONG.xm; any other count prints the
        // usage.
        if (rest.size() < 3 || rest.size() > 4) return usageError(nullptr);
        options->stub = rest[0];
        options->out = rest[1];
        options->title = rest[2];
        if (rest.size() == 4) options->song = rest[3];
    } else {
        if (rest.size() < 2 || rest.size() > 3) return usageError(nullptr);
        options->song = rest[0];
        options->title = rest[1];
        if (rest.size() == 3) options->out = rest[2];
    }
    // The title is checked in both modes before anything is read.
    const std::string problem = exe_music::titleProblem(options->title);
    if (!problem.empty()) return usageError(problem.c_str());
    return 0;
}

// Makes one Linux program; the module is checked before the stub is read, so a refused module is
// reported even when the stub is missing.
int attach(const Options& options) {
    Bytes module, stub;
    std::string problem;
    if (!options.song.empty() && !checkModule(options.song, &module, &problem)) {
        std::fprintf(stderr, "exe-music: %s\n", problem.c_str());
        return 1;
    }
    if (!readFile(options.stub, &stub)) {
        std::fprintf(stderr, "exe-music: cannot read the stub '%s': %s\n", options.stub.c_str(), std::strerror(errno));
        return 1;
    }
    Bytes packed;
    // Without a song, module stays empty, nothing is packed and the program carries only the
    // title.
    if (!module.empty()) {
        packed = xm::pack::pack(module.data(), module.size());
        // An empty result from the packer is taken as out of memory.
        if (packed.empty()) {
            std::fputs("exe-music: the module could not be packed (out of memory)\n", stderr);
            return 1;
        }
    }
    const Bytes program = exe_music::linuxProgram(stub, options.title, packed, static_cast<uint32_t>(module.size()));
    if (!writeFile(options.out, program, true)) {
        std::fprintf(stderr, "exe-music: cannot write '%s': %s\n", options.out.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

// The limit is inclusive: 32768 bytes still fits 32 KB.
const char* fits(size_t bytes, size_t limit) { return bytes <= limit ? "yes" : "no"; }

}  // namespace

int main(int argc, char** argv) {
    // The time reported at the end runs from here, covering checking, packing, building and
    // writing.
    const auto started = std::chrono::steady_clock::now();
    Options options;
    if (const int status = parse(argc, argv, &options)) return status < 0 ? 0 : status;
    if (options.attach) return attach(options);

    Bytes module;
    std::string problem;
    if (!checkModule(options.song, &module, &problem)) {
        std::fprintf(stderr, "exe-music: %s\n", problem.c_str());
        return 1;
    }
    // Packed once; every product and its size report share these bytes.
    const Bytes packed = xm::pack::pack(module.data(), module.size());
    if (packed.empty()) {
        std::fputs("exe-music: the module could not be packed (out of memory)\n", stderr);
        return 1;
    }

    const std::string stubs = findStubs(options.stubs);
    // The stubs of each playback mode sit in their own folder, so --ft2 selects other stub files
    // rather than a setting.
    const std::string mode = options.ft2 ? "ft2" : "default";
    std::vector<Made> made;
    std::vector<std::string> notMade;
    struct Product {
        const char* name;
        const char* platform;
        const char* stub;
    };
    // The 32-bit Windows products use the same stub file names as the 64-bit ones and differ only
    // in platform folder.
    const Product products[] = {
        {"plain-player", XM_LINUX_STUBS, "plain-player"},
        {"scope-player", XM_LINUX_STUBS, "scope-player"},
        {"plain-player.exe", "windows-x86_64", "plain-player.exe"},
        {"scope-player.exe", "windows-x86_64", "scope-player.exe"},
        {"plain-player-32.exe", "windows-i686", "plain-player.exe"},
        {"scope-player-32.exe", "windows-i686", "scope-player.exe"},
    };
    for (const Product& product : products) {
        // For scope-player-32.exe in FastTracker 2 mode this is
        // STUBS/windows-i686/ft2/scope-player.exe.
        const std::string path = stubs + "/" + product.platform + "/" + mode + "/" + product.stub;
        const bool windows = std::strncmp(product.platform, "windows", 7) == 0;
        Bytes stub;
        // A missing stub skips only that product; it is listed as not made and the exit status
        // becomes 1.
        if (!readFile(path, &stub)) {
            notMade.push_back(std::string(product.name) + " (no stub " + path + ")");
            continue;
        }
        if (!windows) {
            // The trailer's 24 is a fixed figure in this text, not read from the program.
            const std::string shares = "stub " + std::to_string(stub.size()) + " + title " +
                                       std::to_string(options.title.size()) + " + packed module " +
                                       std::to_string(packed.size()) + " + trailer 24";
            made.push_back({product.name,
                            exe_music::linuxProgram(stub, options.title, packed, static_cast<uint32_t>(module.size())),
                            true, shares});
            continue;
        }
#if XM_EXE_MUSIC_WINDOWS
        Bytes program;
        std::string reason;
        exe_music::WindowsShares parts;
        // windowsProgram refuses stubs it cannot carry over and checks that its packed image
        // unpacks to the same bytes; its reason is shown in the not-made list.
        if (!exe_music::windowsProgram(stub, module, packed, options.title, &program, &reason, &parts)) {
            notMade.push_back(std::string(product.name) + " (" + reason + ")");
            continue;
        }
        const std::string shares =
            "headers " + std::to_string(parts.headers) + " + unpacker " + std::to_string(parts.unpacker) +
            " (decoder " + std::to_string(parts.decoder) + ") + tables " + std::to_string(parts.tables) +
            " + packed code " + std::to_string(parts.packedImage) + " + packed module " +
            std::to_string(parts.packedModule) + " + padding " + std::to_string(parts.padding);
        made.push_back({product.name, std::move(program), true, shares});
#else
        // In such a build every Windows product is listed as not made, so the exit status is 1
        // even when all stubs exist.
        notMade.push_back(std::string(product.name) + " (this exe-music was built without the Windows image writer)");
#endif
    }

    const std::string songName = baseName(options.song);
    // The song's name with its last extension replaced: "a.b.xm" gives "a.b.html", and a name
    // without '.' gets ".html" appended.
    const std::string pageName = songName.substr(0, songName.rfind('.')) + ".html";
    const std::string templatePath = stubs + "/web/page.html";
    Bytes pageTemplate;
    if (!readFile(templatePath, &pageTemplate)) {
        notMade.push_back(pageName + " (no page template " + templatePath + ")");
    } else {
        // fillPage returns an empty string when the template lacks one of its places, which is
        // reported below.
        const std::string page = exe_music::fillPage(std::string(pageTemplate.begin(), pageTemplate.end()),
                                                     options.title, module, options.ft2);
        if (page.empty())
            notMade.push_back(pageName + " (" + templatePath + " is not a page template)");
        else
            made.push_back({pageName, Bytes(page.begin(), page.end()), false, ""});
    }

    // The output folder is made only when something is to be written.
    if (!made.empty() && !makeFolders(options.out)) {
        std::fprintf(stderr, "exe-music: cannot make the folder '%s': %s\n", options.out.c_str(), std::strerror(errno));
        return 1;
    }
    for (const Made& file : made) {
        const std::string path = options.out + "/" + file.name;
        // The first write failure ends the run with status 1; files already written stay.
        if (!writeFile(path, file.bytes, file.program)) {
            std::fprintf(stderr, "exe-music: cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::printf("exe-music: \"%s\" playing %s (%zu bytes, packed %zu)%s, in %s:\n", options.title.c_str(),
                songName.c_str(), module.size(), packed.size(), options.ft2 ? " in FastTracker 2 mode" : "",
                options.out.c_str());
    std::printf("  %-28s %9s  %-28s  %-6s %s\n", "file", "bytes", "beyond the packed module", "32 KB", "64 KB");
    for (const Made& file : made) {
        const size_t bytes = file.bytes.size();
        if (file.program) {
            // The player's share is the program's size less the packed module, as every program
            // carries all of it.
            std::printf("  %-28s %9zu  player %-21zu  %-6s %s\n", file.name.c_str(), bytes, bytes - packed.size(),
                        fits(bytes, 32768), fits(bytes, 65536));
            std::printf("    = %s\n", file.shares.c_str());
        } else  // the page carries the module as it is, in base64
            std::printf("  %-28s %9zu  page %-23zu  %-6s %s\n", file.name.c_str(), bytes,
                        bytes - exe_music::base64(module).size(), fits(bytes, 32768), fits(bytes, 65536));
    }
    for (const std::string& missing : notMade) std::printf("exe-music: not made: %s\n", missing.c_str());
    std::printf("exe-music: %zu files made in %.2f s; nothing is refused for its size\n", made.size(), seconds);
    // Status 1 whenever anything was not made, even though what could be made is written.
    return notMade.empty() ? 0 : 1;
}
