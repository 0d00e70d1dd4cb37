// Resource lookup over what exe-music attached to the program's own file
// (platform/sdl/attachment.h): "XMFILE" of type "XM" is the module, unpacked
// in memory at the first lookup, and "TITLE" of type "TEXT" the window title.
//
// The program finds its file through /proc/self/exe, the kernel's link to the
// file it runs from: unlike argv[0] it does not depend on how the program was
// started (a relative path, the search path, a symbolic link, another name),
// and it still reaches the file after it has been renamed or deleted. Where
// /proc is not mounted, the path the program was started with
// (AT_EXECFN) stands in.
#include <SDL.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/resource.h"
#include "platform/sdl/attachment.h"

namespace platform {

namespace {

struct Attached {
    bool read;
    char* title;  // NUL-terminated
    int32_t titleSize;
    uint8_t* module;
    int32_t moduleSize;
};
Attached attached;

// A program whose module and title cannot be had does not start: it says why
// on standard error and in a message box (where a display shows one) and
// ends with exit code 1, before any window or sound.
[[noreturn]] void refuse(const char* why, const char* detail = nullptr) {
    std::fputs("module not init: ", stderr);
    std::fputs(why, stderr);
    if (detail) {
        std::fputs(": ", stderr);
        std::fputs(detail, stderr);
    }
    std::fputs("\n", stderr);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "", "module not init", nullptr);
    std::_Exit(1);
}

int openOwnFile() {
    int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
        if (started) file = open(started, O_RDONLY | O_CLOEXEC);
    }
    return file;
}

bool readAt(int file, uint8_t* into, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t got = pread(file, into, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

void readAttachment() {
    namespace a = attachment;
    const int file = openOwnFile();
    if (file < 0) refuse("cannot open the program's own file", std::strerror(errno));
    struct stat status;
    uint8_t trailer[a::kTrailerSize];
    a::Layout layout;
    if (fstat(file, &status) != 0)
        refuse("cannot read the program's own file", std::strerror(errno));
    const uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    if (fileSize >= a::kTrailerSize && !readAt(file, trailer, sizeof trailer, fileSize - a::kTrailerSize))
        refuse("cannot read the program's own file", std::strerror(errno));
    if (fileSize < a::kTrailerSize || !a::readTrailer(trailer, fileSize, &layout))
        refuse("the program file carries no module and title (cut short, or a stub exe-music has not made a program of)");

    const size_t payloadSize = size_t(layout.titleSize) + layout.packedSize;
    auto* payload = static_cast<uint8_t*>(std::malloc(payloadSize));
    attached.title = static_cast<char*>(std::calloc(1, layout.titleSize + 1));
    if (layout.moduleSize > 0) attached.module = static_cast<uint8_t*>(std::malloc(layout.moduleSize));
    if (!payload || !attached.title || (layout.moduleSize > 0 && !attached.module))
        refuse("no memory for the module");
    if (!readAt(file, payload, payloadSize, layout.payloadStart))
        refuse("cannot read the program's own file", std::strerror(errno));
    close(file);
    if (const char* why = a::unpackPayload(payload, trailer, layout, attached.title, attached.module))
        refuse(why);
    attached.titleSize = static_cast<int32_t>(layout.titleSize);
    attached.moduleSize = static_cast<int32_t>(layout.moduleSize);
    std::free(payload);
}

}  // namespace

bool findEmbeddedResource(const char* name, const char* type, const uint8_t** data,
                          int32_t* size) {
    if (!name || !type)
        return false;
    if (!attached.read) {
        readAttachment();
        attached.read = true;
    }
    if (std::strcmp(name, "XMFILE") == 0 && std::strcmp(type, "XM") == 0 && attached.module) {
        *data = attached.module;
        *size = attached.moduleSize;
        return true;
    }
    if (std::strcmp(name, "TITLE") == 0 && std::strcmp(type, "TEXT") == 0) {
        *data = reinterpret_cast<const uint8_t*>(attached.title);
        *size = attached.titleSize;
        return true;
    }
    return false;
}

}  // namespace platform
