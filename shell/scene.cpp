/*
 * Starts the music, then sets up the GL state every frame draws with: depth testing that also
 * passes equal depths, smooth shading, texturing, and a 45-degree perspective projection with the
 * modelview matrix left as identity. It ends by creating the feedback texture in slot 0, which
 * stays bound for the frames.
 */
#include "shell/scene.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstddef>
#include <cstdlib>

namespace xm {

TextureRecord textureSlots[textureSlotCount];

bool initScene(int32_t width, int32_t height) {
    startMusic();

    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_TEXTURE_2D);

    // A zero height would make the aspect ratio a division by zero; 320 by 200 gives an aspect of
    // 1.6.
    if (height == 0)
        height = 1;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane is the single-precision 0.001, widened.
    gluPerspective(45.0, static_cast<double>(width) / height, static_cast<double>(0.001f), 300.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    createTexture(0, feedbackTextureSize);
    return true;
}

bool createTexture(int32_t slot, int32_t size) {
    // Zeroed pixels; only the upload reads them.
    void* image = std::calloc(static_cast<size_t>(size) * size, 4);
    if (!image) return false;
    TextureRecord& record = textureSlots[slot];
    GLuint name = 0;
    glGenTextures(1, &name);
    record.name = name;
    record.size = size;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image);
    std::free(image);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return true;  // the texture stays bound
}

}  // namespace xm
