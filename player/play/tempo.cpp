#include "player/play/tempo.h"

#include <cmath>

#include "player/rules/ft2/sequencer.h"

namespace xm::engine {

void setBpm(Player* player, int32_t bpm) {
    if (player == nullptr) return;
    // A tempo below 1 would make a tick of no frames (or divide by zero) and the
    // renderer could never get past it; the slowest tempo stands in for it.
    if (bpm < 1) bpm = 1;
    player->bpm = bpm;
    if (isFt2(player)) {
        setTickLengthFt2(player, bpm);
        return;
    }
    double frames = (1000.0 / (bpm * static_cast<double>(0.4f))) * player->rate * static_cast<double>(0.001f);
    int32_t samplesPerTick = static_cast<int32_t>(std::trunc(frames));
    // Only tempos far above anything a module can store come near this.
    player->samplesPerTick = samplesPerTick < 1 ? 1 : samplesPerTick;
}

int32_t tickFrames(Player* player) {
    // A tick without frames could never be left behind.
    const int32_t frames = player->samplesPerTick > 0 ? player->samplesPerTick : 1;
    if (isFt2(player)) return frames + carryTickFractionFt2(player);
    return frames;
}

}  // namespace xm::engine
