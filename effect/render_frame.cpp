// One frame of the feedback point effect.
#include <GL/gl.h>

#include "effect/effect.h"
#include "platform/clock.h"
#include "shell/scene.h"
#include "shell/window_state.h"

namespace xm {

int32_t pointCount = 0;
bool feedbackReady = false;
uint8_t feedbackPixels[effectSize * effectSize * 4];

namespace {

// Drawn with the projection and depth test of the scene and whatever texturing
// the last frame left: the feedback texture, sampled at the last texture
// coordinate of the window quad (1, 1), tints every point.
void drawPoints() {
    glPointSize(5.0f);
    glTranslated(0.0, 0.0, -1.0);
    for (int32_t i = 0; i < pointCount; ++i) {
        const PointPosition p = pointPosition(i, effectTime);
        const double x = p.x, y = p.y, z = p.z;
        glColor3d(x, 0.5 * y, x - y);
        glBegin(GL_POINTS);
        glVertex3d(x, y, z);
        glEnd();
    }
}

// Darkens the corner, points included, and lays the previous corner at 90 %
// over it in screen mode: the trails fade geometrically.
void feedbackPass() {
    beginOrtho2D();
    glViewport(0, 0, effectSize, effectSize);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glColor3f(0.1f, 0.12f, 0.1f);
    drawScreenQuad();
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_COLOR);
    glBindTexture(GL_TEXTURE_2D, textureSlots[0].name);
    glEnable(GL_TEXTURE_2D);
    glColor3f(0.9f, 0.9f, 0.9f);
    drawScreenQuad();
    endOrtho2D();
    glViewport(0, 0, screenWidth, screenHeight);
    glDisable(GL_BLEND);
}

void readBackCorner() {
    glReadPixels(0, 0, effectSize, effectSize, GL_RGBA, GL_UNSIGNED_BYTE, feedbackPixels);
    glBindTexture(GL_TEXTURE_2D, textureSlots[0].name);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, effectSize, effectSize, GL_RGBA, GL_UNSIGNED_BYTE,
                    feedbackPixels);
}

void stretchCornerOverWindow() {
    glViewport(0, 0, screenWidth, screenHeight);
    glBindTexture(GL_TEXTURE_2D, textureSlots[0].name);
    glEnable(GL_TEXTURE_2D);
    glColor3f(1.0f, 1.0f, 1.0f);
    beginOrtho2D();
    drawScreenQuad();
    endOrtho2D();
}

}  // namespace

int32_t renderFrame() {
    const uint32_t reading = platform::monotonicMilliseconds();
    advanceEffectTime(reading, platform::monotonicMilliseconds());

    glClearColor(0.0f, 0.7f, 0.95f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glViewport(0, 0, effectSize, effectSize);

    if (pointCount < maxPointCount)
        ++pointCount;
    drawPoints();

    if (feedbackReady)
        feedbackPass();
    feedbackReady = true;

    readBackCorner();
    stretchCornerOverWindow();
    return 0;
}

}  // namespace xm
