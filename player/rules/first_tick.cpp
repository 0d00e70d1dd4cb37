/*
 * Carries out the effect column's first-tick work for the generic mode. applyFirstTickEffect
 * switches on the cell's effect and does one of two things: it stores a parameter in a channel or
 * player memory for the later ticks to use, or it acts at once. Acting at once changes the channel
 * (volume, pan, period, the voice's start offset) or the player (next row and order, speed, tempo,
 * global volume, pattern delay). Changes that must reach the voice travel through the channel's
 * updateFlags. PAN is set for a new pan, and FREQUENCY or TRIGGER is cleared where the old note
 * must keep sounding unchanged. The E effects pass through a second switch, keyed on the
 * parameter's high nibble, in extended.
 */
#include "player/rules/first_tick.h"

#include "player/rules/effects.h"
#include "player/rules/envelopes.h"
#include "player/rules/notes.h"
#include "player/play/tempo.h"
#include "player/rules/periods.h"
#include "player/rules/later_ticks.h"
#include "player/rules/modulators.h"
#include "player/rules/volume_column.h"
#include "player/rules/slides.h"

namespace xm::engine {

namespace {

void tonePortamentoStart(CellContext& row) {
    Channel* c = row.channel;
    remember(c->portaSpeed, row.cell->effectParam);
    // The note's period becomes the target, and clearing FREQUENCY and TRIGGER keeps the old note
    // playing at its pitch, so the later ticks slide toward the target rather than starting the
    // new note.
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
    // A zero nibble keeps the previous value: 0x48 sets speed 4 and depth 8, and a later 0x40
    // changes only the speed. The vibrato is then applied on this tick as well.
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
    // The parameter counts 256-sample steps, and 0 reuses the last one: 0x10 gives offset 4096.
    uint32_t offset = c->sampleOffsetMemory * 256;
    const Sample* s = row.resolved.sample;
    // Compared with the loop's end: with loopStart 1000 and loopLength 2000, any offset below 3000
    // is used as the start.
    if (offset < s->loopStart + s->loopLength) {
        c->voice->startOffset = static_cast<int32_t>(offset);
    } else {
        // At or beyond the loop end: rewind what plays instead of starting a note.
        c->updateFlags &= ~TRIGGER;
        c->updateFlags |= REWIND;
    }
}

void positionJump(CellContext& row) {
    Player* player = row.player;
    player->nextRow = 0;
    int32_t p = row.cell->effectParam;
    // An order past the last one in play falls back to order 0. rowJumped lets a pattern break
    // handled after this on the same row keep this order.
    player->nextOrder = p < ordersInPlay(player->song) ? p : 0;
    player->rowJumped = true;
}

void patternBreak(CellContext& row) {
    Player* player = row.player;
    uint8_t p = row.cell->effectParam;
    // The two hex digits are read as decimal digits: D32 gives row 32, D1A gives 10 + 10 = 20, and
    // D64 (64, above 63) gives row 0.
    int32_t target = 10 * highNibble(p) + lowNibble(p);
    player->nextRow = target > 63 ? 0 : target;
    // Without a jump on the row, the break goes to the next order; the following line wraps an
    // order past the end back to 0.
    if (!player->rowJumped) player->nextOrder = player->order + 1;
    if (player->nextOrder >= ordersInPlay(player->song)) player->nextOrder = 0;
}

}  // namespace

void setSpeedOrTempo(CellContext& row) {
    uint8_t p = row.cell->effectParam;
    if (p < 32) {
        row.player->speed = p;  // 0 allowed: every tick then starts a row
    } else {
        setBpm(row.player, p);
    }
}

namespace {

void panningSlideStart(CellContext& row) {
    // A zero parameter leaves both the memory and the PAN flag as they were.
    if (row.cell->effectParam == 0) return;
    row.channel->panSlideMemory = row.cell->effectParam;
    row.channel->updateFlags |= PAN;
}

void multiRetriggerStart(CellContext& row) {
    uint8_t p = row.cell->effectParam;
    // Only R00 keeps both old values; otherwise both nibbles are stored, zeros included, so R05
    // sets volume mode 0.
    if (p == 0) return;
    row.channel->retrigVolumeMode = highNibble(p);
    row.channel->retrigInterval = lowNibble(p);
}

void tremorStart(CellContext& row) {
    uint8_t p = row.cell->effectParam;
    if (p != 0) {
        // The +1 makes T23 give 3 ticks on and 4 off. The tremor is then applied on this tick too.
        row.channel->tremorOnTicks = highNibble(p) + 1;
        row.channel->tremorOffTicks = lowNibble(p) + 1;
    }
    tremor(row.channel);
}

void extraFinePortamento(CellContext& row) {
    Channel* c = row.channel;
    uint8_t p = row.cell->effectParam;
    // X1y lowers the period by the memory in single units, and X2y raises it; E1y and E2y use 4
    // units per step. Any other high nibble does nothing.
    if (highNibble(p) == EXTRA_FINE_UP) {
        remember(c->extraFinePortaUpMemory, lowNibble(p));
        c->period = saturatingAdd(c->period, -c->extraFinePortaUpMemory);
    } else if (highNibble(p) == EXTRA_FINE_DOWN) {
        remember(c->extraFinePortaDownMemory, lowNibble(p));
        c->period = saturatingAdd(c->period, c->extraFinePortaDownMemory);
    }
}

// Unscaled (0..15), for every later note of the sample on every channel.
void setFinetune(CellContext& row) { retuneSample(row.player, row.resolved.sample, lowNibble(row.cell->effectParam)); }

void patternLoop(CellContext& row) {
    Channel* c = row.channel;
    uint8_t y = lowNibble(row.cell->effectParam);
    if (y == 0) {
        // E60 marks this row as the channel's loop start; nothing jumps.
        c->patternLoopRow = row.player->row;
        return;
    }
    // A count of 0 means a fresh loop. With E62 the first pass sets 2 and jumps, the second drops
    // it to 1 and jumps, and the third drops it to 0 and goes on. The body therefore plays three
    // times, and the count is left at 0 for the next loop.
    if (c->patternLoopCount == 0) {
        c->patternLoopCount = y;
    } else {
        c->patternLoopCount -= 1;
    }
    if (c->patternLoopCount != 0) row.player->nextRow = c->patternLoopRow;
}

// EA and EB share one memory: each keeps its value in both.
void rememberFineVolumeSlide(Channel* c, uint8_t y) {
    remember(c->fineVolumeUpMemory, y);
    remember(c->fineVolumeDownMemory, y);
}

void fineVolumeSlideUp(CellContext& row) {
    Channel* c = row.channel;
    rememberFineVolumeSlide(c, lowNibble(row.cell->effectParam));
    c->volume = slideVolumeUp(c->volume, c->fineVolumeUpMemory);
}

void fineVolumeSlideDown(CellContext& row) {
    Channel* c = row.channel;
    rememberFineVolumeSlide(c, lowNibble(row.cell->effectParam));
    c->volume = slideVolumeDown(c->volume, c->fineVolumeDownMemory);
}

// E1 and E2: no bound of their own; the period stops only at the int32 limits.
void finePortamento(uint8_t& memory, uint8_t y, int32_t sign, Channel* c) {
    remember(memory, y);
    // The memory is scaled by 4: E13 moves the period by 12, down for E1 and up for E2.
    c->period = saturatingAdd(c->period, sign * 4 * memory);
}

void noteDelayStart(CellContext& row) {
    // The voice carries on with the old note; the later ticks start the new one.
    Channel* c = row.channel;
    // Puts back the volume, period and pan saved in the context, so the cell's own settings
    // neither show nor reach the voice on this tick.
    c->updateFlags &= ~(FREQUENCY | VOLUME | PAN | TRIGGER);
    c->volume = row.savedVolume;
    c->period = row.savedPeriod;
    c->pan = row.savedPan;
}

// The pan envelope is not moved.
void envelopePosition(CellContext& row) {
    const Instrument* instrument = row.resolved.instrument;
    // The parameter becomes the volume envelope's position, but only while that envelope is on.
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
        // waveControl holds the vibrato waveform in its low four bits and the tremolo waveform in
        // its high four.
        case EXTENDED_VIBRATO_WAVEFORM: c->waveControl = (c->waveControl & 0xF0) | y; break;
        case EXTENDED_SET_FINETUNE: setFinetune(row); break;
        case EXTENDED_PATTERN_LOOP: patternLoop(row); break;
        case EXTENDED_TREMOLO_WAVEFORM: c->waveControl = (c->waveControl & 0x0F) | (y << 4); break;
        // The 0..15 value is spread over the pan range: E8F gives 240.
        case EXTENDED_SET_PANNING: c->pan = y * 16; c->updateFlags |= PAN; break;
        case EXTENDED_FINE_VOLUME_UP: fineVolumeSlideUp(row); break;
        case EXTENDED_FINE_VOLUME_DOWN: fineVolumeSlideDown(row); break;
        case EXTENDED_NOTE_DELAY: noteDelayStart(row); break;
        // Counted in ticks at the speed set so far: at speed 6, EE2 gives 12. A speed set
        // afterwards on the same row is not reflected.
        case EXTENDED_PATTERN_DELAY: row.player->patternDelayTicks = y * row.player->speed; break;
        default: break;  // E0, E3, EF; E9 and EC act on the later ticks
    }
}

}  // namespace

void applyFirstTickEffect(CellContext& row) {
    Channel* c = row.channel;
    Player* player = row.player;
    uint8_t p = row.cell->effectParam;
    switch (row.cell->effect) {
        case EFFECT_PORTAMENTO_UP: remember(c->portaUpMemory, p); break;
        case EFFECT_PORTAMENTO_DOWN: remember(c->portaDownMemory, p); break;
        case EFFECT_TONE_PORTAMENTO: tonePortamentoStart(row); break;
        case EFFECT_VIBRATO: vibratoStart(row); break;
        case EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE: tonePortamentoVolumeSlideStart(row); break;
        // Stores the slide memory and runs the vibrato with its stored speed and depth; the
        // parameter is not read as a vibrato setting.
        case EFFECT_VIBRATO_VOLUME_SLIDE: remember(c->volumeSlideMemory, p); vibrato(c); break;
        case EFFECT_TREMOLO: tremoloStart(row); break;
        case EFFECT_SET_PANNING: c->pan = p; c->updateFlags |= PAN; break;
        case EFFECT_SAMPLE_OFFSET: sampleOffset(row); break;
        case EFFECT_VOLUME_SLIDE: remember(c->volumeSlideMemory, p); break;
        case EFFECT_POSITION_JUMP: positionJump(row); break;
        // Capped at 64: C80 gives 64.
        case EFFECT_SET_VOLUME: c->volume = p > 64 ? 64 : p; break;
        case EFFECT_PATTERN_BREAK: patternBreak(row); break;
        case EFFECT_EXTENDED: extended(row); break;
        case EFFECT_SPEED_OR_TEMPO: setSpeedOrTempo(row); break;
        case EFFECT_SET_GLOBAL_VOLUME: player->globalVolume = p > 64 ? 64 : p; break;
        case EFFECT_GLOBAL_VOLUME_SLIDE: remember(player->globalVolumeSlideMemory, p); break;
        case EFFECT_ENVELOPE_POSITION: envelopePosition(row); break;
        case EFFECT_PANNING_SLIDE: panningSlideStart(row); break;
        case EFFECT_MULTI_RETRIGGER: multiRetriggerStart(row); break;
        case EFFECT_TREMOR: tremorStart(row); break;
        case EFFECT_EXTRA_FINE_PORTAMENTO: extraFinePortamento(row); break;
        default: break;  // 0 arpeggio and K act elsewhere; unknown numbers do nothing
    }
}

}  // namespace xm::engine
