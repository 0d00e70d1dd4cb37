// The program's window and GL context, and how the window answers its messages.
#pragma once
#include <cstdint>

#include "platform/window.h"

namespace xm {

// The build's title (the build option PLAYER_TITLE), for a program that
// carries none of its own.
extern const char* const windowTitle;
// The window's title and class name: the title the program carries (resource
// "TITLE" of type "TEXT", as exe-music attaches it), else windowTitle.
const char* programTitle();
constexpr int32_t screenWidth = 320;   // client area, and the effect's 2-D coordinates
constexpr int32_t screenHeight = 200;
constexpr int32_t colourBits = 32;
constexpr int32_t depthBits = 32;

// A local of the main routine, zero-filled before anything else happens.
struct WindowState {
    bool displayOpen;  // the class is registered with the display
    platform::NativeWindow* window;
    platform::NativeGlContext* glContext;
};

// Registers the class, creates the centred window and makes a GL context current
// on it. False at the first step that fails; what was made stays in state.
bool createWindowAndContext(WindowState* state);
// Releases whatever of context, window and class exists.
void destroyWindowAndContext(WindowState* state);

// Escape and the close box end the program; the screen saver and monitor
// power-down are refused; everything else gets the default handling.
bool windowProc(const platform::WindowMessage& message);

}  // namespace xm
