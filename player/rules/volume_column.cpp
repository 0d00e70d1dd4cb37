#include "player/rules/volume_column.h"

#include "player/rules/effects.h"
#include "player/rules/modulators.h"
#include "player/rules/slides.h"

namespace xm::engine {

void applyVolumeColumn(Channel* channel, uint8_t value) {
    if (channel == nullptr) return;
    const int32_t low = lowNibble(value);
    switch (highNibble(value)) {
        case 0x1: case 0x2: case 0x3: case 0x4:
            channel->volume = value - 16;
            channel->updateFlags |= VOLUME;
            break;
        case 0x5:
            if (low != 0) break;  // 0x51..0x5F mean nothing
            channel->volume = 64;
            channel->updateFlags |= VOLUME;
            break;
        // On the first tick the plain slides act exactly as the fine ones.
        case 0x6: case 0x8:
            channel->volume = slideVolumeDown(channel->volume, low);
            channel->updateFlags |= VOLUME;
            break;
        case 0x7: case 0x9:
            channel->volume = slideVolumeUp(channel->volume, low);
            channel->updateFlags |= VOLUME;
            break;
        case 0xA: channel->vibratoSpeed = static_cast<uint8_t>(low); break;
        case 0xB: channel->vibratoDepth = static_cast<uint8_t>(low); break;
        case 0xC:
            channel->pan = low * 16;
            channel->updateFlags |= PAN;
            break;
        // Pan slides are deliberately not clamped to 0..255 here (the voice update
        // clamps what it hears); only the int32 limits hold them.
        case 0xD:
            channel->pan = saturatingAdd(channel->pan, -low);
            channel->updateFlags |= PAN;
            break;
        case 0xE:
            channel->pan = saturatingAdd(channel->pan, low);
            channel->updateFlags |= PAN;
            break;
        case 0xF:
            if (low != 0) channel->portaSpeed = static_cast<uint8_t>(low * 16);
            channel->portaTarget = channel->notePeriod;
            channel->updateFlags &= static_cast<uint8_t>(~TRIGGER);
            break;
        default: break;  // 0x01..0x0F mean nothing
    }
}

void volumeColumnTick(Channel* channel, uint8_t value) {
    if (channel == nullptr) return;
    switch (highNibble(value)) {
        // The plain volume and pan slides go on as they began; the fine ones do not.
        case 0x6: case 0x7: case 0xD: case 0xE: applyVolumeColumn(channel, value); break;
        case 0xB:
            channel->vibratoDepth = lowNibble(value);
            vibratoTick(channel);
            break;
        case 0xF: tonePortamento(channel); break;
        default: break;  // the other column values act on the first tick only
    }
}

}  // namespace xm::engine
