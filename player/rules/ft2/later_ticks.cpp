// FastTracker 2 mode's later ticks of a row: the volume column's and the
// effect column's running effects.
#include "player/rules/ft2/later_ticks.h"

#include <algorithm>

#include "player/rules/effects.h"
#include "player/rules/later_ticks.h"
#include "player/rules/ft2/modulators.h"
#include "player/rules/ft2/notes.h"
#include "player/rules/ft2/periods.h"
#include "player/rules/ft2/tables.h"
#include "player/rules/ft2/volume_column.h"
#include "player/rules/slides.h"

namespace xm::engine {

namespace {

// Picks the linear table or the other one for rounding periods and for the tone portamento.
bool linearTable(const Song* song) { return (song->flags & SONG_LINEAR_FREQUENCIES) != 0; }

void volumeSlideFt2(Channel* c, uint8_t p) {
    remember(c->volumeSlideMemory, p);
    // A, 5 and 6 all come here, so they share one memory; the result is kept within 0..64.
    ft2SetVolume(c, slideByNibbles(c->volume, c->volumeSlideMemory, 64));
}

// FT2 reads its arpeggio table with the row's down-counter; the ticks with
// an offset round the base period to a semitone first.
void arpeggioFt2(CellContext& t) {
    Channel* c = t.channel;
    const uint8_t p = t.cell->effectParam;
    // The row's down-counter is speed minus the tick. Step 0 plays the base period, step 1 adds
    // the high nibble's semitones and step 2 adds the low nibble's.
    const int32_t step = ft2::arpeggioStep(t.player->speed - ft2TickOfRow(t.player));
    if (step == 0) {
        // Only outPeriod changes, so period stays unshifted for the next tick's step.
        c->outPeriod = c->period;
    } else {
        const int32_t semitones = step == 1 ? highNibble(p) : lowNibble(p);
        c->outPeriod = ft2::roundedPeriod(linearTable(t.player->song), c->period, semitones, c->finetune);
    }
    c->updateFlags |= FREQUENCY;
}

void noteDelayFt2(CellContext& t) {
    Channel* c = t.channel;
    const PatternCell& cell = *t.cell;
    const uint8_t note = cellNote(cell);
    // A key-off note releases the channel; any other note is triggered.
    if (note == kKeyOffNote) {
        ft2KeyOff(c);
    } else {
        ft2TriggerNote(t.player->song, c, note, nullptr);
    }
    // An instrument number on the cell also resets the volumes.
    if (cell.instrument != 0) ft2ResetVolumes(c);
    // Also after a key-off: the delay restarts the envelopes and clears the key-off.
    ft2ResetInstrument(c);
    const uint8_t v = cell.volumeColumn;
    // Volume-column bytes 0x10..0x50 set volume 0..64: 0x30 gives 32.
    if (v >= 0x10 && v <= 0x50) ft2SetVolume(c, v - 16);
    if (highNibble(v) == 0xC) c->pan = lowNibble(v) * 16;  // heard only if something else marks the pan
}

void extendedTickFt2(CellContext& t) {
    Channel* c = t.channel;
    const int32_t y = lowNibble(t.cell->effectParam);
    const int32_t tick = ft2TickOfRow(t.player);
    switch (highNibble(t.cell->effectParam)) {
        case EXTENDED_RETRIGGER:
            // Retriggers on each tick divisible by y: at speed 6, E92 fires on ticks 2 and 4. E90
            // does nothing.
            if (y != 0 && tick % y == 0) {
                ft2TriggerNote(t.player->song, c, 0, nullptr);
                ft2ResetInstrument(c);
            }
            break;
        case EXTENDED_NOTE_CUT:
            // Cuts the volume on tick y; EC0 is handled on the first tick.
            if (tick == y) ft2SetVolume(c, 0);
            break;
        case EXTENDED_NOTE_DELAY:
            if (tick == y) noteDelayFt2(t);
            break;
        default: break;
    }
}

void vibratoFt2(Channel* c, uint8_t p) {
    // A zero nibble keeps the stored speed or depth.
    if (highNibble(p) != 0) c->vibratoSpeed = highNibble(p);
    if (lowNibble(p) != 0) c->vibratoDepth = lowNibble(p);
    vibratoTickFt2(c);
}

void tremoloFt2(Channel* c, uint8_t p) {
    if (highNibble(p) != 0) c->tremoloSpeed = highNibble(p);
    if (lowNibble(p) != 0) c->tremoloDepth = lowNibble(p);
    tremoloTickFt2(c);
}

// FT2 keeps H's memory per channel.
void globalVolumeSlideFt2(CellContext& t, uint8_t p) {
    remember(t.channel->globalVolumeSlideMemory, p);
    // Kept within 0..64. The flag makes every channel's stepping mark its volume for update.
    t.player->globalVolume = slideByNibbles(t.player->globalVolume, t.channel->globalVolumeSlideMemory, 64);
    t.player->globalVolumeChanged = 1;
}

void keyOffFt2(CellContext& t, uint8_t p) {
    // The low five bits name the tick; a zero value never releases here.
    if ((p & 31) != 0 && ft2TickOfRow(t.player) == (p & 31)) ft2KeyOff(t.channel);
}

void panningSlideFt2(Channel* c, uint8_t p) {
    remember(c->panSlideMemory, p);
    // Kept within 0..255.
    c->pan = slideByNibbles(c->pan, c->panSlideMemory, 255);
    c->updateFlags |= PAN;
}

// The whole byte is the memory; FT2 counts x and y themselves.
void tremorFt2(Channel* c, uint8_t p) {
    if (p != 0) {
        // No +1 here, because tremorTickFt2 counts down through 0 before flipping: T23 gives
        // counts 2, 1, 0, that is 3 ticks on, then 4 ticks off.
        c->tremorOnTicks = highNibble(p);
        c->tremorOffTicks = lowNibble(p);
    }
    tremorTickFt2(c);
}

void effectTickFt2(CellContext& t) {
    Channel* c = t.channel;
    const uint8_t p = t.cell->effectParam;
    const bool linear = linearTable(t.player->song);
    switch (t.cell->effect) {
        case EFFECT_ARPEGGIO: arpeggioFt2(t); break;
        case EFFECT_PORTAMENTO_UP: slidePitchUpFt2(c, c->portaUpMemory, p, 4); break;
        case EFFECT_PORTAMENTO_DOWN: slidePitchDownFt2(c, c->portaDownMemory, p, 4); break;
        // Uses the speed and target stored on the first tick.
        case EFFECT_TONE_PORTAMENTO: tonePortamentoFt2(c, linear); break;
        case EFFECT_VIBRATO: vibratoFt2(c, p); break;
        case EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE:
            tonePortamentoFt2(c, linear);
            volumeSlideFt2(c, p);
            break;
        case EFFECT_VIBRATO_VOLUME_SLIDE:
            // Runs the vibrato with its stored speed and depth; the parameter is read only as the
            // volume slide.
            vibratoTickFt2(c);
            volumeSlideFt2(c, p);
            break;
        case EFFECT_TREMOLO: tremoloFt2(c, p); break;
        case EFFECT_VOLUME_SLIDE: volumeSlideFt2(c, p); break;
        case EFFECT_EXTENDED: extendedTickFt2(t); break;
        case EFFECT_GLOBAL_VOLUME_SLIDE: globalVolumeSlideFt2(t, p); break;
        case EFFECT_KEY_OFF: keyOffFt2(t, p); break;
        case EFFECT_PANNING_SLIDE: panningSlideFt2(c, p); break;
        case EFFECT_MULTI_RETRIGGER:
            rememberRetrigger(c, p);
            multiRetriggerStepFt2(t);
            break;
        case EFFECT_TREMOR: tremorFt2(c, p); break;
        default: break;
    }
}

}  // namespace

void rememberRetrigger(Channel* c, uint8_t p) {
    // Each nibble is kept in its own memory.
    remember(c->retrigInterval, lowNibble(p));
    remember(c->retrigVolumeMode, highNibble(p));
}

void multiRetriggerStepFt2(CellContext& t) {
    Channel* c = t.channel;
    // Counts calls since the last retrigger. With interval 3 the counter goes 1, 2, and the third
    // call retriggers and resets it. An interval of 0 or 1 retriggers on every call.
    const int32_t count = c->retrigCount + 1;
    if (count < c->retrigInterval) {
        c->retrigCount = static_cast<uint8_t>(count);
        return;
    }
    c->retrigCount = 0;
    // The mode's volume change is kept within 0..64; a volume or pan in the volume column then
    // overrides it.
    ft2SetVolume(c, std::clamp(retriggerVolume(c->volume, c->retrigVolumeMode, true), 0, 64));
    const uint8_t v = t.cell->volumeColumn;
    if (v >= 0x10 && v <= 0x50) ft2SetVolume(c, v - 16);
    if (highNibble(v) == 0xC) {
        c->pan = lowNibble(v) * 16;
        c->updateFlags |= PAN;
    }
    ft2TriggerNote(t.player->song, c, 0, nullptr);  // the last note, from its start; nothing reset
}

void applyLaterTickEffectsFt2(CellContext& t) {
    // The volume column runs on every later tick, before the effect column.
    volumeColumnTickFt2(t.channel, t.cell->volumeColumn, linearTable(t.player->song));
    // FT2 skips an empty effect column without looking further.
    if (t.cell->effect != 0 || t.cell->effectParam != 0) effectTickFt2(t);
}

}  // namespace xm::engine
