// Start of the music and the GL state, projection and texture the frames use.
#pragma once
#include <cstdint>

namespace xm {

constexpr int32_t feedbackTextureSize = 128;  // texels along each edge

struct TextureRecord {
    uint32_t name;  // GL texture name; 0 while the slot is unused
    int32_t size;   // texels along each edge
};

constexpr int32_t textureSlotCount = 4;
// Slot 0 holds the feedback texture.
extern TextureRecord textureSlots[textureSlotCount];

// Starts the music, then sets the GL state and projection and creates the
// feedback texture. Needs a current GL context.
bool initScene(int32_t width, int32_t height);

// Installs the embedded-module streams, loads "XMFILE" and plays it. Without a
// module the program runs silent; when playback fails, one line on standard
// error says why, and the program runs on silent.
void startMusic();

// An empty size x size RGBA texture in textureSlots[slot], left bound.
bool createTexture(int32_t slot, int32_t size);

}  // namespace xm
