// Looks at a running player from the outside, as another Windows program:
// its embedded module, and its window's class, title, styles, client size and
// position. Prints what it finds; exits 1 when anything is wrong. With --close
// it then clicks the close box (the system command SC_CLOSE, as the title bar
// sends it). The title (and class name) is the programs' default unless given.
//   window_probe <player.exe> <module file> [--title TITLE] [--close]
#include <windows.h>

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

// The program's resource XMFILE of type XM holds exactly the module's bytes.
void probeResource(const char* program, const char* modulePath) {
    std::vector<char> module = readFile(modulePath);
    check(!module.empty(), "module file readable");
    HMODULE image = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    check(image != nullptr, "program image loadable as data");
    if (!image) return;
    HRSRC info = FindResourceA(image, "XMFILE", "XM");
    check(info != nullptr, "resource XMFILE of type XM present");
    if (info) {
        DWORD size = SizeofResource(image, info);
        const void* data = LockResource(LoadResource(image, info));
        std::printf("      resource %lu bytes, module file %zu bytes\n", size, module.size());
        check(data && size == module.size() && std::memcmp(data, module.data(), size) == 0,
              "resource bytes are the module's");
    }
    FreeLibrary(image);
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
    probeResource(argv[1], argv[2]);

    HWND window = nullptr;
    for (int i = 0; i < 300 && !window; ++i) {
        window = FindWindowA(windowTitle, nullptr);
        if (!window) Sleep(100);
    }
    check(window != nullptr, "window of the class found");
    if (window) probeWindow(window);
    if (window && close) PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    std::printf("%s\n", failures ? "window probe: FAILED" : "window probe: passed");
    return failures ? 1 : 0;
}
