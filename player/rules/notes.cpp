/*
 * Handles a cell on its row's first tick and on each later tick under the engine's default rules,
 * and keeps E5x's per-sample finetune overrides. startCellDefault takes the note and instrument,
 * sets the period and flags, and applies the sample reset and volume column. It then hands the row
 * to stepChannel as FIRST. continueCellDefault only clears the per-tick offsets and flags before
 * calling stepChannel with LATER.
 */
#include "player/rules/notes.h"

#include "player/play/channel_tick.h"
#include "player/rules/effects.h"
#include "player/rules/periods.h"
#include "player/rules/volume_column.h"

namespace xm::engine {

namespace {

bool isPortamentoCell(const PatternCell& cell) {
    // Tone portamento cells are 3xx, 5xy and any volume column 0xF0..0xFF; they keep the channel's
    // note and instrument.
    return cell.effect == EFFECT_TONE_PORTAMENTO || cell.effect == EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE ||
           cell.volumeColumn >= 0xF0;
}

// Note 0 is an empty cell and 255 a key-off; neither starts a note.
bool hasNote(const PatternCell& cell) { return cell.note != 0 && cell.note != 255; }

}  // namespace

int32_t sampleFinetune(const Player* player, const Sample* sample) {
    const uint8_t retuned = sample->number != 0 && sample->number <= player->song->numSamples
                                ? player->finetuneOverrides[sample->number]
                                : 0;
    // Override bytes carry 0x80, so an override to finetune 0 still reads as set; its low nibble
    // returns unscaled.
    return retuned ? retuned & 0x0F : sample->finetune;
}

void retuneSample(Player* player, const Sample* sample, uint8_t finetune) {
    // Kept unscaled (0..15), as the effect gives it. The stand-in for "no
    // sample" has no number and keeps its finetune of 0.
    if (sample->number == 0 || sample->number > player->song->numSamples) return;
    player->finetuneOverrides[sample->number] = uint8_t(0x80 | (finetune & 0x0F));
}

// Note, instrument, volume column, envelopes and effect of one cell.
void startCellDefault(Player* player, Channel* channel, const PatternCell* cell) {
    const bool portamento = isPortamentoCell(*cell);
    if (cell->instrument != 0 && !portamento) channel->instrument = cell->instrument - 1;
    if (hasNote(*cell) && !portamento) channel->note = cell->note - 1;

    // The context records the period, volume and pan as they stood before this row changes them.
    CellContext row{player, channel, cell, resolveChannel(player->song, channel),
                    channel->period, channel->volume, channel->pan};

    // The level a tremolo reached stays when the next row has another effect.
    if (channel->previousEffect == EFFECT_TREMOLO && cell->effect != EFFECT_TREMOLO) {
        channel->volume += channel->volumeDelta;
    }
    channel->volumeDelta = 0;
    channel->updateFlags = 0;
    channel->previousEffect = cell->effect;

    if (hasNote(*cell)) {
        const Sample* sample = row.resolved.sample;
        // The sum is taken as uint8_t and wraps.
        channel->realNote = static_cast<uint8_t>(cell->note - 1 + sample->relativeNote);
        channel->notePeriod = periodOfNote(player->song, channel->realNote, sampleFinetune(player, sample));
        // A portamento cell keeps the old period; notePeriod is the target that column F copies
        // into portaTarget.
        if (!portamento) channel->period = channel->notePeriod;
        channel->updateFlags |= TRIGGER;
    }
    channel->periodDelta = 0;
    channel->updateFlags |= FREQUENCY | VOLUME;

    if (cell->instrument != 0) resetChannelFromSample(channel, row.resolved.sample);
    // This comes after the sample reset, so the column's volume or pan wins over the sample
    // defaults.
    if (cell->volumeColumn != 0) applyVolumeColumn(channel, cell->volumeColumn);
    if (cell->note == 255 || cell->effect == EFFECT_KEY_OFF) channel->keyOff = 1;

    stepChannel(row, TickOfRow::FIRST);
}

void continueCellDefault(Player* player, Channel* channel, const PatternCell* cell) {
    CellContext t{player, channel, cell, resolveChannel(player->song, channel)};
    channel->volumeDelta = 0;
    channel->periodDelta = 0;
    channel->updateFlags = 0;
    stepChannel(t, TickOfRow::LATER);
}

}  // namespace xm::engine
