/*
 * Applies one later tick of a cell under the engine's default rules. The volume column's running
 * part goes first, then the effect's. Each writes the channel's volume, period, pan and per-tick
 * deltas, and raises update flags for the voice. retriggerVolume is shared with FT2 mode through
 * its ft2 switch.
 */
#include "player/rules/later_ticks.h"

#include <algorithm>

#include "player/rules/effects.h"
#include "player/rules/modulators.h"
#include "player/rules/notes.h"
#include "player/rules/periods.h"
#include "player/rules/slides.h"
#include "player/rules/volume_column.h"

namespace xm::engine {

namespace {

// Retrigger volume changes can leave 0..64 on either side; this holds the result inside.
void clampVolume(Channel* c) {
    if (c->volume < 0) c->volume = 0;
    if (c->volume > 64) c->volume = 64;
}

void volumeSlide(Channel* c) {
    uint8_t m = c->volumeSlideMemory;
    // The high nibble wins when both are set, so memory 0x32 slides up by 3; memory 0 slides down
    // by 0 but still raises VOLUME.
    if (highNibble(m) != 0) {
        c->volume = slideVolumeUp(c->volume, highNibble(m));
    } else {
        c->volume = slideVolumeDown(c->volume, lowNibble(m));
    }
    c->updateFlags |= VOLUME;
}

void arpeggio(CellContext& t) {
    uint8_t p = t.cell->effectParam;
    if (p == 0) return;
    Channel* c = t.channel;
    // Ticks cycle through base note, high-nibble offset and low-nibble offset; on phase 0
    // periodDelta is left as it is.
    int32_t phase = t.player->tick % 3;
    if (phase != 0) {
        int32_t n = phase == 1 ? highNibble(p) : lowNibble(p);
        if (t.player->song->flags & SONG_LINEAR_FREQUENCIES) {
            // Linear periods drop 64 per semitone, so 0x37 gives 192 on phase 1 and 448 on phase
            // 2; frequency adds periodDelta in 4608 - period + periodDelta, so the positive delta
            // raises the pitch.
            c->periodDelta = 64 * n;
        } else {
            int32_t f = sampleFinetune(t.player, t.resolved.sample);
            // Amiga periods are not evenly spaced in semitones, so the offset is the difference of
            // two table periods at the sample's current finetune.
            c->periodDelta = amigaPeriod(c->realNote + n, f) - amigaPeriod(c->realNote, f);
        }
    }
    c->updateFlags |= FREQUENCY;
}

// The period stops only at 56 going up and at the int32 limits, so that hours
// of 2FF (or of E1/X1 before a 1xx) stay defined.
void portamentoUp(Channel* c) {
    c->period = saturatingAdd(c->period, -4 * c->portaUpMemory);
    c->periodDelta = 0;
    // Memory 0xFF lowers the period by 1020 per tick until it reaches 56.
    if (c->period < 56) c->period = 56;
    c->updateFlags |= FREQUENCY;
}

void portamentoDown(Channel* c) {
    c->period = saturatingAdd(c->period, 4 * c->portaDownMemory);  // no limit below int32's
    c->periodDelta = 0;
    c->updateFlags |= FREQUENCY;
}

void globalVolumeSlide(Player* player) {
    player->globalVolume = slideByNibbles(player->globalVolume, player->globalVolumeSlideMemory, 64);
    // No flag: each voice takes the new level at its channel's next volume update.
}

void panningSlide(Channel* c) {
    c->pan = slideByNibbles(c->pan, c->panSlideMemory, 255);
    c->updateFlags |= PAN;
}

}  // namespace

// Modes 1..5 subtract 1, 2, 4, 8 or 16, and modes 9..13 add them; results may leave 0..64, so
// callers clamp. For mode 6 and volume 48, FT2 gives 24 + 6 + 3 = 33 and the other rule gives 32.
int32_t retriggerVolume(int32_t volume, uint8_t mode, bool ft2) {
    switch (mode) {
        case 1: return volume - 1;
        case 2: return volume - 2;
        case 3: return volume - 4;
        case 4: return volume - 8;
        case 5: return volume - 16;
        // About two thirds: FT2 adds a half, an eighth and a sixteenth.
        case 6: return ft2 ? volume / 2 + volume / 8 + volume / 16 : volume * 2 / 3;
        case 7: return volume / 2;
        case 9: return volume + 1;
        case 10: return volume + 2;
        case 11: return volume + 4;
        case 12: return volume + 8;
        case 13: return volume + 16;
        case 14: return volume * 3 / 2;
        case 15: return volume * 2;
        default: return volume;  // 0 and 8
    }
}

namespace {

void multiRetrigger(CellContext& t) {
    Channel* c = t.channel;
    // An interval of 0 never retriggers; interval 3 fires on ticks 3, 6 and so on. This call
    // passes false, so mode 6 uses the plain two thirds.
    if (c->retrigInterval == 0 || t.player->tick % c->retrigInterval != 0) return;
    if (c->retrigVolumeMode != 0) {
        c->volume = retriggerVolume(c->volume, c->retrigVolumeMode, false);
        clampVolume(c);
        c->updateFlags |= VOLUME;
    }
    // TRIGGER is raised even with mode 0, so the sample restarts at an unchanged volume.
    c->updateFlags |= TRIGGER;
}

void noteDelayTick(CellContext& t) {
    Channel* c = t.channel;
    if (t.player->tick != lowNibble(t.cell->effectParam)) {
        // Not yet: the voice goes on with the old note untouched.
        c->updateFlags &= ~(FREQUENCY | VOLUME | PAN | TRIGGER);
        return;
    }
    // The sample defaults come first, so the cell's volume column then overrides them; the period
    // takes notePeriod from the row's first tick.
    resetChannelFromSample(c, t.resolved.sample);
    c->period = c->notePeriod;
    c->updateFlags |= FREQUENCY;
    if (t.cell->volumeColumn != 0) applyVolumeColumn(c, t.cell->volumeColumn);
    c->updateFlags |= TRIGGER;
}

void extendedTick(CellContext& t) {
    Channel* c = t.channel;
    int32_t y = lowNibble(t.cell->effectParam);
    switch (highNibble(t.cell->effectParam)) {
        case EXTENDED_RETRIGGER:
            // E9y with y of 0 does nothing; VOLUME and FREQUENCY go with TRIGGER so the restarted
            // voice gets the current values.
            if (y != 0 && t.player->tick % y == 0) c->updateFlags |= TRIGGER | VOLUME | FREQUENCY;
            break;
        case EXTENDED_NOTE_CUT:
            if (t.player->tick == y) { c->volume = 0; c->updateFlags |= VOLUME; }
            break;
        case EXTENDED_NOTE_DELAY: noteDelayTick(t); break;
        default: break;  // the other sub-commands act on the first tick only
    }
}

void effectTick(CellContext& t) {
    Channel* c = t.channel;
    switch (t.cell->effect) {
        case EFFECT_ARPEGGIO: arpeggio(t); break;
        case EFFECT_PORTAMENTO_UP: portamentoUp(c); break;
        case EFFECT_PORTAMENTO_DOWN: portamentoDown(c); break;
        case EFFECT_TONE_PORTAMENTO: c->periodDelta = 0; tonePortamento(c); break;
        case EFFECT_VIBRATO: vibratoTick(c); break;
        case EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE:
            c->periodDelta = 0;
            tonePortamento(c);
            volumeSlide(c);
            break;
        case EFFECT_VIBRATO_VOLUME_SLIDE: vibratoTick(c); volumeSlide(c); break;
        case EFFECT_TREMOLO: tremolo(c); break;
        case EFFECT_VOLUME_SLIDE: volumeSlide(c); break;
        case EFFECT_EXTENDED: extendedTick(t); break;
        case EFFECT_GLOBAL_VOLUME_SLIDE: globalVolumeSlide(t.player); break;
        case EFFECT_PANNING_SLIDE: panningSlide(c); break;
        case EFFECT_MULTI_RETRIGGER: multiRetrigger(t); break;
        case EFFECT_TREMOR: tremor(c); break;
        default: break;  // effects that act on the first tick only
    }
}

}  // namespace

void applyLaterTickEffects(CellContext& t) {
    // The column goes before the effect: when both slide the volume, the effect slides on from
    // where the column's step left it.
    volumeColumnTick(t.channel, t.cell->volumeColumn);
    effectTick(t);
}

}  // namespace xm::engine
