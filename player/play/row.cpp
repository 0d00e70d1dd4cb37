#include "player/play/row.h"

#include "player/play/channel_tick.h"
#include "player/rules/effects.h"
#include "player/rules/ft2/notes.h"
#include "player/rules/periods.h"
#include "player/rules/volume_column.h"

namespace xm {

namespace {

bool isPortamentoCell(const PatternCell& cell) {
    return cell.effect == EFFECT_TONE_PORTAMENTO || cell.effect == EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE ||
           cell.volumeColumn >= 0xF0;
}

bool hasNote(const PatternCell& cell) { return cell.note != 0 && cell.note != 255; }

// Note, instrument, volume column, envelopes and effect of one cell.
void processCell(Song* song, Channel* channel, const PatternCell* cell, bool* jumped) {
    bool portamento = isPortamentoCell(*cell);
    if (cell->instrument != 0 && !portamento) channel->instrument = cell->instrument - 1;
    if (hasNote(*cell) && !portamento) channel->note = cell->note - 1;

    CellContext row{song, channel, cell, resolveChannel(song, channel),
                    channel->period, channel->volume, channel->pan, jumped};

    // The level a tremolo reached stays when the next row has another effect.
    if (channel->previousEffect == EFFECT_TREMOLO && cell->effect != EFFECT_TREMOLO) {
        channel->volume += channel->volumeDelta;
    }
    channel->volumeDelta = 0;
    channel->updateFlags = 0;
    channel->previousEffect = cell->effect;

    if (hasNote(*cell)) {
        const Sample* sample = row.resolved.sample;
        channel->realNote = static_cast<uint8_t>(cell->note - 1 + sample->relativeNote);
        channel->notePeriod = periodOfNote(song, channel->realNote, sample->finetune);
        if (!portamento) channel->period = channel->notePeriod;
        channel->updateFlags |= TRIGGER;
    }
    channel->periodDelta = 0;
    channel->updateFlags |= FREQUENCY | VOLUME;

    if (cell->instrument != 0) resetChannelFromSample(channel, row.resolved.sample);
    if (cell->volumeColumn != 0) applyVolumeColumn(channel, cell->volumeColumn);
    if (cell->note == 255 || cell->effect == EFFECT_KEY_OFF) channel->keyOff = 1;

    stepChannel(row, TickOfRow::FIRST);
}

// FastTracker 2 mode: the cell's note and instrument in FT2's order, then the
// step every tick takes, on the instrument and sample that play.
void processCellFt2(Song* song, Channel* channel, const PatternCell* cell) {
    channel->updateFlags = 0;
    ft2StartCell(song, channel, cell);
    CellContext row{song, channel, cell, {channel->playingInstrument, channel->playingSample}};
    stepChannel(row, TickOfRow::FIRST);
}

}  // namespace

void processRow(Song* song) {
    song->nextOrder = -1;
    song->nextRow = -1;
    bool jumped = false;

    const PatternCell* cells = currentRowCells(song);
    if (cells == nullptr) return;
    int32_t count = channelsInPlay(song);
    // Channel by channel, voice update included: a later channel sees what an earlier one did.
    song->globalVolumeChanged = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (isFt2(song)) {
            processCellFt2(song, &channels[i], &cells[i]);
        } else {
            processCell(song, &channels[i], &cells[i], &jumped);
        }
    }
}

}  // namespace xm
