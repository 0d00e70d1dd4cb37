// The channel pool and the tempo rule.
#include "player/channel.h"

#include <cmath>

namespace xm {

Channel channels[kChannelCount];

void setBpm(Song* song, int32_t bpm) {
    if (song == nullptr) return;
    // A tempo below 1 would make a tick of no frames (or divide by zero) and the
    // renderer could never get past it; the slowest tempo stands in for it.
    if (bpm < 1) bpm = 1;
    double frames = (1000.0 / (bpm * static_cast<double>(0.4f))) * mixRate *
                    static_cast<double>(0.001f);
    int32_t samplesPerTick = static_cast<int32_t>(std::trunc(frames));
    // Only tempos far above anything a module can store come near this.
    song->samplesPerTick = samplesPerTick < 1 ? 1 : samplesPerTick;
}

}  // namespace xm
