// Volume column, channel reset for a newly struck sample, and note periods.
#include "player/volume_column.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace xm {

namespace {

// Period of the note k semitones below the Amiga table's top: 13.375 * 2^(k/12),
// with 1/12 held in single precision as the table was made with it.
int32_t amigaTablePeriod(int32_t k) {
    const float kTwelfth = 1.0f / 12.0f;
    return static_cast<int32_t>(13.375 * std::pow(2.0, k * static_cast<double>(kTwelfth)));
}

}  // namespace

int32_t slideVolumeDown(int32_t volume, int32_t amount) {
    volume -= amount;
    return volume < 0 ? 0 : volume;
}

int32_t slideVolumeUp(int32_t volume, int32_t amount) {
    volume += amount;
    return volume > 64 ? 64 : volume;
}

void applyVolumeColumn(Channel* channel, uint8_t value) {
    if (channel == nullptr) return;
    const int32_t low = value & 15;
    switch (value >> 4) {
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

void resetChannelFromSample(Channel* channel, const Sample* sample) {
    if (channel == nullptr) return;
    if (sample == nullptr) sample = &emptySample;
    channel->volume = sample->volume;
    channel->pan = sample->panning;

    channel->volumeEnvelopeValue = 64;
    channel->volumeEnvelopePoint = 0;
    channel->volumeEnvelopeTick = 0;
    channel->volumeEnvelopeStep = 0;
    channel->panEnvelopeValue = 32;
    channel->panEnvelopePoint = 0;
    channel->panEnvelopeTick = 0;
    channel->panEnvelopeStep = 0;
    // The fractions are left alone: the envelope sets them on reaching its first point.

    channel->keyOff = 0;
    channel->fadeoutVolume = 65536;
    channel->volumeEnvelopeDone = 0;
    channel->panEnvelopeDone = 0;

    channel->autoVibratoSweepCount = 0;
    channel->autoVibratoPosition = 0;
    // A waveform nibble of 4 or more keeps its phase across new instruments.
    if ((channel->waveControl & 0x0F) < 4) channel->vibratoPosition = 0;
    if ((channel->waveControl >> 4) < 4) channel->tremoloPosition = 0;

    channel->updateFlags |= VOLUME | PAN;
    channel->tremorCounter = 0;
}

int32_t amigaPeriod(int32_t note, int32_t finetune) {
    // Notes below 0 never reach here from a cell; treat them as note 0 so the
    // power of two stays inside the table's range.
    if (note < 0) note = 0;
    const int64_t base = amigaTablePeriod(132 - note);
    if (finetune >= 0 || note == 0) {
        // Note 0 has no lower neighbour: a negative finetune stretches the
        // distance to the next higher note instead.
        const int64_t higher = amigaTablePeriod(131 - note);
        return static_cast<int32_t>(base - (base - higher) * finetune / 128);
    }
    const int64_t lower = amigaTablePeriod(133 - note);
    return static_cast<int32_t>(base + (lower - base) * -static_cast<int64_t>(finetune) / 128);
}

int32_t saturatingAdd(int32_t value, int32_t amount) {
    const int64_t sum = int64_t{value} + amount;
    if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(sum);
}

int32_t periodOfNote(const Song* song, int32_t note, int32_t finetune) {
    if (song != nullptr && (song->flags & SONG_LINEAR_FREQUENCIES)) {
        return 7680 - 64 * note - finetune / 2;
    }
    return amigaPeriod(note, finetune);
}

}  // namespace xm
