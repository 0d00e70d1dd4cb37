// Point positions and the effect clock, in the precision the picture depends on.
#include <cmath>

#include "effect/effect.h"

namespace xm {

uint32_t lastFrameTime = 0;
int32_t frameDelta = 0;
int64_t effectMilliseconds = 0;
float effectTime = 0.0f;

void advanceEffectTime(uint32_t reading, uint32_t secondReading) {
    frameDelta = static_cast<int32_t>(reading - lastFrameTime);  // modular across the clock's wrap
    lastFrameTime = secondReading;
    // A frame inside the same millisecond adds nothing, and the first reading
    // (the clock's count since its start) sets the phase. Adding each frame's
    // step to a single-precision time instead would lose steps below half its
    // resolution: at 1-ms frames the picture would slow down within the hour
    // and stand still after five.
    effectMilliseconds += frameDelta;
    // The double product is off by at most 2^-53 of its value, far below the
    // float's 2^-24: the time is the float nearest the true one, give or take ties.
    effectTime = static_cast<float>(static_cast<double>(effectMilliseconds) *
                                    static_cast<double>(effectTimeScale));
}

PointPosition pointPosition(int32_t i, float t) {
    // Single-precision constants, widened; sums and sines in double; i/2, i/3 and
    // i/5 truncate.
    const double time = t;
    const double scale = 0.4f;
    const double s = std::sin(static_cast<double>(i / 2) + time * static_cast<double>(0.033333335f));
    const double u = time * static_cast<double>(0.05f);
    const double slow = time * static_cast<double>(0.025f);
    PointPosition p;
    p.x = static_cast<float>(scale * (s + std::cos(static_cast<double>(i) + u)));
    p.y = static_cast<float>(scale * (std::cos(static_cast<double>(i / 3) + u) +
                                      std::sin(static_cast<double>(i) + u)));
    p.z = static_cast<float>(scale * (s + std::cos(static_cast<double>(i / 5) + slow)));
    return p;
}

}  // namespace xm
