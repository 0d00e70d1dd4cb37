/*
 * Runs every later tick of the current row: processTickEffects walks the row's cells and the
 * channels array in step, and tickChannel does one channel. For each channel the order is fixed.
 * It clears deltas and flags, steps the envelopes, applies key-off fadeout, then the volume
 * column, then the effect, then auto-vibrato. Last comes updateVoice, which takes the flags and
 * offsets gathered on the way.
 */
#include "player/tick_effects.h"

#include "player/envelope.h"
#include "player/song_position.h"
#include "player/voice_update.h"
#include "player/volume_column.h"

namespace xm {

namespace {

// What one cell's later tick works with.
struct TickContext {
    Song* song;
    Channel* channel;
    const PatternCell* cell;
    // song supplies the tick counter and frequency flags; resolved holds the sample and instrument
    // the channel maps to.
    ResolvedChannel resolved;
};

uint8_t highNibble(uint8_t p) { return p >> 4; }
uint8_t lowNibble(uint8_t p) { return p & 15; }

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

void vibratoTick(Channel* c) {
    vibrato(c);
    advanceVibrato(c);
}

void volumeColumnTick(Channel* c, uint8_t v) {
    int32_t amount = v & 15;
    switch (v >> 4) {
        case 0x6: c->volume = slideVolumeDown(c->volume, amount); c->updateFlags |= VOLUME; break;
        case 0x7: c->volume = slideVolumeUp(c->volume, amount); c->updateFlags |= VOLUME; break;
        // Bx sets the depth even when x is 0, then runs one vibrato step.
        case 0xB: c->vibratoDepth = amount; vibratoTick(c); break;
        case 0xD: c->pan = saturatingAdd(c->pan, -amount); c->updateFlags |= PAN; break;  // the voice clamps
        case 0xE: c->pan = saturatingAdd(c->pan, amount); c->updateFlags |= PAN; break;
        case 0xF: tonePortamento(c); break;
        default: break;  // the other column values act on the first tick only
    }
}

void arpeggio(TickContext& t) {
    uint8_t p = t.cell->effectParam;
    if (p == 0) return;
    Channel* c = t.channel;
    int32_t phase = t.song->tick % 3;
    if (phase != 0) {
        int32_t n = phase == 1 ? highNibble(p) : lowNibble(p);
        if (t.song->flags & SONG_LINEAR_FREQUENCIES) {
            c->periodDelta = 64 * n;
        } else {
            // Here the finetune comes straight from the sample.
            int32_t f = t.resolved.sample->finetune;
            c->periodDelta = amigaPeriod(c->realNote + n, f) - amigaPeriod(c->realNote, f);
        }
    }
    c->updateFlags |= FREQUENCY;
}

// The period stops only at 56 going up and at the int32 limits, so that hours
// of 2FF (or of E1/X1 before a 1xx) stay defined.
void portamentoUp(Channel* c) {
    // With memory 0x10 the period drops by 64 per tick, stopping at 56.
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
    uint8_t m = song->globalVolumeSlideMemory;
    if (highNibble(m) != 0) {
        song->globalVolume += highNibble(m);
        if (song->globalVolume > 64) song->globalVolume = 64;
    } else if (lowNibble(m) != 0) {
        song->globalVolume -= lowNibble(m);
        if (song->globalVolume < 0) song->globalVolume = 0;
    }
    // No flag: each voice takes the new level at its channel's next volume update.
}

void panningSlide(Channel* c) {
    uint8_t m = c->panSlideMemory;
    // Unlike the column's pan slides, P clamps to 0..255: pan 250 with memory 0x80 ends at 255.
    if (highNibble(m) != 0) {
        c->pan += highNibble(m);
        if (c->pan > 255) c->pan = 255;
    } else if (lowNibble(m) != 0) {
        c->pan -= lowNibble(m);
        if (c->pan < 0) c->pan = 0;
    }
    c->updateFlags |= PAN;
}

int32_t retriggerVolume(int32_t volume, uint8_t mode) {
    switch (mode) {
        case 1: return volume - 1;
        case 2: return volume - 2;
        case 3: return volume - 4;
        case 4: return volume - 8;
        case 5: return volume - 16;
        // Mode 6 turns 48 into 32; mode 14 turns 48 into 72, which the caller clamps to 64.
        case 6: return volume * 2 / 3;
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

void multiRetrigger(TickContext& t) {
    Channel* c = t.channel;
    // songTick calls this path only for ticks other than 0, so a row's first retrigger falls on
    // the tick equal to the interval.
    if (c->retrigInterval == 0 || t.song->tick % c->retrigInterval != 0) return;
    if (c->retrigVolumeMode != 0) {
        c->volume = retriggerVolume(c->volume, c->retrigVolumeMode);
        clampVolume(c);
        c->updateFlags |= VOLUME;
    }
    c->updateFlags |= TRIGGER;
}

void noteDelayTick(TickContext& t) {
    Channel* c = t.channel;
    // This clears the flags raised so far this tick, envelope and fadeout ones included;
    // autoVibrato, which runs afterwards, raises FREQUENCY again.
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

void extendedTick(TickContext& t) {
    Channel* c = t.channel;
    int32_t y = lowNibble(t.cell->effectParam);
    switch (highNibble(t.cell->effectParam)) {
        case 0x9:
            if (y != 0 && t.song->tick % y == 0) c->updateFlags |= TRIGGER | VOLUME | FREQUENCY;
            break;
        case 0xC:
            if (t.song->tick == y) { c->volume = 0; c->updateFlags |= VOLUME; }
            break;
        case 0xD: noteDelayTick(t); break;
        default: break;  // the other sub-commands act on the first tick only
    }
}

void effectTick(TickContext& t) {
    Channel* c = t.channel;
    switch (t.cell->effect) {
        // Effects 0..0xF follow their hex digit and the letters continue from 16, so H, P, R and T
        // are 17, 25, 27 and 29.
        case 0x0: arpeggio(t); break;
        case 0x1: portamentoUp(c); break;
        case 0x2: portamentoDown(c); break;
        case 0x3: c->periodDelta = 0; tonePortamento(c); break;
        case 0x4: vibratoTick(c); break;
        case 0x5: c->periodDelta = 0; tonePortamento(c); volumeSlide(c); break;
        case 0x6: vibratoTick(c); volumeSlide(c); break;
        case 0x7: tremolo(c); break;
        case 0xA: volumeSlide(c); break;
        case 0xE: extendedTick(t); break;
        case 17: globalVolumeSlide(t.song); break;  // H
        case 25: panningSlide(c); break;            // P
        case 27: multiRetrigger(t); break;          // R
        case 29: tremor(c); break;                  // T
        default: break;  // effects that act on the first tick only
    }
}

void tickChannel(Song* song, Channel* c, const PatternCell* cell) {
    // instrument is dereferenced below without a check, so resolveChannel has to supply one.
    TickContext t{song, c, cell, resolveChannel(song, c)};
    const Instrument* instrument = t.resolved.instrument;
    // Deltas start at 0 each tick, so vibrato, tremolo and arpeggio offsets last one tick only.
    c->volumeDelta = 0;
    c->periodDelta = 0;
    c->updateFlags = 0;

    // Envelopes step before the effects; a finished envelope is skipped.
    if ((instrument->volumeEnvelopeFlags & ENVELOPE_ON) && !c->volumeEnvelopeDone) {
        stepEnvelope(c, volumeEnvelopeState(c), volumeEnvelopeShape(instrument), VOLUME);
    }
    if ((instrument->panEnvelopeFlags & ENVELOPE_ON) && !c->panEnvelopeDone) {
        stepEnvelope(c, panEnvelopeState(c), panEnvelopeShape(instrument), PAN);
    }
    if (c->keyOff) {
        // After key-off the fadeout volume drops by the instrument's fadeout each tick, floored at
        // 0: 32768 with fadeout 4096 reaches 0 after 8 ticks.
        c->fadeoutVolume -= instrument->fadeout;
        if (c->fadeoutVolume < 0) c->fadeoutVolume = 0;
        c->updateFlags |= VOLUME;
    }
    volumeColumnTick(c, cell->volumeColumn);
    effectTick(t);

    // Auto-vibrato adds to periodDelta after the effects, so it stacks on vibrato or arpeggio
    // offsets.
    autoVibrato(c, instrument);
    updateVoice(c, t.resolved.sample, song);
}

}  // namespace

void processTickEffects(Song* song) {
    const PatternCell* cells = currentRowCells(song);
    // With no current row, nothing advances this tick.
    if (cells == nullptr) return;
    int32_t count = channelsInPlay(song);
    // Cell i belongs to channels[i]; only the first count channels are ticked.
    for (int32_t i = 0; i < count; ++i) tickChannel(song, &channels[i], &cells[i]);
}

}  // namespace xm
