// What the tools say about a module they have loaded, from the engine's load
// report, so that every tool words it alike; and whether an output path names
// the module file itself.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#include <sys/stat.h>

#include "xmplayer/xmplayer.h"

namespace tools {

// A module in which no sample has a single frame can never make a sound: the
// tools refuse it with this reason (exit status 1).
constexpr const char* kNoSampleData = "it holds no sample data";

// The warnings about a module that loaded, one line each and without the
// tool's name: a file that ends before the data its headers announce, and a
// format version the parser does not know.
inline std::vector<std::string> loadWarnings(const xmplayer_info& report) {
    std::vector<std::string> lines;
    char line[160];
    if (report.missing_bytes > 0) {
        std::snprintf(line, sizeof line, "ends %s%llu byte%s early: the missing data plays as silence",
                      report.missing_at_least ? "at least " : "",
                      static_cast<unsigned long long>(report.missing_bytes),
                      report.missing_bytes == 1 && !report.missing_at_least ? "" : "s");
        lines.push_back(line);
    }
    const int32_t v = report.format_version;
    if (v != 0x0102 && v != 0x0103 && v != 0x0104) {
        std::snprintf(line, sizeof line, "has the unknown XM format version %d.%02x: read as 1.04",
                      int(v >> 8 & 0xff), unsigned(v & 0xff));
        lines.push_back(line);
    }
    return lines;
}

// Those, and the instruments with more samples than FastTracker 2 keeps (the
// player plays every one the keymap names, as other players do).
inline std::vector<std::string> loadWarnings(const xmplayer_module* module) {
    xmplayer_info report;
    xmplayer_module_info(module, &report);
    std::vector<std::string> lines = loadWarnings(report);
    char line[160];
    for (int32_t i = 0; i < report.instruments; i++) {
        const int32_t samples = xmplayer_instrument_samples(module, i);
        if (samples <= 16) continue;
        std::snprintf(line, sizeof line, "instrument %d has %d samples; FastTracker 2 keeps 16", int(i + 1), int(samples));
        lines.push_back(line);
    }
    return lines;
}

// True when both paths name one existing file: the same path, another path
// to it, a hard link or a symbolic link.
inline bool sameFile(const char* a, const char* b) {
#ifdef _WIN32
    const auto identify = [](const char* path, BY_HANDLE_FILE_INFORMATION* info) {
        HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(file, info) != 0;
        CloseHandle(file);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION x, y;
    return identify(a, &x) && identify(b, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
#else
    struct stat x, y;
    return stat(a, &x) == 0 && stat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}

// Loads a module file for a tool: null with one line of why (the file's own
// problem, missing or a directory, before the parser's) in *problem.
inline xmplayer_module* loadModule(const char* path, std::string* problem) {
    std::FILE* probe = std::fopen(path, "rb");
    if (!probe) {
        const int error = errno;
        *problem = std::string("cannot read '") + path + "': " + (error == ENOENT ? "no such file" : std::strerror(error));
        return nullptr;
    }
    struct stat status;
    const bool directory = fstat(fileno(probe), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR;
    std::fclose(probe);
    if (directory) {
        *problem = std::string("cannot read '") + path + "': it is a directory";
        return nullptr;
    }
    char reason[160] = "";
    xmplayer_module* module = xmplayer_load_file(path, reason, sizeof reason);
    if (!module) {
        *problem = std::string("cannot load '") + path + "': " + (*reason ? reason : "not a readable XM module");
        return nullptr;
    }
    xmplayer_info info;
    xmplayer_module_info(module, &info);
    if (!info.has_sample_data) {
        xmplayer_module_free(module);
        *problem = std::string("cannot load '") + path + "': " + kNoSampleData;
        return nullptr;
    }
    return module;
}

}  // namespace tools
