/*
 * Runs FastTracker 2 mode's volume column: applyVolumeColumnFt2 on a row's first tick and
 * volumeColumnTickFt2 on each later one, each switching on the high nibble. Set volume, fine
 * slides, vibrato speed and set pan act once on the first tick. Plain slides, vibrato depth, pan
 * slides and tone portamento act only on the later ticks. Volume changes go through ft2SetVolume,
 * and pan changes raise PAN.
 */
#include "player/rules/ft2/volume_column.h"

#include <algorithm>

#include "player/rules/effects.h"
#include "player/rules/ft2/modulators.h"
#include "player/rules/ft2/notes.h"
#include "player/rules/slides.h"

namespace xm::engine {

uint8_t applyVolumeColumnFt2(Channel* channel, uint8_t value) {
    const int32_t low = lowNibble(value);
    switch (highNibble(value)) {
        case 0x1: case 0x2: case 0x3: case 0x4: case 0x5:
            // High nibbles 1..5 give value - 16, so 0x10 is 0 and 0x50 is 64; 0x51..0x5F would
            // pass 64 and are held there.
            ft2SetVolume(channel, std::min(value - 16, 64));  // 0x51..0x5F: 64
            return static_cast<uint8_t>(channel->volume);
        case 0x8:
            ft2SetVolume(channel, slideVolumeDown(channel->volume, low));
            return static_cast<uint8_t>(channel->volume);
        case 0x9:
            ft2SetVolume(channel, slideVolumeUp(channel->volume, low));
            return static_cast<uint8_t>(channel->volume);
        case 0xA:
            // A0 keeps the earlier speed but still returns 0.
            if (low != 0) channel->vibratoSpeed = static_cast<uint8_t>(low);
            return static_cast<uint8_t>(low);
        case 0xC:
            // Pan steps of 16: C0 is 0 and CF is 240.
            channel->pan = low * 16;
            channel->updateFlags |= PAN;
            return static_cast<uint8_t>(low * 16);
        default: return value;  // the slides, vibrato and pan slides wait for the later ticks
    }
}

void volumeColumnTickFt2(Channel* channel, uint8_t value, bool linear) {
    const int32_t low = lowNibble(value);
    switch (highNibble(value)) {
        case 0x6: ft2SetVolume(channel, slideVolumeDown(channel->volume, low)); break;
        case 0x7: ft2SetVolume(channel, slideVolumeUp(channel->volume, low)); break;
        case 0xB:
            if (low != 0) channel->vibratoDepth = static_cast<uint8_t>(low);
            vibratoTickFt2(channel);
            break;
        case 0xD:
            // D0 puts the pan hard left on every later tick: FT2 does so.
            channel->pan = low == 0 ? 0 : std::max(channel->pan - low, 0);
            channel->updateFlags |= PAN;
            break;
        case 0xE:
            // Pan slide right stops at 255: 250 with E8 gives 255.
            channel->pan = std::min(channel->pan + low, 255);
            channel->updateFlags |= PAN;
            break;
        case 0xF: tonePortamentoFt2(channel, linear); break;
        default: break;
    }
}

}  // namespace xm::engine
