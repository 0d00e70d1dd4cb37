#include "shell/window_state.h"

namespace xm {

bool createWindowAndContext(WindowState* state) {
    if (!platform::openDisplay(windowTitle, windowProc))
        return false;
    state->displayOpen = true;
    platform::hideCursor();  // not shown again while the program runs
    state->window = platform::createWindow(windowTitle, screenWidth, screenHeight,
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
    platform::closeDisplay(windowTitle);
    *state = {};
}

bool windowProc(const platform::WindowMessage& message) {
    switch (message.kind) {
        case platform::MessageKind::systemCommand:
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
