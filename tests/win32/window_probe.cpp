// Looks at a running player from the outside, as another Windows program:
// its window's class, title, styles, client size and position, and the
// resources the running program finds with the resource lookup. Prints what
// it finds; exits 1 when anything is wrong. With --close it then clicks the
// close box (the system command SC_CLOSE, as the title bar sends it). The
// title (and class name) is the programs' default unless given.
//   window_probe <player.exe> <module file> [--title TITLE] [--close]
// The resources are read from the program's memory, as FindResourceA reads
// them in the program: a packed program has them only once it has unpacked
// itself (tools/exe-music/windows_image.h).
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char* windowTitle = "32-exe music: Veltrane by Osmirk";

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

std::vector<char> readFile(const char* path) {
    std::vector<char> bytes;
    if (FILE* file = std::fopen(path, "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
        std::fclose(file);
    }
    return bytes;
}

// The running program's memory, from its image base on.
struct Image {
    HANDLE process;
    uintptr_t base;
};

bool readImage(const Image& image, uint32_t rva, void* out, size_t size) {
    SIZE_T done = 0;
    return ReadProcessMemory(image.process, reinterpret_cast<const void*>(image.base + rva), out, size, &done) &&
           done == size;
}

// The entry named `name` of the resource directory at `directory` (offsets
// from the tree's start), as the resource lookup finds it: its offset with
// the high bit, or 0.
uint32_t findEntry(const Image& image, uint32_t tree, uint32_t directory, const char* name) {
    IMAGE_RESOURCE_DIRECTORY header;
    if (!readImage(image, tree + directory, &header, sizeof header)) return 0;
    for (uint32_t i = 0; i < header.NumberOfNamedEntries; ++i) {
        IMAGE_RESOURCE_DIRECTORY_ENTRY entry;
        if (!readImage(image, tree + directory + sizeof header + i * sizeof entry, &entry, sizeof entry)) return 0;
        uint16_t length = 0;
        wchar_t text[64];
        const uint32_t at = tree + (entry.Name & 0x7FFFFFFF);
        if (!readImage(image, at, &length, 2) || length > 63 || !readImage(image, at + 2, text, 2 * length)) return 0;
        bool same = length == std::strlen(name);
        for (uint16_t k = 0; same && k < length; ++k) same = text[k] == static_cast<wchar_t>(name[k]);
        if (same) return entry.OffsetToData;
    }
    return 0;
}

// The bytes of resource `name` of type `type` in the running program: the
// first language of the entry, as FindResourceA falls back to.
bool findResource(const Image& image, const char* type, const char* name, std::vector<char>* bytes) {
    uint8_t headers[0x200];
    if (!readImage(image, 0, headers, sizeof headers)) return false;
    const uint32_t pe = *reinterpret_cast<const uint32_t*>(headers + 0x3C);
    if (pe > sizeof headers - 0x100) return false;
    const bool wide = *reinterpret_cast<const uint16_t*>(headers + pe + 24) == 0x20B;
    const uint32_t tree = *reinterpret_cast<const uint32_t*>(headers + pe + 24 + (wide ? 112 : 96) + 8 * 2);
    if (!tree) return false;
    uint32_t entry = findEntry(image, tree, 0, type);
    if (!(entry & 0x80000000)) return false;
    entry = findEntry(image, tree, entry & 0x7FFFFFFF, name);
    if (!(entry & 0x80000000)) return false;
    IMAGE_RESOURCE_DIRECTORY_ENTRY language;
    IMAGE_RESOURCE_DATA_ENTRY data;
    if (!readImage(image, tree + (entry & 0x7FFFFFFF) + sizeof(IMAGE_RESOURCE_DIRECTORY), &language, sizeof language) ||
        (language.OffsetToData & 0x80000000) ||
        !readImage(image, tree + language.OffsetToData, &data, sizeof data))
        return false;
    bytes->resize(data.Size);
    return readImage(image, data.OffsetToData, bytes->data(), data.Size);
}

// The running program's resource XMFILE of type XM holds exactly the
// module's bytes, and TITLE of type TEXT the title, where it carries one.
void probeResources(HWND window, const char* program, const char* modulePath) {
    std::vector<char> module = readFile(modulePath);
    check(!module.empty(), "module file readable");
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    Image image{OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id), 0};
    HMODULE first = nullptr;
    DWORD needed = 0;
    check(image.process && EnumProcessModules(image.process, &first, sizeof first, &needed) && first,
          "the program's image found in its process");
    if (!image.process || !first) return;
    image.base = reinterpret_cast<uintptr_t>(first);
    // The window is the program's that was started, not another's.
    char path[MAX_PATH] = {};
    GetModuleFileNameExA(image.process, first, path, sizeof path);
    const char* name = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
    const char* expected = std::strrchr(program, '/') ? std::strrchr(program, '/') + 1 : program;
    std::printf("      process image %s\n", name);
    check(lstrcmpiA(name, expected) == 0, "the window is the program's");
    std::vector<char> bytes;
    const bool found = findResource(image, "XM", "XMFILE", &bytes);
    check(found, "resource XMFILE of type XM present");
    if (found) {
        std::printf("      resource %zu bytes, module file %zu bytes\n", bytes.size(), module.size());
        check(bytes == module, "resource bytes are the module's");
    }
    if (findResource(image, "TEXT", "TITLE", &bytes)) {
        bytes.push_back('\0');
        std::printf("      resource TITLE \"%s\"\n", bytes.data());
        check(std::strcmp(bytes.data(), windowTitle) == 0, "resource TITLE is the title");
    }
    CloseHandle(image.process);
}

void probeWindow(HWND window) {
    char text[128] = {};
    GetWindowTextA(window, text, sizeof text);
    std::printf("      title \"%s\"\n", text);
    check(std::strcmp(text, windowTitle) == 0, "title");
    GetClassNameA(window, text, sizeof text);
    check(std::strcmp(text, windowTitle) == 0, "class name");

    const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
    std::printf("      style 0x%08lX, extended style 0x%05lX\n", style, exStyle);
    check(style == 0x16C80000, "style: visible, caption, close box, not sizable");
    check((exStyle & 0x40100) == 0x40100, "extended style: app window, window edge");

    RECT client = {};
    GetClientRect(window, &client);
    std::printf("      client %ld x %ld\n", client.right - client.left, client.bottom - client.top);
    check(client.right - client.left == 320 && client.bottom - client.top == 200,
          "client area 320 x 200");

    // Centred as the frame for this style demands.
    RECT frame = {0, 0, 320, 200};
    AdjustWindowRect(&frame, 0x16C80000, FALSE);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int x = (screenWidth + frame.left - frame.right) >> 1;
    const int y = (screenHeight + frame.top - frame.bottom) >> 1;
    RECT outer = {};
    GetWindowRect(window, &outer);
    std::printf("      screen %d x %d, window at (%ld, %ld) size %ld x %ld, expected (%d, %d) size %ld x %ld\n",
                screenWidth, screenHeight, outer.left, outer.top, outer.right - outer.left,
                outer.bottom - outer.top, x, y, frame.right - frame.left, frame.bottom - frame.top);
    check(outer.left == x && outer.top == y && outer.right - outer.left == frame.right - frame.left &&
              outer.bottom - outer.top == frame.bottom - frame.top,
          "window centred on the primary screen");
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    const int centreX = origin.x + 160, centreY = origin.y + 100;
    std::printf("      client centre (%d, %d), screen centre (%d, %d)\n", centreX, centreY,
                screenWidth / 2, screenHeight / 2);
    check(centreX - screenWidth / 2 <= 1 && screenWidth / 2 - centreX <= 1,
          "client area centred horizontally");
    check(GetForegroundWindow() == window, "window is in the foreground");
}

}  // namespace

int main(int argc, char** argv) {
    bool close = false;
    bool usage = argc < 3;
    for (int i = 3; i < argc && !usage; ++i) {
        if (std::strcmp(argv[i], "--close") == 0)
            close = true;
        else if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc)
            windowTitle = argv[++i];
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: window_probe <player.exe> <module file> [--title TITLE] [--close]\n");
        return 2;
    }
    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; ++i) {
        window = FindWindowA(windowTitle, nullptr);
        if (!window) Sleep(100);
    }
    check(window != nullptr, "window of the class found");
    if (window) {
        probeResources(window, argv[1], argv[2]);
        probeWindow(window);
    }
    if (window && close) PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    std::printf("%s\n", failures ? "window probe: FAILED" : "window probe: passed");
    return failures ? 1 : 0;
}
