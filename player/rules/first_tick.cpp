#include "player/rules/first_tick.h"

#include "player/rules/effects.h"
#include "player/rules/envelopes.h"
#include "player/rules/ft2/notes.h"
#include "player/rules/periods.h"
#include "player/rules/later_ticks.h"
#include "player/rules/volume_column.h"
#include "player/rules/slides.h"

namespace xm {

namespace {

void tonePortamentoStart(CellContext& row) {
    Channel* c = row.channel;
    remember(c->portaSpeed, row.cell->effectParam);
    c->portaTarget = c->notePeriod;
    c->updateFlags &= ~(FREQUENCY | TRIGGER);
}

void tonePortamentoVolumeSlideStart(CellContext& row) {
    Channel* c = row.channel;
    c->portaTarget = c->notePeriod;  // the portamento speed stays
    remember(c->volumeSlideMemory, row.cell->effectParam);
    c->updateFlags &= ~(FREQUENCY | TRIGGER);
}

void vibratoStart(CellContext& row) {
    uint8_t p = row.cell->effectParam;
    if (highNibble(p) != 0) row.channel->vibratoSpeed = highNibble(p);
    if (lowNibble(p) != 0) row.channel->vibratoDepth = lowNibble(p);
    vibrato(row.channel);
}

void tremoloStart(CellContext& row) {
    uint8_t p = row.cell->effectParam;
    if (highNibble(p) != 0) row.channel->tremoloSpeed = highNibble(p);
    if (lowNibble(p) != 0) row.channel->tremoloDepth = lowNibble(p);
}

void sampleOffset(CellContext& row) {
    Channel* c = row.channel;
    if (row.cell->effectParam != 0) c->sampleOffsetMemory = row.cell->effectParam;
    uint32_t offset = c->sampleOffsetMemory * 256;
    const Sample* s = row.resolved.sample;
    if (offset < s->loopStart + s->loopLength) {
        c->voice->startOffset = static_cast<int32_t>(offset);
    } else {
        // At or beyond the loop end: rewind what plays instead of starting a note.
        c->updateFlags &= ~TRIGGER;
        c->updateFlags |= REWIND;
    }
}

void positionJump(CellContext& row) {
    Song* song = row.song;
    song->nextRow = 0;
    int32_t p = row.cell->effectParam;
    song->nextOrder = p < ordersInPlay(song) ? p : 0;
    *row.jumped = true;
}

void patternBreak(CellContext& row) {
    Song* song = row.song;
    uint8_t p = row.cell->effectParam;
    int32_t target = 10 * highNibble(p) + lowNibble(p);
    song->nextRow = target > 63 ? 0 : target;
    if (!*row.jumped) song->nextOrder = song->order + 1;
    if (song->nextOrder >= ordersInPlay(song)) song->nextOrder = 0;
}

void setSpeedOrTempo(CellContext& row) {
    uint8_t p = row.cell->effectParam;
    if (p < 32) {
        row.song->speed = p;  // 0 allowed: every tick then starts a row
    } else {
        setBpm(row.song, p);
    }
}

void panningSlideStart(CellContext& row) {
    if (row.cell->effectParam == 0) return;
    row.channel->panSlideMemory = row.cell->effectParam;
    row.channel->updateFlags |= PAN;
}

void multiRetriggerStart(CellContext& row) {
    uint8_t p = row.cell->effectParam;
    if (p == 0) return;
    row.channel->retrigVolumeMode = highNibble(p);
    row.channel->retrigInterval = lowNibble(p);
}

void tremorStart(CellContext& row) {
    uint8_t p = row.cell->effectParam;
    if (p != 0) {
        row.channel->tremorOnTicks = highNibble(p) + 1;
        row.channel->tremorOffTicks = lowNibble(p) + 1;
    }
    tremor(row.channel);
}

void extraFinePortamento(CellContext& row) {
    Channel* c = row.channel;
    uint8_t p = row.cell->effectParam;
    if (highNibble(p) == EXTRA_FINE_UP) {
        remember(c->extraFinePortaUpMemory, lowNibble(p));
        c->period = saturatingAdd(c->period, -c->extraFinePortaUpMemory);
    } else if (highNibble(p) == EXTRA_FINE_DOWN) {
        remember(c->extraFinePortaDownMemory, lowNibble(p));
        c->period = saturatingAdd(c->period, c->extraFinePortaDownMemory);
    }
}

void setFinetune(CellContext& row) {
    // Written into the sample itself, unscaled (0..15), for every later note
    // on every channel. The shared stand-in for "no sample" stays all zero.
    if (row.resolved.sample == &emptySample) return;
    row.resolved.sample->finetune = static_cast<int8_t>(lowNibble(row.cell->effectParam));
}

void patternLoop(CellContext& row) {
    Channel* c = row.channel;
    uint8_t y = lowNibble(row.cell->effectParam);
    if (y == 0) {
        c->patternLoopRow = row.song->row;
        return;
    }
    if (c->patternLoopCount == 0) {
        c->patternLoopCount = y;
    } else {
        c->patternLoopCount -= 1;
    }
    if (c->patternLoopCount != 0) row.song->nextRow = c->patternLoopRow;
}

// EA and EB share one memory.
void fineVolumeSlideUp(CellContext& row) {
    Channel* c = row.channel;
    remember(c->fineVolumeSlideMemory, lowNibble(row.cell->effectParam));
    c->volume = slideVolumeUp(c->volume, c->fineVolumeSlideMemory);
}

void fineVolumeSlideDown(CellContext& row) {
    Channel* c = row.channel;
    remember(c->fineVolumeSlideMemory, lowNibble(row.cell->effectParam));
    c->volume = slideVolumeDown(c->volume, c->fineVolumeSlideMemory);
}

// E1 and E2: no bound of their own; the period stops only at the int32 limits.
void finePortamento(uint8_t& memory, uint8_t y, int32_t sign, Channel* c) {
    remember(memory, y);
    c->period = saturatingAdd(c->period, sign * 4 * memory);
}

void noteDelayStart(CellContext& row) {
    // The voice carries on with the old note; the later ticks start the new one.
    Channel* c = row.channel;
    c->updateFlags &= ~(FREQUENCY | VOLUME | PAN | TRIGGER);
    c->volume = row.savedVolume;
    c->period = row.savedPeriod;
    c->pan = row.savedPan;
}

// The pan envelope is not moved.
void envelopePosition(CellContext& row) {
    const Instrument* instrument = row.resolved.instrument;
    if (instrument->volumeEnvelopeFlags & ENVELOPE_ON) {
        setVolumeEnvelopePosition(row.channel, instrument, row.cell->effectParam);
    }
}

void extended(CellContext& row) {
    Channel* c = row.channel;
    uint8_t y = lowNibble(row.cell->effectParam);
    switch (highNibble(row.cell->effectParam)) {
        case EXTENDED_FINE_PORTAMENTO_UP: finePortamento(c->finePortaUpMemory, y, -1, c); break;
        case EXTENDED_FINE_PORTAMENTO_DOWN: finePortamento(c->finePortaDownMemory, y, +1, c); break;
        case EXTENDED_VIBRATO_WAVEFORM: c->waveControl = (c->waveControl & 0xF0) | y; break;
        case EXTENDED_SET_FINETUNE: setFinetune(row); break;
        case EXTENDED_PATTERN_LOOP: patternLoop(row); break;
        case EXTENDED_TREMOLO_WAVEFORM: c->waveControl = (c->waveControl & 0x0F) | (y << 4); break;
        case EXTENDED_SET_PANNING: c->pan = y * 16; c->updateFlags |= PAN; break;
        case EXTENDED_FINE_VOLUME_UP: fineVolumeSlideUp(row); break;
        case EXTENDED_FINE_VOLUME_DOWN: fineVolumeSlideDown(row); break;
        case EXTENDED_NOTE_DELAY: noteDelayStart(row); break;
        case EXTENDED_PATTERN_DELAY: row.song->patternDelayTicks = y * row.song->speed; break;
        default: break;  // E0, E3, EF; E9 and EC act on the later ticks
    }
}

// --- FastTracker 2 mode ----------------------------------------------------
// Memories that FT2 writes inside the effect (1xx, 2xx, 4xy, A/5/6, 7xy, Hxy,
// Pxy, Txy) are written on the later ticks, where those effects run.

void extraFinePortamentoFt2(CellContext& row) {
    Channel* c = row.channel;
    const uint8_t y = lowNibble(row.cell->effectParam);
    switch (highNibble(row.cell->effectParam)) {
        case EXTRA_FINE_UP:
            remember(c->extraFinePortaUpMemory, y);
            ft2SetPeriod(c, slidePeriodUpFt2(c->period, c->extraFinePortaUpMemory));
            break;
        case EXTRA_FINE_DOWN:
            remember(c->extraFinePortaDownMemory, y);
            ft2SetPeriod(c, slidePeriodDownFt2(c->period, c->extraFinePortaDownMemory));
            break;
        default: break;  // X with another high nibble does nothing
    }
}

// Bxx and Dxx change the order after the row; the last one on the row
// decides the row the next pattern starts at.
void positionJumpFt2(CellContext& row) {
    row.song->jumpOrder = row.cell->effectParam;
    row.song->breakRow = 0;
    row.song->jumpFlag = 1;
}

void patternBreakFt2(CellContext& row) {
    const uint8_t p = row.cell->effectParam;
    const int32_t target = 10 * highNibble(p) + lowNibble(p);
    row.song->breakRow = target > 63 ? 0 : target;
    row.song->jumpFlag = 1;
}

// The loop's row stays set for later patterns, and the jump goes through
// breakRow, where a later Dxx on the row overrides it.
void patternLoopFt2(CellContext& row) {
    Channel* c = row.channel;
    const uint8_t y = lowNibble(row.cell->effectParam);
    if (y == 0) {
        c->patternLoopRow = row.song->row;
        return;
    }
    if (c->patternLoopCount == 0) {
        c->patternLoopCount = y;
    } else if (--c->patternLoopCount == 0) {
        return;
    }
    row.song->breakRow = c->patternLoopRow;
    row.song->breakFlag = 1;
}

void envelopePositionFt2(CellContext& row) {
    Channel* c = row.channel;
    const Instrument* instrument = c->playingInstrument;
    const uint8_t p = row.cell->effectParam;
    if (instrument->volumeEnvelopeFlags & ENVELOPE_ON) {
        setEnvelopePositionFt2(volumeEnvelopeState(c), volumeEnvelopeShape(instrument), p);
    }
    // FT2 asks the volume envelope's sustain flag whether to move the panning
    // envelope, enabled or not.
    if (instrument->volumeEnvelopeFlags & ENVELOPE_SUSTAIN) {
        setEnvelopePositionFt2(panEnvelopeState(c), panEnvelopeShape(instrument), p);
    }
}

void extendedFt2(CellContext& row) {
    Channel* c = row.channel;
    const uint8_t y = lowNibble(row.cell->effectParam);
    switch (highNibble(row.cell->effectParam)) {
        case EXTENDED_FINE_PORTAMENTO_UP:
            remember(c->finePortaUpMemory, y);
            ft2SetPeriod(c, slidePeriodUpFt2(c->period, 4 * c->finePortaUpMemory));
            break;
        case EXTENDED_FINE_PORTAMENTO_DOWN:
            remember(c->finePortaDownMemory, y);
            ft2SetPeriod(c, slidePeriodDownFt2(c->period, 4 * c->finePortaDownMemory));
            break;
        case EXTENDED_GLISSANDO: c->glissando = y != 0; break;
        case EXTENDED_VIBRATO_WAVEFORM: c->waveControl = (c->waveControl & 0xF0) | y; break;
        case EXTENDED_PATTERN_LOOP: patternLoopFt2(row); break;
        case EXTENDED_TREMOLO_WAVEFORM: c->waveControl = (c->waveControl & 0x0F) | (y << 4); break;
        case EXTENDED_FINE_VOLUME_UP:
            remember(c->fineVolumeSlideMemory, y);
            ft2SetVolume(c, slideVolumeUp(c->volume, c->fineVolumeSlideMemory));
            break;
        case EXTENDED_FINE_VOLUME_DOWN:
            remember(c->fineVolumeDownMemory, y);
            ft2SetVolume(c, slideVolumeDown(c->volume, c->fineVolumeDownMemory));
            break;
        case EXTENDED_NOTE_CUT:
            if (y == 0) ft2SetVolume(c, 0);
            break;
        case EXTENDED_PATTERN_DELAY: row.song->patternDelayTicks = y * row.song->speed; break;
        default: break;  // E5 goes with the note, E9 and ED act later; FT2 has no E8
    }
}

void applyFirstTickEffectFt2(CellContext& row) {
    // A delayed note's cell does nothing on its first tick, volume column included.
    if (ft2IsNoteDelay(*row.cell)) return;
    Channel* c = row.channel;
    Song* song = row.song;
    const uint8_t column = applyVolumeColumnFt2(c, row.cell->volumeColumn);
    const uint8_t p = row.cell->effectParam;
    switch (row.cell->effect) {
        case EFFECT_SET_PANNING: c->pan = p; c->updateFlags |= PAN; break;
        case EFFECT_POSITION_JUMP: positionJumpFt2(row); break;
        case EFFECT_SET_VOLUME: ft2SetVolume(c, p > 64 ? 64 : p); break;
        case EFFECT_PATTERN_BREAK: patternBreakFt2(row); break;
        case EFFECT_EXTENDED: extendedFt2(row); break;
        case EFFECT_SPEED_OR_TEMPO: setSpeedOrTempo(row); break;  // F00: FT2's song stands still
        case EFFECT_SET_GLOBAL_VOLUME:
            song->globalVolume = p > 64 ? 64 : p;
            song->globalVolumeChanged = 1;
            break;
        case EFFECT_ENVELOPE_POSITION: envelopePositionFt2(row); break;
        case EFFECT_MULTI_RETRIGGER:
            rememberRetrigger(c, p);
            // Only when the volume column left its byte at 0 (FT2 reads it after its own work).
            if (column == 0) multiRetriggerStepFt2(row);
            break;
        case EFFECT_EXTRA_FINE_PORTAMENTO: extraFinePortamentoFt2(row); break;
        default: break;  // the rest act on the later ticks (K00 and 3xx with the note)
    }
}

}  // namespace

void applyFirstTickEffect(CellContext& row) {
    if (isFt2(row.song)) {
        applyFirstTickEffectFt2(row);
        return;
    }
    Channel* c = row.channel;
    Song* song = row.song;
    uint8_t p = row.cell->effectParam;
    switch (row.cell->effect) {
        case EFFECT_PORTAMENTO_UP: remember(c->portaUpMemory, p); break;
        case EFFECT_PORTAMENTO_DOWN: remember(c->portaDownMemory, p); break;
        case EFFECT_TONE_PORTAMENTO: tonePortamentoStart(row); break;
        case EFFECT_VIBRATO: vibratoStart(row); break;
        case EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE: tonePortamentoVolumeSlideStart(row); break;
        case EFFECT_VIBRATO_VOLUME_SLIDE: remember(c->volumeSlideMemory, p); vibrato(c); break;
        case EFFECT_TREMOLO: tremoloStart(row); break;
        case EFFECT_SET_PANNING: c->pan = p; c->updateFlags |= PAN; break;
        case EFFECT_SAMPLE_OFFSET: sampleOffset(row); break;
        case EFFECT_VOLUME_SLIDE: remember(c->volumeSlideMemory, p); break;
        case EFFECT_POSITION_JUMP: positionJump(row); break;
        case EFFECT_SET_VOLUME: c->volume = p > 64 ? 64 : p; break;
        case EFFECT_PATTERN_BREAK: patternBreak(row); break;
        case EFFECT_EXTENDED: extended(row); break;
        case EFFECT_SPEED_OR_TEMPO: setSpeedOrTempo(row); break;
        case EFFECT_SET_GLOBAL_VOLUME: song->globalVolume = p > 64 ? 64 : p; break;
        case EFFECT_GLOBAL_VOLUME_SLIDE: remember(song->globalVolumeSlideMemory, p); break;
        case EFFECT_ENVELOPE_POSITION: envelopePosition(row); break;
        case EFFECT_PANNING_SLIDE: panningSlideStart(row); break;
        case EFFECT_MULTI_RETRIGGER: multiRetriggerStart(row); break;
        case EFFECT_TREMOR: tremorStart(row); break;
        case EFFECT_EXTRA_FINE_PORTAMENTO: extraFinePortamento(row); break;
        default: break;  // 0 arpeggio and K act elsewhere; unknown numbers do nothing
    }
}

}  // namespace xm
