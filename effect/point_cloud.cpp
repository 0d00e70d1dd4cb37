// Point positions and the effect clock, in the precision the picture depends on.
#include <cmath>

#include "effect/effect.h"

namespace xm {

uint32_t lastFrameTime = 0;
int32_t frameDelta = 0;
float effectTime = 0.0f;

void advanceEffectTime(uint32_t reading, uint32_t secondReading) {
    frameDelta = static_cast<int32_t>(reading - lastFrameTime);  // modular across the clock's wrap
    lastFrameTime = secondReading;
    // Single precision on purpose: a frame inside the same millisecond adds nothing,
    // and a large first reading sets an arbitrary phase.
    effectTime = effectTime + static_cast<float>(frameDelta) * effectTimeScale;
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
