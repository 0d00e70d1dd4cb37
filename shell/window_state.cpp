/*
 * Creates and tears down the program's window and GL context and answers the window's messages.
 * createWindowAndContext opens the display under the program's title, then makes the window, then
 * the context, recording each in WindowState as it succeeds so destroyWindowAndContext can release
 * whatever exists in the reverse order. programTitle supplies the same name to the opening and the
 * closing of the display.
 */
#include "shell/window_state.h"

#include <cstring>

#include "platform/resource.h"

namespace xm {

const char* programTitle() {
    // Zeroed as a static; copying at most 255 bytes keeps the last byte 0, so the title always
    // ends in a NUL. Once the first byte is set, later calls return it without looking the
    // resource up again.
    static char title[256];
    if (title[0])
        return title;
    const uint8_t* text = nullptr;
    int32_t size = 0;
    if (!platform::findEmbeddedResource("TITLE", "TEXT", &text, &size) || !text || size <= 0)
        return windowTitle;
    const size_t length = size < int32_t(sizeof title) ? size_t(size) : sizeof title - 1;
    std::memcpy(title, text, length);
    return title;
}

bool createWindowAndContext(WindowState* state) {
    if (!platform::openDisplay(programTitle(), windowProc))
        return false;
    state->displayOpen = true;
    platform::hideCursor();  // not shown again while the program runs
    state->window = platform::createWindow(programTitle(), screenWidth, screenHeight,
                                           {colourBits, depthBits});
    if (!state->window)
        return false;
    state->glContext = platform::createGlContext(state->window);
    if (!state->glContext)
        return false;
    platform::focusWindow(state->window);
    return true;
}

void destroyWindowAndContext(WindowState* state) {
    if (state->glContext)
        platform::destroyGlContext(state->glContext);
    if (state->window)
        platform::destroyWindow(state->window);
    platform::closeDisplay(programTitle());
    *state = {};
}

bool windowProc(const platform::WindowMessage& message) {
    switch (message.kind) {
        case platform::MessageKind::systemCommand:
            // True for these two commands keeps them from the default handling, so the screen
            // saver and the monitor power-down are refused while the program runs.
            return message.code == platform::commandScreenSave ||
                   message.code == platform::commandMonitorPower;
        case platform::MessageKind::close:
            platform::postQuit();
            return true;
        case platform::MessageKind::keyDown:
            if (message.code != platform::keyEscape)
                return false;
            platform::postQuit();
            return true;
        case platform::MessageKind::other:
            return false;
    }
    return false;
}

}  // namespace xm
