/*
 * Turns xm-play's arguments into the ordered list of files to play, and shuffles that list on
 * request. listFiles hands each argument to addEntry, which either appends it or expands it
 * through addDirectory or addPlaylist, and those call back into addEntry or addDirectory for
 * nested entries. One Lister carries the outputs and the stacks of open playlists and directories
 * through the whole recursion. Paths are compared in canonical form, so each loop check sees
 * through symbolic links.
 */
#include "playlist.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace play {

namespace {

namespace fs = std::filesystem;

// The open stacks hold only the current chain of ancestors, pushed before descending and popped
// after, while directoriesListed keeps every directory for the whole run.
struct Lister {
    bool recursive;
    std::vector<std::string>* files;
    std::vector<std::string>* problems;
    std::vector<fs::path> playlistsOpen;     // being read, outermost first
    std::vector<fs::path> directoriesOpen;   // being listed, outermost first
    std::vector<fs::path> directoriesListed;
};

// Compares without regard to case, so "Song.XM" ends with ".xm"; a name shorter than the suffix
// fails before any compare.
bool endsWith(const std::string& name, const char* suffix) {
    const std::string end = suffix;
    if (name.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), name.end() - std::ptrdiff_t(end.size()), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool isPlaylist(const std::string& name) { return endsWith(name, ".m3u") || endsWith(name, ".m3u8"); }

bool contains(const std::vector<fs::path>& paths, const fs::path& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

std::string reason(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory ? "no such file" : error.message();
}

void addEntry(Lister& lister, const std::string& entry);

void addDirectory(Lister& lister, const std::string& directory) {
    std::error_code error;
    // canonical also fails on a missing directory, which is reported rather than listed.
    const fs::path identity = fs::canonical(directory, error);
    if (error) {
        lister.problems->push_back("cannot read directory '" + directory + "': " + reason(error));
        return;
    }
    if (contains(lister.directoriesOpen, identity)) {
        lister.problems->push_back("'" + directory + "' leads back to a directory being listed: skipped");
        return;
    }
    // The loop check must come first: a directory being listed is also in directoriesListed, so
    // checking that first would skip a loop without reporting it.
    if (contains(lister.directoriesListed, identity)) return;  // reached twice through links: listed once
    lister.directoriesListed.push_back(identity);

    struct Entry {
        std::string name;
        bool directory;
    };
    std::vector<Entry> entries;
    // A failing increment ends the loop, and the directory is then dropped whole, even the entries
    // already read.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        std::error_code typeError;
        // typeError is not checked: an entry whose type cannot be read counts as a file.
        const bool isDirectory = it->is_directory(typeError);  // through symbolic links
        entries.push_back({it->path().filename().string(), isDirectory});
    }
    if (error) {
        lister.problems->push_back("cannot read directory '" + directory + "': " + reason(error));
        return;
    }
    // Plain byte order, so "B.xm" sorts before "a.xm".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    lister.directoriesOpen.push_back(identity);
    for (const Entry& entry : entries) {
        const std::string path = (fs::path(directory) / entry.name).string();
        if (entry.directory) {
            if (lister.recursive) addDirectory(lister, path);
        } else if (endsWith(entry.name, ".xm")) {
            lister.files->push_back(path);
        }
    }
    lister.directoriesOpen.pop_back();
}

// One line of a playlist as a path: without the byte order mark, the line
// end and surrounding blanks. Empty for a comment or a blank line.
std::string playlistEntry(std::string line, bool first) {
    // rfind at position 0 tests only the prefix; the mark is stripped from the first line alone.
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    size_t start = 0;
    while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) start++;
    line.erase(0, start);
    if (line.empty() || line[0] == '#') return "";
#ifndef _WIN32
    std::replace(line.begin(), line.end(), '\\', '/');  // a playlist written on Windows
#endif
    return line;
}

void addPlaylist(Lister& lister, const std::string& playlist) {
    std::error_code error;
    const fs::path identity = fs::canonical(playlist, error);
    std::ifstream in;
    // Binary mode keeps a Windows "\r" in each line, where the trailing-blank trim below removes
    // it.
    if (!error) in.open(playlist, std::ios::binary);
    if (error || !in) {
        lister.problems->push_back("cannot read playlist '" + playlist + "': " +
                                   (error ? reason(error) : std::string("it cannot be opened")));
        return;
    }
    // Checked only after opening, so an unreadable playlist is reported as unreadable, not as a
    // loop.
    if (contains(lister.playlistsOpen, identity)) {
        lister.problems->push_back("playlist '" + playlist + "' includes itself: skipped");
        return;
    }
    lister.playlistsOpen.push_back(identity);
    // For a bare name such as "list.m3u" the base is empty and entries stay as written; for
    // "music/list.m3u" an entry "a.xm" becomes "music/a.xm".
    const fs::path base = fs::path(playlist).parent_path();
    std::string line;
    for (bool first = true; std::getline(in, line); first = false) {
        const std::string entry = playlistEntry(line, first);
        if (entry.empty()) continue;
        const fs::path path(entry);
        addEntry(lister, path.is_absolute() || base.empty() ? entry : (base / path).string());
    }
    lister.playlistsOpen.pop_back();
}

void addEntry(Lister& lister, const std::string& entry) {
    std::error_code error;
    // A missing name gives false here, so it falls through to the playlist test or is kept as a
    // file.
    if (fs::is_directory(entry, error)) {
        addDirectory(lister, entry);
    } else if (isPlaylist(entry)) {
        addPlaylist(lister, entry);
    } else {
        // Unlike directory contents, named files are not filtered by extension.
        lister.files->push_back(entry);
    }
}

}  // namespace

std::vector<std::string> listFiles(const std::vector<std::string>& arguments, bool recursive,
                                   std::vector<std::string>* problems) {
    std::vector<std::string> files;
    // problems is written through without a check, so it must point to a vector.
    Lister lister{recursive, &files, problems, {}, {}, {}};
    for (const std::string& argument : arguments) addEntry(lister, argument);
    return files;
}

void shuffleFiles(std::vector<std::string>& files, uint64_t seed) {
    // The seeded generator gives the same order for the same seed and list with the same standard
    // library.
    std::mt19937_64 random(seed);
    std::shuffle(files.begin(), files.end(), random);
}

}  // namespace play
