// The main routine of both programs; scope-player is built with
// PLAYER_DRAWS_EFFECT and draws the point effect before every swap.
#include <cstdio>

#include "shell/scene.h"
#include "shell/window_state.h"
#if PLAYER_DRAWS_EFFECT
#include "effect/effect.h"
#endif

int main() {
    xm::WindowState state{};
    if (!xm::createWindowAndContext(&state)) {
        xm::destroyWindowAndContext(&state);
        // Also on standard error: without a display the box cannot be seen.
        std::fputs("window not init\n", stderr);
        platform::showWarningBox("window not init");
        platform::exitProcess();
    }
    xm::initScene(xm::screenWidth, xm::screenHeight);

    bool done = false;
    while (!done) {
        done = platform::pumpMessages();
#if PLAYER_DRAWS_EFFECT
        done = (xm::renderFrame() != 0) || done;  // the pass that sees the quit still draws
#endif
        platform::swapBuffers(state.window);
    }

    xm::destroyWindowAndContext(&state);
    platform::exitProcess();
}
