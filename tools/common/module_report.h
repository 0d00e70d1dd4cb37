// What the tools say about a module they have loaded, from the engine's load
// report, so that every tool words it alike; and whether an output path names
// the module file itself.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "xmplayer/xmplayer.h"

namespace tools {

// A module in which no sample has a single frame can never make a sound: the
// tools refuse it with this reason (exit status 1).
constexpr const char* kNoSampleData = "it holds no sample data";

// The warnings about a module that loaded, one line each and without the
// tool's name: a file that ends before the data its headers announce, and a
// format version the parser does not know.
inline std::vector<std::string> loadWarnings(const xm::LoadReport& report) {
    std::vector<std::string> lines;
    char line[160];
    if (report.missingBytes > 0) {
        std::snprintf(line, sizeof line, "ends %s%llu byte%s early: the missing data plays as silence",
                      report.missingAtLeast ? "at least " : "",
                      static_cast<unsigned long long>(report.missingBytes),
                      report.missingBytes == 1 && !report.missingAtLeast ? "" : "s");
        lines.push_back(line);
    }
    const int32_t v = report.formatVersion;
    if (v != 0x0102 && v != 0x0103 && v != 0x0104) {
        std::snprintf(line, sizeof line, "has the unknown XM format version %d.%02x: read as 1.04",
                      int(v >> 8 & 0xff), unsigned(v & 0xff));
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

}  // namespace tools
