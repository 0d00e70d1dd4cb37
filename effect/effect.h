// The feedback point effect: a drifting cloud of coloured points drawn into a
// 128 x 128 corner, faded into the previous frame's corner through a texture,
// and stretched over the window.
#pragma once
#include <cstdint>

namespace xm {

constexpr int32_t effectSize = 128;       // viewport and texture edge, pixels
constexpr int32_t maxPointCount = 300;
constexpr float effectTimeScale = 0.05f;  // effect time per millisecond

// Kept between frames, all zero at start.
extern uint32_t lastFrameTime;  // ms; clock reading at the previous frame
extern int32_t frameDelta;      // ms; measured at the start of the current frame
extern int64_t effectMilliseconds;  // ms; the sum of all frame deltas, kept exact
extern float effectTime;        // effectMilliseconds x effectTimeScale, rounded once per frame
extern int32_t pointCount;      // points drawn per frame, 0..300
extern bool feedbackReady;      // the texture holds a frame
extern uint8_t feedbackPixels[effectSize * effectSize * 4];  // RGBA read-back staging

// Draws one frame into the back buffer. Always 0: it never ends the loop.
int32_t renderFrame();

// Two-dimensional drawing over 0..320 x 0..200, without depth test.
void beginOrtho2D();
void endOrtho2D();
// One quad over 0..320 x 0..200 carrying the whole texture.
void drawScreenQuad();

// The timing step of a frame from two clock readings taken one after the other.
// The time is counted in whole milliseconds and converted afresh each frame, so
// that no rounding accumulates however many frames go by.
void advanceEffectTime(uint32_t reading, uint32_t secondReading);

struct PointPosition {
    float x, y, z;  // each rounded to single precision before use
};

// Where point i stands at effect time t.
PointPosition pointPosition(int32_t i, float t);

}  // namespace xm
