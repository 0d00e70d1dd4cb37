#include "player/rules/later_ticks.h"

#include <algorithm>

#include "player/rules/effects.h"
#include "player/rules/envelopes.h"
#include "player/rules/ft2/notes.h"
#include "player/rules/ft2/tables.h"
#include "player/rules/periods.h"
#include "player/rules/slides.h"
#include "player/rules/volume_column.h"

namespace xm {

namespace {

void clampVolume(Channel* c) {
    if (c->volume < 0) c->volume = 0;
    if (c->volume > 64) c->volume = 64;
}

void volumeSlide(Channel* c) {
    uint8_t m = c->volumeSlideMemory;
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
    int32_t phase = t.song->tick % 3;
    if (phase != 0) {
        int32_t n = phase == 1 ? highNibble(p) : lowNibble(p);
        if (t.song->flags & SONG_LINEAR_FREQUENCIES) {
            c->periodDelta = 64 * n;
        } else {
            int32_t f = t.resolved.sample->finetune;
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
    if (c->period < 56) c->period = 56;
    c->updateFlags |= FREQUENCY;
}

void portamentoDown(Channel* c) {
    c->period = saturatingAdd(c->period, 4 * c->portaDownMemory);  // no limit below int32's
    c->periodDelta = 0;
    c->updateFlags |= FREQUENCY;
}

void globalVolumeSlide(Song* song) {
    song->globalVolume = slideByNibbles(song->globalVolume, song->globalVolumeSlideMemory, 64);
    // No flag: each voice takes the new level at its channel's next volume update.
}

void panningSlide(Channel* c) {
    c->pan = slideByNibbles(c->pan, c->panSlideMemory, 255);
    c->updateFlags |= PAN;
}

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

void multiRetrigger(CellContext& t) {
    Channel* c = t.channel;
    if (c->retrigInterval == 0 || t.song->tick % c->retrigInterval != 0) return;
    if (c->retrigVolumeMode != 0) {
        c->volume = retriggerVolume(c->volume, c->retrigVolumeMode, false);
        clampVolume(c);
        c->updateFlags |= VOLUME;
    }
    c->updateFlags |= TRIGGER;
}

void noteDelayTick(CellContext& t) {
    Channel* c = t.channel;
    if (t.song->tick != lowNibble(t.cell->effectParam)) {
        // Not yet: the voice goes on with the old note untouched.
        c->updateFlags &= ~(FREQUENCY | VOLUME | PAN | TRIGGER);
        return;
    }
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
            if (y != 0 && t.song->tick % y == 0) c->updateFlags |= TRIGGER | VOLUME | FREQUENCY;
            break;
        case EXTENDED_NOTE_CUT:
            if (t.song->tick == y) { c->volume = 0; c->updateFlags |= VOLUME; }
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
        case EFFECT_GLOBAL_VOLUME_SLIDE: globalVolumeSlide(t.song); break;
        case EFFECT_PANNING_SLIDE: panningSlide(c); break;
        case EFFECT_MULTI_RETRIGGER: multiRetrigger(t); break;
        case EFFECT_TREMOR: tremor(c); break;
        default: break;  // effects that act on the first tick only
    }
}

// --- FastTracker 2 mode ----------------------------------------------------

bool linearTable(const Song* song) { return (song->flags & SONG_LINEAR_FREQUENCIES) != 0; }

void volumeSlideFt2(Channel* c, uint8_t p) {
    remember(c->volumeSlideMemory, p);
    ft2SetVolume(c, slideByNibbles(c->volume, c->volumeSlideMemory, 64));
}

// FT2 reads its arpeggio table with the row's down-counter; the ticks with
// an offset round the base period to a semitone first.
void arpeggioFt2(CellContext& t) {
    Channel* c = t.channel;
    const uint8_t p = t.cell->effectParam;
    const int32_t step = ft2::arpeggioStep(t.song->speed - ft2TickOfRow(t.song));
    if (step == 0) {
        c->outPeriod = c->period;
    } else {
        const int32_t semitones = step == 1 ? highNibble(p) : lowNibble(p);
        c->outPeriod = ft2::roundedPeriod(linearTable(t.song), c->period, semitones, c->finetune);
    }
    c->updateFlags |= FREQUENCY;
}

void noteDelayFt2(CellContext& t) {
    Channel* c = t.channel;
    const PatternCell& cell = *t.cell;
    const uint8_t note = cellNote(cell);
    if (note == kKeyOffNote) {
        ft2KeyOff(c);
    } else {
        ft2TriggerNote(t.song, c, note, nullptr);
    }
    if (cell.instrument != 0) ft2ResetVolumes(c);
    // Also after a key-off: the delay restarts the envelopes and clears the key-off.
    ft2ResetInstrument(c);
    const uint8_t v = cell.volumeColumn;
    if (v >= 0x10 && v <= 0x50) ft2SetVolume(c, v - 16);
    if (highNibble(v) == 0xC) c->pan = lowNibble(v) * 16;  // heard only if something else marks the pan
}

void extendedTickFt2(CellContext& t) {
    Channel* c = t.channel;
    const int32_t y = lowNibble(t.cell->effectParam);
    const int32_t tick = ft2TickOfRow(t.song);
    switch (highNibble(t.cell->effectParam)) {
        case EXTENDED_RETRIGGER:
            if (y != 0 && tick % y == 0) {
                ft2TriggerNote(t.song, c, 0, nullptr);
                ft2ResetInstrument(c);
            }
            break;
        case EXTENDED_NOTE_CUT:
            if (tick == y) ft2SetVolume(c, 0);
            break;
        case EXTENDED_NOTE_DELAY:
            if (tick == y) noteDelayFt2(t);
            break;
        default: break;
    }
}

void effectTickFt2(CellContext& t) {
    Channel* c = t.channel;
    const uint8_t p = t.cell->effectParam;
    const bool linear = linearTable(t.song);
    switch (t.cell->effect) {
        case EFFECT_ARPEGGIO: arpeggioFt2(t); break;
        case EFFECT_PORTAMENTO_UP:
            remember(c->portaUpMemory, p);
            ft2SetPeriod(c, slidePeriodUpFt2(c->period, 4 * c->portaUpMemory));
            break;
        case EFFECT_PORTAMENTO_DOWN:
            remember(c->portaDownMemory, p);
            ft2SetPeriod(c, slidePeriodDownFt2(c->period, 4 * c->portaDownMemory));
            break;
        case EFFECT_TONE_PORTAMENTO: tonePortamentoFt2(c, linear); break;
        case EFFECT_VIBRATO:
            if (highNibble(p) != 0) c->vibratoSpeed = highNibble(p);
            if (lowNibble(p) != 0) c->vibratoDepth = lowNibble(p);
            vibratoTickFt2(c);
            break;
        case EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE:
            tonePortamentoFt2(c, linear);
            volumeSlideFt2(c, p);
            break;
        case EFFECT_VIBRATO_VOLUME_SLIDE:
            vibratoTickFt2(c);
            volumeSlideFt2(c, p);
            break;
        case EFFECT_TREMOLO:
            if (highNibble(p) != 0) c->tremoloSpeed = highNibble(p);
            if (lowNibble(p) != 0) c->tremoloDepth = lowNibble(p);
            tremoloTickFt2(c);
            break;
        case EFFECT_VOLUME_SLIDE: volumeSlideFt2(c, p); break;
        case EFFECT_EXTENDED: extendedTickFt2(t); break;
        case EFFECT_GLOBAL_VOLUME_SLIDE:
            remember(c->globalVolumeSlideMemory, p);
            t.song->globalVolume = slideByNibbles(t.song->globalVolume, c->globalVolumeSlideMemory, 64);
            t.song->globalVolumeChanged = 1;
            break;
        case EFFECT_KEY_OFF:
            if ((p & 31) != 0 && ft2TickOfRow(t.song) == (p & 31)) ft2KeyOff(c);
            break;
        case EFFECT_PANNING_SLIDE:
            remember(c->panSlideMemory, p);
            c->pan = slideByNibbles(c->pan, c->panSlideMemory, 255);
            c->updateFlags |= PAN;
            break;
        case EFFECT_MULTI_RETRIGGER:
            rememberRetrigger(c, p);
            multiRetriggerStepFt2(t);
            break;
        case EFFECT_TREMOR:
            // The whole byte is the memory; FT2 counts x and y themselves.
            if (p != 0) {
                c->tremorOnTicks = highNibble(p);
                c->tremorOffTicks = lowNibble(p);
            }
            tremorTickFt2(c);
            break;
        default: break;
    }
}

}  // namespace

void rememberRetrigger(Channel* c, uint8_t p) {
    remember(c->retrigInterval, lowNibble(p));
    remember(c->retrigVolumeMode, highNibble(p));
}

void multiRetriggerStepFt2(CellContext& t) {
    Channel* c = t.channel;
    const int32_t count = c->retrigCount + 1;
    if (count < c->retrigInterval) {
        c->retrigCount = static_cast<uint8_t>(count);
        return;
    }
    c->retrigCount = 0;
    ft2SetVolume(c, std::clamp(retriggerVolume(c->volume, c->retrigVolumeMode, true), 0, 64));
    const uint8_t v = t.cell->volumeColumn;
    if (v >= 0x10 && v <= 0x50) ft2SetVolume(c, v - 16);
    if (highNibble(v) == 0xC) {
        c->pan = lowNibble(v) * 16;
        c->updateFlags |= PAN;
    }
    ft2TriggerNote(t.song, c, 0, nullptr);  // the last note, from its start; nothing reset
}

void applyLaterTickEffects(CellContext& t) {
    if (isFt2(t.song)) {
        volumeColumnTickFt2(t.channel, t.cell->volumeColumn, linearTable(t.song));
        // FT2 skips an empty effect column without looking further.
        if (t.cell->effect != 0 || t.cell->effectParam != 0) effectTickFt2(t);
        return;
    }
    volumeColumnTick(t.channel, t.cell->volumeColumn);
    effectTick(t);
}

void processTickEffects(Song* song) {
    const PatternCell* cells = currentRowCells(song);
    if (cells == nullptr) return;
    int32_t count = channelsInPlay(song);
    song->globalVolumeChanged = 0;
    for (int32_t i = 0; i < count; ++i) {
        Channel* c = &channels[i];
        const ResolvedChannel playing = isFt2(song) ? ResolvedChannel{c->playingInstrument, c->playingSample}
                                                    : resolveChannel(song, c);
        CellContext t{song, c, &cells[i], playing};
        c->volumeDelta = 0;
        c->periodDelta = 0;
        c->updateFlags = 0;
        stepChannel(t, TickOfRow::LATER);
    }
}

}  // namespace xm
