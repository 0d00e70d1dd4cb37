// FastTracker 2 mode's first-tick actions of the volume column and the effect
// column. Memories that FT2 writes inside the effect (1xx, 2xx, 4xy, A/5/6,
// 7xy, Hxy, Pxy, Txy) are written on the later ticks, where those effects run.
#include "player/rules/ft2/first_tick.h"

#include "player/rules/effects.h"
#include "player/rules/first_tick.h"
#include "player/rules/ft2/envelopes.h"
#include "player/rules/ft2/later_ticks.h"
#include "player/rules/ft2/notes.h"
#include "player/rules/ft2/periods.h"
#include "player/rules/ft2/volume_column.h"
#include "player/rules/slides.h"

namespace xm::engine {

namespace {
void extraFinePortamentoFt2(CellContext& row) {
    Channel* c = row.channel;
    const uint8_t y = lowNibble(row.cell->effectParam);
    switch (highNibble(row.cell->effectParam)) {
        case EXTRA_FINE_UP: slidePitchUpFt2(c, c->extraFinePortaUpMemory, y, 1); break;
        case EXTRA_FINE_DOWN: slidePitchDownFt2(c, c->extraFinePortaDownMemory, y, 1); break;
        default: break;  // X with another high nibble does nothing
    }
}

// Bxx and Dxx change the order after the row; the last one on the row
// decides the row the next pattern starts at.
void positionJumpFt2(CellContext& row) {
    row.player->jumpOrder = row.cell->effectParam;
    row.player->breakRow = 0;
    row.player->jumpFlag = 1;
}

void patternBreakFt2(CellContext& row) {
    const uint8_t p = row.cell->effectParam;
    const int32_t target = 10 * highNibble(p) + lowNibble(p);
    row.player->breakRow = target > 63 ? 0 : target;
    row.player->jumpFlag = 1;
}

// The loop's row stays set for later patterns, and the jump goes through
// breakRow, where a later Dxx on the row overrides it.
void patternLoopFt2(CellContext& row) {
    Channel* c = row.channel;
    const uint8_t y = lowNibble(row.cell->effectParam);
    if (y == 0) {
        c->patternLoopRow = row.player->row;
        return;
    }
    if (c->patternLoopCount == 0) {
        c->patternLoopCount = y;
    } else if (--c->patternLoopCount == 0) {
        return;
    }
    row.player->breakRow = c->patternLoopRow;
    row.player->breakFlag = 1;
}

void envelopePositionFt2(CellContext& row) {
    Channel* c = row.channel;
    const Instrument* instrument = c->playingInstrument;
    const uint8_t p = row.cell->effectParam;
    if (instrument->volumeEnvelopeFlags & ENVELOPE_ON) {
        setEnvelopePositionFt2(volumeEnvelopeStateFt2(c), volumeEnvelopeShape(instrument), p);
    }
    // FT2 asks the volume envelope's sustain flag whether to move the panning
    // envelope, enabled or not.
    if (instrument->volumeEnvelopeFlags & ENVELOPE_SUSTAIN) {
        setEnvelopePositionFt2(panEnvelopeStateFt2(c), panEnvelopeShape(instrument), p);
    }
}

void extendedFt2(CellContext& row) {
    Channel* c = row.channel;
    const uint8_t y = lowNibble(row.cell->effectParam);
    switch (highNibble(row.cell->effectParam)) {
        case EXTENDED_FINE_PORTAMENTO_UP: slidePitchUpFt2(c, c->finePortaUpMemory, y, 4); break;
        case EXTENDED_FINE_PORTAMENTO_DOWN: slidePitchDownFt2(c, c->finePortaDownMemory, y, 4); break;
        case EXTENDED_GLISSANDO: c->glissando = y != 0; break;
        case EXTENDED_VIBRATO_WAVEFORM: c->waveControl = (c->waveControl & 0xF0) | y; break;
        case EXTENDED_PATTERN_LOOP: patternLoopFt2(row); break;
        case EXTENDED_TREMOLO_WAVEFORM: c->waveControl = (c->waveControl & 0x0F) | (y << 4); break;
        case EXTENDED_FINE_VOLUME_UP:
            remember(c->fineVolumeUpMemory, y);
            ft2SetVolume(c, slideVolumeUp(c->volume, c->fineVolumeUpMemory));
            break;
        case EXTENDED_FINE_VOLUME_DOWN:
            remember(c->fineVolumeDownMemory, y);
            ft2SetVolume(c, slideVolumeDown(c->volume, c->fineVolumeDownMemory));
            break;
        case EXTENDED_NOTE_CUT:
            if (y == 0) ft2SetVolume(c, 0);
            break;
        case EXTENDED_PATTERN_DELAY:
            // Counted in repeats: the row's speed, whichever channel sets it, decides their length.
            row.player->patternDelayRepeats = y;
            break;
        default: break;  // E5 goes with the note, E9 and ED act later; FT2 has no E8
    }
}

}  // namespace

void applyFirstTickEffectFt2(CellContext& row) {
    // A delayed note's cell does nothing on its first tick, volume column included.
    if (ft2IsNoteDelay(*row.cell)) return;
    Channel* c = row.channel;
    Player* player = row.player;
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
            player->globalVolume = p > 64 ? 64 : p;
            player->globalVolumeChanged = 1;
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


}  // namespace xm::engine
