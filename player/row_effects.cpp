/*
 * Carries out what the effect column does on the first tick of a row for one channel, plus the
 * volume-envelope placement behind effect L. applyFirstTickEffect reads the cell's effect and
 * parameter from the RowContext and dispatches to one helper per effect. The helpers write the
 * channel's effect memories, values and updateFlags, or the song's next order, next row, speed,
 * tempo and delays. Some helpers clear TRIGGER or FREQUENCY, so their result depends on running
 * after whatever sets those flags for the row. The shared jumped flag lets a position jump on an
 * earlier channel outrank a pattern break on a later one in the same row.
 */
#include "player/row_effects.h"

#include "player/envelope.h"
#include "player/volume_column.h"

namespace xm {

namespace {

uint8_t highNibble(uint8_t p) { return p >> 4; }
uint8_t lowNibble(uint8_t p) { return p & 15; }

// Effect memories: a parameter of 0 means "the last non-zero one".
void remember(uint8_t& memory, uint8_t value) {
    if (value != 0) memory = value;
}

// Clearing FREQUENCY and TRIGGER keeps the playing note from restarting and leaves its pitch alone
// on this tick; only portaTarget moves to the new note.
void tonePortamentoStart(RowContext& row) {
    Channel* c = row.channel;
    remember(c->portaSpeed, row.cell->effectParam);
    c->portaTarget = c->notePeriod;
    c->updateFlags &= ~(FREQUENCY | TRIGGER);
}

// Effects 5, 6 and A all write volumeSlideMemory, so one slide amount carries over between them.
void tonePortamentoVolumeSlideStart(RowContext& row) {
    Channel* c = row.channel;
    c->portaTarget = c->notePeriod;  // the portamento speed stays
    remember(c->volumeSlideMemory, row.cell->effectParam);
    c->updateFlags &= ~(FREQUENCY | TRIGGER);
}

// Each nibble is kept only when non-zero. For example, 0x30 sets speed 3 and keeps the old depth.
// The vibrato also runs once on this first tick.
void vibratoStart(RowContext& row) {
    uint8_t p = row.cell->effectParam;
    if (highNibble(p) != 0) row.channel->vibratoSpeed = highNibble(p);
    if (lowNibble(p) != 0) row.channel->vibratoDepth = lowNibble(p);
    vibrato(row.channel);
}

void tremoloStart(RowContext& row) {
    uint8_t p = row.cell->effectParam;
    if (highNibble(p) != 0) row.channel->tremoloSpeed = highNibble(p);
    if (lowNibble(p) != 0) row.channel->tremoloDepth = lowNibble(p);
}

// The offset is the remembered parameter times 256. For example, a parameter of 0x20 gives 8192;
// against a loop that ends at 8000, this rewinds the current voice instead of starting at 8192.
void sampleOffset(RowContext& row) {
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

// A target at or past ordersInPlay wraps to order 0. Setting *jumped stops a later pattern break
// in this row from replacing nextOrder.
void positionJump(RowContext& row) {
    Song* song = row.song;
    song->nextRow = 0;
    int32_t p = row.cell->effectParam;
    song->nextOrder = p < ordersInPlay(song) ? p : 0;
    *row.jumped = true;
}

// The parameter is read as two decimal digits: 0x25 gives row 25, and 0x1F gives 10 + 15 = 25 as
// well. Anything above 63, such as 0x64, gives row 0.
void patternBreak(RowContext& row) {
    Song* song = row.song;
    uint8_t p = row.cell->effectParam;
    int32_t target = 10 * highNibble(p) + lowNibble(p);
    song->nextRow = target > 63 ? 0 : target;
    if (!*row.jumped) song->nextOrder = song->order + 1;
    if (song->nextOrder >= ordersInPlay(song)) song->nextOrder = 0;
}

// Values 0..31 set the speed, and 32 and above set the BPM. For example, 0x20 gives a tempo of 32.
void setSpeedOrTempo(RowContext& row) {
    uint8_t p = row.cell->effectParam;
    if (p < 32) {
        row.song->speed = p;  // 0 allowed: every tick then starts a row
    } else {
        setBpm(row.song, p);
    }
}

// A zero parameter neither replaces the memory nor raises PAN.
void panningSlideStart(RowContext& row) {
    if (row.cell->effectParam == 0) return;
    row.channel->panSlideMemory = row.cell->effectParam;
    row.channel->updateFlags |= PAN;
}

void multiRetriggerStart(RowContext& row) {
    uint8_t p = row.cell->effectParam;
    if (p == 0) return;
    row.channel->retrigVolumeMode = highNibble(p);
    row.channel->retrigInterval = lowNibble(p);
}

// Both counts are the nibble plus one: 0x23 means 3 ticks on, then 4 ticks off. Zero keeps the old
// counts, and tremor runs once on this tick too.
void tremorStart(RowContext& row) {
    uint8_t p = row.cell->effectParam;
    if (p != 0) {
        row.channel->tremorOnTicks = highNibble(p) + 1;
        row.channel->tremorOffTicks = lowNibble(p) + 1;
    }
    tremor(row.channel);
}

// Up and down keep separate memories, and any high nibble other than 1 or 2 does nothing. The
// period moves by the bare nibble value, a quarter of E1/E2's step.
void extraFinePortamento(RowContext& row) {
    Channel* c = row.channel;
    uint8_t p = row.cell->effectParam;
    if (highNibble(p) == 1) {
        remember(c->extraFinePortaUpMemory, lowNibble(p));
        c->period = saturatingAdd(c->period, -c->extraFinePortaUpMemory);
    } else if (highNibble(p) == 2) {
        remember(c->extraFinePortaDownMemory, lowNibble(p));
        c->period = saturatingAdd(c->period, c->extraFinePortaDownMemory);
    }
}

void setFinetune(RowContext& row) {
    // Written into the sample itself, unscaled (0..15), for every later note
    // on every channel. The shared stand-in for "no sample" stays all zero.
    if (row.resolved.sample == &emptySample) return;
    row.resolved.sample->finetune = static_cast<int8_t>(lowNibble(row.cell->effectParam));
}

// E60 marks the current row as the loop start. With E62, the first pass sets the count to 2 and
// jumps back; the next pass leaves 1 and jumps; the pass after that leaves 0 and falls through.
// The section therefore plays three times, and the zero count lets a later loop start afresh. The
// count and the start row belong to the channel.
void patternLoop(RowContext& row) {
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
void fineVolumeSlideUp(RowContext& row) {
    Channel* c = row.channel;
    remember(c->fineVolumeSlideMemory, lowNibble(row.cell->effectParam));
    c->volume = slideVolumeUp(c->volume, c->fineVolumeSlideMemory);
}

void fineVolumeSlideDown(RowContext& row) {
    Channel* c = row.channel;
    remember(c->fineVolumeSlideMemory, lowNibble(row.cell->effectParam));
    c->volume = slideVolumeDown(c->volume, c->fineVolumeSlideMemory);
}

// E1 and E2: no bound of their own; the period stops only at the int32 limits.
void finePortamento(uint8_t& memory, uint8_t y, int32_t sign, Channel* c) {
    remember(memory, y);
    // The step is four times the memory: E13 lowers the period by 12.
    c->period = saturatingAdd(c->period, sign * 4 * memory);
}

void noteDelayStart(RowContext& row) {
    // The voice carries on with the old note; the later ticks start the new one.
    Channel* c = row.channel;
    // The row's note may already have overwritten these values, so the ones saved before the row
    // are put back.
    c->updateFlags &= ~(FREQUENCY | VOLUME | PAN | TRIGGER);
    c->volume = row.savedVolume;
    c->period = row.savedPeriod;
    c->pan = row.savedPan;
}

void extended(RowContext& row) {
    Channel* c = row.channel;
    uint8_t y = lowNibble(row.cell->effectParam);
    switch (highNibble(row.cell->effectParam)) {
        case 0x1: finePortamento(c->finePortaUpMemory, y, -1, c); break;
        case 0x2: finePortamento(c->finePortaDownMemory, y, +1, c); break;
        // E4 writes the vibrato waveform into the low nibble of waveControl, and E7 writes the
        // tremolo waveform into the high nibble.
        case 0x4: c->waveControl = (c->waveControl & 0xF0) | y; break;
        case 0x5: setFinetune(row); break;
        case 0x6: patternLoop(row); break;
        case 0x7: c->waveControl = (c->waveControl & 0x0F) | (y << 4); break;
        case 0x8: c->pan = y * 16; c->updateFlags |= PAN; break;
        case 0xA: fineVolumeSlideUp(row); break;
        case 0xB: fineVolumeSlideDown(row); break;
        case 0xD: noteDelayStart(row); break;
        // The delay is counted in ticks at the current speed: EE2 at speed 6 gives 12 ticks.
        case 0xE: row.song->patternDelayTicks = y * row.song->speed; break;
        default: break;  // E0, E3, EF; E9 and EC act on the later ticks
    }
}

}  // namespace

// Takes the last segment whose end tick is at or after position, then rebuilds the fraction as if
// the stepping had arrived there. For example, ticks 0, 10, 20 with values 64, 32, 0 and position
// 15 give j = 1, step = -2097152 / 10 = -209715, frac = 2097152 - 5 * 209715 = 1048577, and value
// 16. The point stored is j + 1, the next point to reach.
void setVolumeEnvelopePosition(Channel* channel, const Instrument* instrument, int32_t position) {
    int32_t n = instrument->volumePointCount;
    if (n > kMaxEnvelopePoints) n = kMaxEnvelopePoints;  // only the loaded points are real
    if (n == 0) return;
    const EnvelopePoint* points = instrument->volumeEnvelope;
    // As the envelope step reads them: values above 64 count as 64.
    auto value = [&](int32_t k) -> int64_t { return points[k].value > 64 ? 64 : points[k].value; };

    int32_t j = 0;
    while (j + 1 < n && position > points[j + 1].tick) ++j;
    channel->volumeEnvelopePoint = j;
    // A position past the last point's tick finishes the envelope at that point's value.
    if (j >= n - 1) {
        channel->volumeEnvelopeValue = static_cast<int32_t>(value(n - 1));
        channel->volumeEnvelopeDone = 1;
        return;
    }
    int64_t t = points[j].tick, a = value(j);
    int64_t u = points[j + 1].tick, b = value(j + 1);
    // A segment that does not move forward in time holds its start value,
    // as the envelope step treats it.
    int64_t step = u > t ? (b * 65536 - a * 65536) / (u - t) : 0;
    int64_t frac = a * 65536 + (position - t) * step;
    channel->volumeEnvelopeDone = 0;
    channel->volumeEnvelopeTick = position;
    channel->volumeEnvelopeStep = static_cast<int32_t>(step);
    channel->volumeEnvelopePoint = j + 1;
    channel->volumeEnvelopeFrac = static_cast<int32_t>(frac);
    channel->volumeEnvelopeValue = static_cast<int16_t>(static_cast<uint32_t>(frac) >> 16);
}

void applyFirstTickEffect(RowContext& row) {
    Channel* c = row.channel;
    Song* song = row.song;
    uint8_t p = row.cell->effectParam;
    switch (row.cell->effect) {
        case 0x1: remember(c->portaUpMemory, p); break;
        case 0x2: remember(c->portaDownMemory, p); break;
        case 0x3: tonePortamentoStart(row); break;
        case 0x4: vibratoStart(row); break;
        case 0x5: tonePortamentoVolumeSlideStart(row); break;
        // Effect 6 updates only the slide memory and reruns vibrato with the speed and depth
        // already stored.
        case 0x6: remember(c->volumeSlideMemory, p); vibrato(c); break;
        case 0x7: tremoloStart(row); break;
        case 0x8: c->pan = p; c->updateFlags |= PAN; break;
        case 0x9: sampleOffset(row); break;
        case 0xA: remember(c->volumeSlideMemory, p); break;
        case 0xB: positionJump(row); break;
        case 0xC: c->volume = p > 64 ? 64 : p; break;
        case 0xD: patternBreak(row); break;
        case 0xE: extended(row); break;
        case 0xF: setSpeedOrTempo(row); break;
        case 16: song->globalVolume = p > 64 ? 64 : p; break;                       // G
        case 17: remember(song->globalVolumeSlideMemory, p); break;                 // H
        case 21:                                                                     // L
            // L has no effect unless the resolved instrument's volume envelope is switched on.
            if (row.resolved.instrument->volumeEnvelopeFlags & ENVELOPE_ON) {
                setVolumeEnvelopePosition(c, row.resolved.instrument, p);
            }
            break;
        case 25: panningSlideStart(row); break;     // P
        case 27: multiRetriggerStart(row); break;   // R
        case 29: tremorStart(row); break;           // T
        case 33: extraFinePortamento(row); break;   // X
        default: break;  // 0 arpeggio and K act elsewhere; unknown numbers do nothing
    }
}

}  // namespace xm
