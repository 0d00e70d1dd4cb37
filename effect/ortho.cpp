// The 2-D pass helpers of the effect.
#include <GL/gl.h>
#include <GL/glu.h>

#include "effect/effect.h"
#include "shell/window_state.h"

namespace xm {

// Saves both the projection and the modelview matrix before replacing them, so it must be paired
// with endOrtho2D; the extents come from screenWidth and screenHeight.
void beginOrtho2D() {
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0.0, screenWidth, 0.0, screenHeight);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

// Pops in the reverse order of the pushes and always leaves modelview current with depth testing
// on.
void endOrtho2D() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
}

// Texture corners run (0,0) bottom-left to (1,1) top-right, so the whole texture covers the area
// unflipped.
void drawScreenQuad() {
    const float w = static_cast<float>(screenWidth);
    const float h = static_cast<float>(screenHeight);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, h);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(w, h);
    glEnd();
}

}  // namespace xm
