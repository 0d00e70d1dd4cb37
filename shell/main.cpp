// The main routine of both programs; scope-player is built with
// PLAYER_DRAWS_EFFECT and draws the point effect before every swap.
#include <cstdio>

#include "platform/clock.h"
#include "shell/frame_pacing.h"
#include "shell/scene.h"
#include "shell/window_state.h"
#if PLAYER_DRAWS_EFFECT
#include "effect/effect.h"
#endif

namespace {

int64_t now() { return static_cast<int64_t>(platform::monotonicMicroseconds()); }

}  // namespace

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

    xm::FramePacer pacer;
    xm::startPacing(&pacer, platform::refreshRate(state.window), now());
    bool done = false;
    while (!done) {
        xm::beginPass(&pacer, now());
        done = platform::pumpMessages();
#if PLAYER_DRAWS_EFFECT
        done = (xm::renderFrame() != 0) || done;  // the pass that sees the quit still draws
#endif
        platform::swapBuffers(state.window);
        const int64_t pause = xm::endPass(&pacer, now());
        if (!done && pause > 0)
            platform::sleepMicroseconds(static_cast<uint32_t>(pause));
    }

    xm::destroyWindowAndContext(&state);
    platform::exitProcess();
}
