// What xm-play shows of a song: its pattern cells as trackers write them, the
// channel view, the pattern view and the module's information, as plain lines
// of text from the public API.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "xmplayer/xmplayer.h"

namespace play {

// Text a terminal shows as it is: plain ASCII, the rest as '?'.
std::string printable(const char* text);

// "C-4", "C#4"; "===" for key off; "..." for no note (0-based note for
// noteName, the cell's own numbering for cellNote).
std::string noteName(int32_t note);
std::string cellNote(uint8_t note);
// A cell as "C-4 01 40 A0F": note, instrument, volume column, effect with its
// parameter; dots where the cell has nothing. 13 columns.
std::string cellText(const xmplayer_cell& cell);

// One line per channel from `first` on, at most `lines`: number, muted mark
// ('M'), the note and instrument that sound (and the instrument's name), and
// a bar of the level heard.
std::vector<std::string> channelView(const xmplayer_module* module, uint32_t muted, int32_t first, int32_t lines);

// The heard pattern's rows from `around` rows before the heard row to as many
// after it, the heard one marked with '>', channels from `first` on as many as
// `columns` allow, under a line of channel numbers (muted ones marked).
std::vector<std::string> patternView(const xmplayer_module* module, const xmplayer_song_position& heard,
                                     uint32_t muted, int32_t first, int32_t around, int32_t columns);

// The module's title, tracker, sizes, and the instrument and sample names.
std::string moduleInfo(const xmplayer_module* module);

}  // namespace play
