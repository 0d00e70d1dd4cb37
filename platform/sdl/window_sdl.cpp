// The window and GL context over SDL2 video (X11 or Wayland).
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/window.h"

namespace platform {

namespace {

WindowProcedure windowProcedure = nullptr;

SDL_Window* sdlWindow(NativeWindow* window) { return reinterpret_cast<SDL_Window*>(window); }

// SDL falls back to an offscreen or dummy driver, or to a bare console, when no
// display server answers; none of them is a window a person sees. Such a driver
// counts only when it was asked for by name.
bool isDisplayDriver(const char* driver) {
    if (!driver)
        return false;
    if (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0)
        return true;
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return requested && *requested;
}

WindowMessage translate(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
            return {MessageKind::keyDown, event.key.keysym.sym == SDLK_ESCAPE
                                              ? keyEscape
                                              : static_cast<int32_t>(event.key.keysym.sym)};
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                return {MessageKind::close, 0};
            return {MessageKind::other, 0};
        default:
            return {MessageKind::other, 0};
    }
}

}  // namespace

bool openDisplay(const char* className, WindowProcedure procedure) {
    // X11 reads its WM_CLASS from here; Wayland's app id comes from the hint.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", className, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, className);
    // The close box is a message for the window procedure, not a quit by itself.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    if (!isDisplayDriver(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_DisableScreenSaver();
    windowProcedure = procedure;
    return true;
}

void closeDisplay(const char*) {
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    windowProcedure = nullptr;
}

void hideCursor() { SDL_ShowCursor(SDL_DISABLE); }

NativeWindow* createWindow(const char* title, int32_t width, int32_t height,
                           const PixelFormatRequest& format) {
    int channelBits = format.colourBits >= 24 ? 8 : format.colourBits / 3;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // SDL picks the visual when it creates the window, and a depth it cannot
    // match fails the window: step down to the nearest depth the display has.
    for (int depth : {32, 24, 16}) {
        if (depth > format.depthBits)
            continue;
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
        SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                              width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (window)
            return reinterpret_cast<NativeWindow*>(window);
    }
    return nullptr;
}

void destroyWindow(NativeWindow* window) {
    if (window)
        SDL_DestroyWindow(sdlWindow(window));
}

NativeGlContext* createGlContext(NativeWindow* window) {
    SDL_GLContext context = SDL_GL_CreateContext(sdlWindow(window));
    if (!context)
        return nullptr;
    if (SDL_GL_MakeCurrent(sdlWindow(window), context) != 0) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    // Wait for vertical sync where the driver offers it; where the swap does not
    // wait after all, the main loop paces itself.
    SDL_GL_SetSwapInterval(1);
    return reinterpret_cast<NativeGlContext*>(context);
}

void destroyGlContext(NativeGlContext* context) {
    if (!context)
        return;
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(reinterpret_cast<SDL_GLContext>(context));
}

void focusWindow(NativeWindow* window) {
    SDL_RaiseWindow(sdlWindow(window));
    // Without a window manager nobody else gives the keyboard to the window.
    SDL_SetWindowInputFocus(sdlWindow(window));
}

bool pumpMessages() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            return true;
        if (windowProcedure)
            windowProcedure(translate(event));  // SDL's default handling is to do nothing
    }
    return false;
}

void postQuit() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void swapBuffers(NativeWindow* window) { SDL_GL_SwapWindow(sdlWindow(window)); }

int32_t refreshRate(NativeWindow* window) {
    const int display = SDL_GetWindowDisplayIndex(sdlWindow(window));
    SDL_DisplayMode mode{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0)
        return 0;
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

void showWarningBox(const char* text) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "", text, nullptr);
}

void exitProcess() { std::_Exit(0); }

}  // namespace platform
