#include "player/rules/ft2/notes.h"

#include "player/play/channel_tick.h"
#include "player/rules/effects.h"
#include "player/rules/ft2/tables.h"
#include "player/play/position.h"

namespace xm::engine {

namespace {

bool linear(const Song* song) { return (song->flags & SONG_LINEAR_FREQUENCIES) != 0; }

// FT2 plays a missing instrument (a number beyond the file's, or one stored
// without samples) as a placeholder that maps every note to one sample
// without data at volume 0 and centre pan; an instrument's keymap slot beyond
// its samples is a sample without data at volume 64 and centre pan. Either
// stops the voice; their defaults stay for the next instrument-only cell.
constexpr Sample sampleWithoutData(uint8_t volume) {
    Sample s{};
    s.volume = volume;
    s.panning = 128;
    return s;
}
constexpr Sample kPlaceholderSample = sampleWithoutData(0);
constexpr Sample kUnfilledSlot = sampleWithoutData(64);

// emptyInstrument (no samples, envelopes, fadeout or auto-vibrato) is the placeholder.
const Instrument* instrumentOf(const Song* song, uint8_t number) {
    if (number == 0 || song->instruments == nullptr || number > song->numInstruments) {
        return &emptyInstrument;
    }
    const Instrument* instrument = &song->instruments[number - 1];
    return instrument->numSamples > 0 ? instrument : &emptyInstrument;
}

const Sample* sampleFor(const Instrument* instrument, uint8_t note) {
    if (instrument->numSamples == 0) return &kPlaceholderSample;
    const uint8_t slot = instrument->noteSampleMap[note - 1];
    return slot < instrument->numSamples ? instrument->samples[slot] : &kUnfilledSlot;
}

// Puts the envelope's tick one before its current point, so that a held
// sustain point is reached again, and passed, on the next tick.
void rewindEnvelope(int32_t* tick, int32_t point, const EnvelopePoint* points, uint8_t count) {
    if (count == 0) return;
    if (point >= count) point = count - 1;
    const int32_t x = points[point].tick;
    if (*tick >= x) *tick = (x - 1) & 0xFFFF;
}

void portaSetup(const Song* song, Channel* c, const PatternCell& cell, uint8_t note) {
    if (note == kKeyOffNote) {
        ft2KeyOff(c);
    } else if (note != 0) {
        const int32_t index = 16 * (note + c->playingSample->relativeNote) + ft2::finetuneStep(c->finetune);
        if (index >= 0 && index < ft2::kNoteTableSize) {
            c->portaTarget = ft2::tablePeriod(linear(song), index);
            c->portaDirection = c->portaTarget == c->period ? 0 : c->portaTarget > c->period ? 1 : 2;
        }
    }
    if (cell.instrument != 0) {
        ft2ResetVolumes(c);
        if (note != kKeyOffNote) ft2ResetInstrument(c);
    }
}

// The period that arpeggio and effect-column vibrato left on the voice goes
// back to the base period when the next row has no reason to keep it.
void restorePeriod(Channel* c, const PatternCell& cell) {
    const bool arpeggio = c->previousEffect == EFFECT_ARPEGGIO && c->previousParam != 0;
    auto isVibrato = [](uint8_t effect) {
        return effect == EFFECT_VIBRATO || effect == EFFECT_VIBRATO_VOLUME_SLIDE;
    };
    const bool vibrato = isVibrato(c->previousEffect) && !isVibrato(cell.effect);
    if (arpeggio || vibrato) {
        c->outPeriod = c->period;
        c->updateFlags |= FREQUENCY;
    }
}

// The cells FT2 deals with before it would trigger, in its order: a
// portamento (the volume column's first), K00, a cell without note. True when
// the cell was one of them; the note of such a cell is never triggered.
bool startCellWithoutTrigger(const Song* song, Channel* c, const PatternCell& cell, uint8_t note) {
    if (cell.volumeColumn >= 0xF0) {
        const uint8_t speed = lowNibble(cell.volumeColumn);
        if (speed != 0) c->portaSpeed = static_cast<uint8_t>(speed * 16);
        portaSetup(song, c, cell, note);
        return true;
    }
    if (cell.effect == EFFECT_TONE_PORTAMENTO || cell.effect == EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE) {
        if (cell.effect == EFFECT_TONE_PORTAMENTO && cell.effectParam != 0) c->portaSpeed = cell.effectParam;
        portaSetup(song, c, cell, note);
        return true;
    }
    if (cell.effect == EFFECT_KEY_OFF && cell.effectParam == 0) {
        // K00 ignores the note; with an instrument the note fades from its default volume.
        ft2KeyOff(c);
        if (cell.instrument != 0) ft2ResetVolumes(c);
        return true;
    }
    if (note != 0) return false;
    if (cell.instrument != 0) {
        ft2ResetVolumes(c);
        ft2ResetInstrument(c);
    }
    return true;
}

}  // namespace

uint8_t cellNote(const PatternCell& cell) {
    if (cell.note == kKeyOffNote) return kKeyOffNote;
    return cell.note <= 96 ? cell.note : 0;
}

void ft2TriggerNote(const Song* song, Channel* c, uint8_t note, const PatternCell* cell) {
    if (note == 0) note = c->lastNote;
    if (note == 0) return;
    c->lastNote = note;
    c->playingInstrument = instrumentOf(song, c->instrumentNumber);
    c->playingSample = sampleFor(c->playingInstrument, note);
    const Sample* s = c->playingSample;
    // 8-bit arithmetic: a note below C-0 wraps high and is refused with the rest.
    const uint8_t realNote = static_cast<uint8_t>(note + s->relativeNote);
    if (realNote > ft2::kHighestRealNote) return;

    c->defaultVolume = s->volume > 64 ? 64 : s->volume;
    c->defaultPan = s->panning;
    const bool finetuneInCell = cell != nullptr && cell->effect == EFFECT_EXTENDED &&
                                highNibble(cell->effectParam) == EXTENDED_SET_FINETUNE;
    // E5x: x * 16 - 128, so E50 is a semitone down and E58 none.
    c->finetune = finetuneInCell ? static_cast<int8_t>(lowNibble(cell->effectParam) * 16 - 128) : s->finetune;
    // Real note 0 keeps the old period, yet the voice restarts: FT2 does so.
    if (realNote >= 1) c->period = c->outPeriod = ft2::notePeriod(linear(song), realNote, c->finetune);

    uint32_t offset = 0;
    if (cell != nullptr && cell->effect == EFFECT_SAMPLE_OFFSET) {
        if (cell->effectParam != 0) c->sampleOffsetMemory = cell->effectParam;
        offset = c->sampleOffsetMemory * 256;
    }
    c->voice->startOffset = static_cast<int32_t>(offset);
    c->updateFlags |= TRIGGER | VOLUME | PAN | FREQUENCY;
}

void ft2KeyOff(Channel* c) {
    c->keyOff = 1;
    const Instrument* ins = c->playingInstrument;
    if (ins->volumeEnvelopeFlags & ENVELOPE_ON) {
        rewindEnvelope(&c->volumeEnvelopeTick, c->volumeEnvelopePoint, ins->volumeEnvelope,
                       ins->volumePointCount);
    } else {
        ft2SetVolume(c, 0);
    }
    // FT2 tests the panning envelope's flag the wrong way round: an enabled
    // panning envelope is never rewound, so it stays on its sustain point.
    if (!(ins->panEnvelopeFlags & ENVELOPE_ON)) {
        rewindEnvelope(&c->panEnvelopeTick, c->panEnvelopePoint, ins->panEnvelope, ins->panPointCount);
    }
}

void ft2SetVolume(Channel* c, int32_t volume) {
    c->volume = volume;
    c->outVolume = volume;
    c->updateFlags |= VOLUME;
}

void ft2SetPeriod(Channel* c, int32_t period) {
    c->period = period;
    c->outPeriod = period;
    c->updateFlags |= FREQUENCY;
}

void ft2ResetVolumes(Channel* c) {
    ft2SetVolume(c, c->defaultVolume);
    c->pan = c->defaultPan;
    c->updateFlags |= PAN;
}

void ft2ResetInstrument(Channel* c) {
    const Instrument* ins = c->playingInstrument;
    // Bit 2 of a waveform nibble keeps the phase (FT2 reads no other bit).
    if (!(c->waveControl & 0x04)) c->vibratoPosition = 0;
    if (!(c->waveControl & 0x40)) c->tremoloPosition = 0;
    c->retrigCount = 0;
    c->tremorState = 0;
    c->keyOff = 0;
    // One tick before the start: the envelope step advances before it reads.
    if (ins->volumeEnvelopeFlags & ENVELOPE_ON) {
        c->volumeEnvelopeTick = 0xFFFF;
        c->volumeEnvelopePoint = 0;
    }
    if (ins->panEnvelopeFlags & ENVELOPE_ON) {
        c->panEnvelopeTick = 0xFFFF;
        c->panEnvelopePoint = 0;
    }
    c->fadeoutStep = ins->fadeout;
    c->fadeoutVolume = 65536;
    if (ins->autoVibratoDepth > 0) {
        c->autoVibratoPosition = 0;
        if (ins->autoVibratoSweep > 0) {
            c->autoVibratoAmplitude = 0;
            c->autoVibratoSweepStep = static_cast<uint16_t>(ins->autoVibratoDepth * 256 / ins->autoVibratoSweep);
        } else {
            c->autoVibratoAmplitude = static_cast<uint16_t>(ins->autoVibratoDepth * 256);
            c->autoVibratoSweepStep = 0;
        }
    }
}

void ft2StartCell(const Song* song, Channel* c, const PatternCell* cell) {
    restorePeriod(c, *cell);
    c->previousEffect = cell->effect;
    c->previousParam = cell->effectParam;
    if (cell->instrument != 0) c->instrumentNumber = cell->instrument;
    // A delayed note does nothing on the first tick, not even its volume column.
    if (ft2IsNoteDelay(*cell)) return;

    const uint8_t note = cellNote(*cell);
    // E90 plays its cell as a plain note, the last note when it has none.
    const bool retrigger = cell->effect == EFFECT_EXTENDED && cell->effectParam == 0x90;
    if (!retrigger && startCellWithoutTrigger(song, c, *cell, note)) return;
    if (note == kKeyOffNote) {
        ft2KeyOff(c);
    } else {
        ft2TriggerNote(song, c, note, cell);
    }
    if (cell->instrument != 0) {
        ft2ResetVolumes(c);
        // Key-off with an instrument keeps the key-off: the note fades from its default volume.
        if (note != kKeyOffNote) ft2ResetInstrument(c);
    }
}

bool ft2IsNoteDelay(const PatternCell& cell) {
    return cell.effect == EFFECT_EXTENDED && highNibble(cell.effectParam) == EXTENDED_NOTE_DELAY &&
           lowNibble(cell.effectParam) != 0;
}

int32_t ft2TickOfRow(const Player* player) {
    // A pattern-delay repeat counts its ticks from 0 again.
    return player->speed > 0 ? player->tick % player->speed : player->tick;
}

void startChannelsFt2(Player* player) {
    player->breakRow = 0;
    player->jumpOrder = -1;
    player->breakFlag = 0;
    player->jumpFlag = 0;
    player->globalVolumeChanged = 0;
    const int32_t used = channelsInPlay(player->song);
    for (int32_t i = 0; i < used; ++i) {
        player->channels[i].pan = 128;
        player->channels[i].playingInstrument = &emptyInstrument;
        player->channels[i].playingSample = &emptySample;
    }
}

// The cell's note and instrument in FT2's order, then the step every tick
// takes, on the instrument and sample that play.
void startCellFt2(Player* player, Channel* channel, const PatternCell* cell) {
    channel->updateFlags = 0;
    ft2StartCell(player->song, channel, cell);
    CellContext row{player, channel, cell, {channel->playingInstrument, channel->playingSample}};
    stepChannelFt2(row, TickOfRow::FIRST);
}

void continueCellFt2(Player* player, Channel* channel, const PatternCell* cell) {
    CellContext t{player, channel, cell, {channel->playingInstrument, channel->playingSample}};
    channel->volumeDelta = 0;
    channel->periodDelta = 0;
    channel->updateFlags = 0;
    stepChannelFt2(t, TickOfRow::LATER);
}

}  // namespace xm::engine
