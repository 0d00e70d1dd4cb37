// The one place that chooses between the two playback modes' rules: the
// engine's own (rules/) and FastTracker 2's (rules/ft2/). Everything else in
// the sequencer is the same in both modes; built for one mode (the programs),
// the other mode's rules drop out of the program.
#pragma once
#include <cstdint>

#include "player/play/player.h"

namespace xm::engine {

// A row's first tick on one channel: its note, instrument, volume column and
// effect, the envelopes and the voice update.
void startCell(Player* player, Channel* channel, const PatternCell* cell);
// A later tick of the row on one channel.
void continueCell(Player* player, Channel* channel, const PatternCell* cell);
// Where the row just started leads: nextOrder and nextRow (and, FT2 mode, how
// long its pattern delay lasts). Runs after the row's first tick.
void chooseFollowingRow(Player* player);
// Ticks in the current row.
int32_t rowLength(const Player* player);
// The channels as the mode starts them, after they have been cleared.
void startChannels(Player* player);

struct ChannelView {
    int32_t note;        // 0-based, -1 none
    int32_t instrument;  // 0-based, -1 none
    int32_t volume;      // 0..64 as the channel holds it, before envelopes (up to 255 from odd samples)
    int32_t period;      // the base period (default mode), the period heard (FT2 mode)
};
// What a channel plays, in one meaning for both modes.
ChannelView viewChannel(const Player* player, const Channel& channel);

}  // namespace xm::engine
