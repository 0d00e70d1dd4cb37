// FastTracker 2 mode: what a cell's note, instrument number and key-off do to
// a channel, in FT2's order; the resets they share with the retriggers and
// the note delay; the writes of volume and period that carry the heard ones
// along.
#pragma once
#include <cstdint>

#include "player/play/player.h"

namespace xm::engine {

// The cell's note as FT2 reads it: 1..96, kKeyOffNote, or 0 for none (also
// for the values no tracker writes).
constexpr uint8_t kKeyOffNote = 255;
uint8_t cellNote(const PatternCell& cell);

// Starts `note` (1..96; 0 replays the channel's last note) on the instrument
// last named in the pattern. `cell` is the cell the note stands in when its
// E5x and 9xx count (a first-tick trigger), null for retriggers and delays.
void ft2TriggerNote(const Song* song, Channel* c, uint8_t note, const PatternCell* cell);

// Key-off: releases the envelopes and starts the fadeout; without a volume
// envelope it silences the channel at once.
void ft2KeyOff(Channel* c);

// A volume command (the tremolo and tremor level goes with it) and a pitch
// slide (vibrato, arpeggio and glissando end with it).
void ft2SetVolume(Channel* c, int32_t volume);
void ft2SetPeriod(Channel* c, int32_t period);

// The playing sample's default volume and panning.
void ft2ResetVolumes(Channel* c);

// Envelopes, fadeout, auto-vibrato, key-off, retrigger and tremor counts back
// to the start, for the playing instrument.
void ft2ResetInstrument(Channel* c);

// A row's first tick on one channel up to its first-tick effects: the
// cell's note, instrument number and key-off, in FT2's order.
void ft2StartCell(const Song* song, Channel* c, const PatternCell* cell);

// EDx with x > 0: the cell's first tick does nothing.
bool ft2IsNoteDelay(const PatternCell& cell);

// The tick of the row as FT2 counts it for its effects: 0 .. speed - 1, from 0
// again in each repeat of a pattern delay.
int32_t ft2TickOfRow(const Player* player);

// The start state FT2 mode adds to playback's reset: centred channels with
// nothing playing, no pending position change.
void startChannelsFt2(Player* player);

// A row's first tick and its later ticks on one channel.
void startCellFt2(Player* player, Channel* channel, const PatternCell* cell);
void continueCellFt2(Player* player, Channel* channel, const PatternCell* cell);

}  // namespace xm::engine
