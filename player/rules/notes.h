// The engine's own rules for a cell on each tick of its row: on the first,
// the note and instrument it names and the channel reset they bring; on the
// later ones, the running effects.
#pragma once
#include "player/play/player.h"

namespace xm::engine {

void startCellDefault(Player* player, Channel* channel, const PatternCell* cell);
void continueCellDefault(Player* player, Channel* channel, const PatternCell* cell);

// The sample's finetune as this player hears it: E5x may have retuned it.
int32_t sampleFinetune(const Player* player, const Sample* sample);
// E5x: every later note of the sample, on any channel, takes the new finetune.
void retuneSample(Player* player, const Sample* sample, uint8_t finetune);

}  // namespace xm::engine
