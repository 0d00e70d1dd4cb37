// The window and its OpenGL context over USER32, GDI32 and WGL: one window
// class with its own device context, a fixed-size captioned window centred on
// the primary screen, the message pump and the buffer swap.
#include "platform/window.h"

#include <windows.h>
#include <GL/gl.h>

#include <cstdlib>
#include <cstring>

namespace platform {

struct NativeWindow {
    HWND window;
    HDC deviceContext;
};

struct NativeGlContext {
    HGLRC context;
};

namespace {

constexpr DWORD windowExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;  // 0x40100
constexpr DWORD windowStyle =
    WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU;  // 0x16C80000
static_assert(windowExStyle == 0x40100 && windowStyle == 0x16C80000);

HINSTANCE instance = nullptr;
const char* registeredClass = nullptr;
WindowProcedure shellProcedure = nullptr;

// Hands the shell the messages it decides on; everything it declines gets the
// default handling.
LRESULT CALLBACK nativeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowMessage translated = {MessageKind::other, 0};
    switch (message) {
        case WM_SYSCOMMAND:
            // Compared as the whole value: the low four bits are not masked off.
            translated = {MessageKind::systemCommand, static_cast<int32_t>(wParam)};
            break;
        case WM_CLOSE: translated = {MessageKind::close, 0}; break;
        case WM_KEYDOWN: translated = {MessageKind::keyDown, static_cast<int32_t>(wParam)}; break;
        default: break;
    }
    if (translated.kind != MessageKind::other && shellProcedure && shellProcedure(translated))
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// True when the space-separated list names the extension exactly (not merely
// one whose name begins with it, such as WGL_EXT_swap_control_tear).
bool listsExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == ' ' || p[length] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

// wglGetProcAddress hands back a generic pointer; the detour through void (*)()
// converts it to the entry point's real type.
template <typename Function>
Function glEntryPoint(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

// Asks the driver to make SwapBuffers wait for vertical sync. Older drivers list
// the WGL extensions only among the GL ones.
void askForVerticalSync(HDC deviceContext) {
    using ExtensionsArb = const char*(WINAPI*)(HDC);
    using ExtensionsExt = const char*(WINAPI*)();
    using SwapInterval = BOOL(WINAPI*)(int);
    const char* wglExtensions = nullptr;
    if (auto arb = glEntryPoint<ExtensionsArb>("wglGetExtensionsStringARB"))
        wglExtensions = arb(deviceContext);
    else if (auto ext = glEntryPoint<ExtensionsExt>("wglGetExtensionsStringEXT"))
        wglExtensions = ext();
    const char* glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!listsExtension(wglExtensions, "WGL_EXT_swap_control") &&
        !listsExtension(glExtensions, "WGL_EXT_swap_control"))
        return;
    if (auto swapInterval = glEntryPoint<SwapInterval>("wglSwapIntervalEXT")) swapInterval(1);
}

}  // namespace

bool openDisplay(const char* className, WindowProcedure procedure) {
    instance = GetModuleHandleA(nullptr);
    shellProcedure = procedure;
    WNDCLASSA windowClass = {};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = nativeWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    if (!RegisterClassA(&windowClass)) return false;
    registeredClass = className;
    return true;
}

void closeDisplay(const char* className) {
    // Unregistered in any case, as the class may exist without a window.
    UnregisterClassA(className, instance);
    registeredClass = nullptr;
}

void hideCursor() { ShowCursor(FALSE); }

NativeWindow* createWindow(const char* title, int32_t width, int32_t height,
                           const PixelFormatRequest& format) {
    if (!registeredClass) return nullptr;
    RECT rect = {0, 0, width, height};
    AdjustWindowRect(&rect, windowStyle, FALSE);
    const int32_t outerWidth = rect.right - rect.left;
    const int32_t outerHeight = rect.bottom - rect.top;
    // Centred: the frame is part of the size, so left and top (negative) enter too.
    const int32_t x = (GetSystemMetrics(SM_CXSCREEN) + rect.left - rect.right) >> 1;
    const int32_t y = (GetSystemMetrics(SM_CYSCREEN) + rect.top - rect.bottom) >> 1;
    HWND window = CreateWindowExA(windowExStyle, registeredClass, title, windowStyle, x, y,
                                  outerWidth, outerHeight, nullptr, nullptr, instance, nullptr);
    if (!window) return nullptr;

    HDC deviceContext = GetDC(window);
    if (!deviceContext) {
        DestroyWindow(window);
        return nullptr;
    }
    PIXELFORMATDESCRIPTOR descriptor = {};
    static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
    descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;  // 0x25
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = static_cast<BYTE>(format.colourBits);
    descriptor.cDepthBits = static_cast<BYTE>(format.depthBits);
    descriptor.iLayerType = PFD_MAIN_PLANE;
    const int pixelFormat = ChoosePixelFormat(deviceContext, &descriptor);
    if (pixelFormat == 0 || !SetPixelFormat(deviceContext, pixelFormat, &descriptor)) {
        ReleaseDC(window, deviceContext);
        DestroyWindow(window);
        return nullptr;
    }
    auto* native = static_cast<NativeWindow*>(std::calloc(1, sizeof(NativeWindow)));
    if (!native) {
        ReleaseDC(window, deviceContext);
        DestroyWindow(window);
        return nullptr;
    }
    native->window = window;
    native->deviceContext = deviceContext;
    return native;
}

void destroyWindow(NativeWindow* window) {
    if (!window) return;
    ReleaseDC(window->window, window->deviceContext);
    DestroyWindow(window->window);
    std::free(window);
}

NativeGlContext* createGlContext(NativeWindow* window) {
    if (!window) return nullptr;
    HGLRC context = wglCreateContext(window->deviceContext);
    if (!context) return nullptr;
    if (!wglMakeCurrent(window->deviceContext, context)) {
        wglDeleteContext(context);
        return nullptr;
    }
    auto* native = static_cast<NativeGlContext*>(std::calloc(1, sizeof(NativeGlContext)));
    if (!native) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
        return nullptr;
    }
    native->context = context;
    // Where the swap does not wait after all, the main loop paces itself.
    askForVerticalSync(window->deviceContext);
    return native;
}

void destroyGlContext(NativeGlContext* context) {
    if (!context) return;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context->context);
    std::free(context);
}

void focusWindow(NativeWindow* window) {
    if (!window) return;
    SetForegroundWindow(window->window);
    SetFocus(window->window);
}

bool pumpMessages() {
    // Not translated: the shell reacts to key-down messages only.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return true;
        DispatchMessageA(&message);
    }
    return false;
}

void postQuit() { PostQuitMessage(0); }

void swapBuffers(NativeWindow* window) {
    if (window) SwapBuffers(window->deviceContext);
}

int32_t refreshRate(NativeWindow* window) {
    if (!window) return 0;
    // 0 and 1 stand for the hardware's default rate, which the driver does not name.
    const int rate = GetDeviceCaps(window->deviceContext, VREFRESH);
    return rate > 1 ? rate : 0;
}

void showWarningBox(const char* text) { MessageBoxA(nullptr, text, nullptr, MB_ICONWARNING); }

void exitProcess() { ExitProcess(0); }

}  // namespace platform
