// One fixed-size window with an OpenGL context on it, and the few window
// services the shell needs: its message pump, buffer swap and a message box.
#pragma once
#include <cstdint>

namespace platform {

// Backend-defined handles; the shell only passes them back.
struct NativeWindow;
struct NativeGlContext;

// What the shell's window procedure is told about one window message.
enum class MessageKind : int32_t {
    other,          // anything the shell does not handle itself
    close,          // the close box (or the window manager's close request)
    keyDown,        // code: the key
    systemCommand,  // code: the command
};

struct WindowMessage {
    MessageKind kind;
    int32_t code;
};

constexpr int32_t keyEscape = 0x1B;
constexpr int32_t commandScreenSave = 0xF140;
constexpr int32_t commandMonitorPower = 0xF170;

// True: the procedure handled the message (answered 0). False: the platform
// applies its default handling.
using WindowProcedure = bool (*)(const WindowMessage& message);

// The GL pixel format asked for: RGBA, double-buffered.
struct PixelFormatRequest {
    int32_t colourBits;  // all colour channels together, no alpha
    int32_t depthBits;   // the backend takes the nearest it has below this
};

// Connects to the display and registers the window class under className with
// the window procedure. False when there is no display a person can see.
// Where the platform refuses the screen saver and monitor power-down outside the
// window procedure, this refuses them for the rest of the run.
bool openDisplay(const char* className, WindowProcedure procedure);
// Undoes openDisplay; harmless when it failed or never ran.
void closeDisplay(const char* className);

// Hidden over the program's windows for the rest of the run.
void hideCursor();

// A visible window with a title bar and close box, not resizable, with a client
// area of exactly width x height centred on the primary screen, ready for a GL
// context of the given format. Null on failure.
NativeWindow* createWindow(const char* title, int32_t width, int32_t height,
                           const PixelFormatRequest& format);
void destroyWindow(NativeWindow* window);

// A GL context on the window, made current on the calling thread. Null on failure.
NativeGlContext* createGlContext(NativeWindow* window);
// Makes no context current, then deletes the context.
void destroyGlContext(NativeGlContext* context);

// Brings the window to the front with the keyboard focus.
void focusWindow(NativeWindow* window);

// Takes every pending message and hands it to the window procedure. Returns true
// as soon as it takes the quit message (postQuit), leaving later ones queued.
bool pumpMessages();
// Queues the quit message that ends the program's loop.
void postQuit();

// Presents the back buffer; waits for vertical sync where the platform offers it
// (the context asks for a swap interval of 1), which not every driver honours.
void swapBuffers(NativeWindow* window);
// The refresh rate of the display the window is on, in Hz; 0 when the platform
// does not say.
int32_t refreshRate(NativeWindow* window);

// A modal box with the warning icon and no caption text; returns when dismissed
// or at once when it cannot be shown.
void showWarningBox(const char* text);

// Ends the process at once with exit code 0, without running static destructors:
// the mixer thread and the audio device may still be running under them.
[[noreturn]] void exitProcess();

}  // namespace platform
