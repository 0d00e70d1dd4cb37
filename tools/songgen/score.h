// Writing music into patterns: a timeline of the rows as they play, and small
// notations for melodies, drum hits, bass figures and chord arpeggios.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "player/rules/effects.h"
#include "tests/builder/xm_builder.h"

namespace songgen {

// An E effect's parameter: the sub-command in the high nibble, y in the low.
inline uint8_t extended(uint8_t command, uint8_t y) { return uint8_t(command << 4 | y); }
// Volume-column bytes.
inline uint8_t vcVolume(int v) { return uint8_t(0x10 + v); }
inline uint8_t vcSlideDown(int x) { return uint8_t(0x60 + x); }
inline uint8_t vcSlideUp(int x) { return uint8_t(0x70 + x); }
inline uint8_t vcVibratoDepth(int x) { return uint8_t(0xB0 + x); }
inline uint8_t vcPan(int x) { return uint8_t(0xC0 + x); }
inline uint8_t vcPanLeft(int x) { return uint8_t(0xD0 + x); }
inline uint8_t vcPanRight(int x) { return uint8_t(0xE0 + x); }
inline uint8_t vcTonePorta(int x) { return uint8_t(0xF0 + x); }

// The song's rows in playing order: each pattern contributes its rows up to
// the one where playback leaves it (a pattern break ends it early). A
// position in the song is a row number on this timeline.
struct Timeline {
    xmb::Module* module;
    std::vector<int> patterns;    // in order-list order
    std::vector<int> startRows;   // first timeline row of each
    std::vector<int> playedRows;  // rows of each that play
    int totalRows = 0;
};

constexpr int kRowsPerBar = 16;

// Appends a pattern of `rows` rows of which the first `played` rows play.
// Returns its first timeline row.
int addSection(Timeline& t, int rows, int played);
// The cell at a timeline row; rows beyond the song fall on a scratch cell.
xmb::Cell& cellAt(Timeline& t, int row, int channel);

// XM note number (1 = C-0) of a name such as "A4", "C#5" or "Bb3".
int noteNumber(const std::string& name);

void putNote(Timeline& t, int row, int channel, int note, int instrument, int volume = -1);
void putKeyOff(Timeline& t, int row, int channel);
void putVolume(Timeline& t, int row, int channel, uint8_t volumeColumn);
void putEffect(Timeline& t, int row, int channel, uint8_t effect, uint8_t param);

// How a melody line is played.
struct LineStyle {
    int instrument = 1;
    int volume = 40;            // 0..64
    int transpose = 0;          // semitones
    uint8_t vibrato = 0x52;     // 4xy for held notes marked ~
    uint8_t slide = 0x08;       // 3xx speed for notes marked >
    uint8_t fall = 0x10;        // 2xx speed for notes marked backslash
    bool keepEffects = true;    // false: notes only (for an echo that stays plain)
    bool vibratoInVolumeColumn = false;  // ~ as volume-column vibrato (depth only)
};

// Melody notation, one token per note, separated by spaces:
//   E5:4    note E-5 held 4 rows          .:4   silence, nothing written
//   -:4     key off, then 4 rows of rest
// Marks after the length: ~ vibrato from the fourth row on, > tone portamento
// from the previous note, \ falls away over its last two rows, ' cut short
// after two ticks (staccato), ! accent (louder), ^ ornament: a grace note a
// semitone below, the main note delayed by three ticks.
// Returns the timeline row after the line.
int writeLine(Timeline& t, int channel, int row, const std::string& text, const LineStyle& style);

// Drum hits, one character per row: '.' nothing; other characters are looked
// up in `kinds` (a string of characters) and play note `notes[i]` at volume
// `volumes[i]` of `instrument`.
struct HitKind {
    char symbol;
    int note;
    int volume;
};
void writeHits(Timeline& t, int channel, int row, const std::string& pattern, int instrument,
               const std::vector<HitKind>& kinds);

// A chord: its name, the root for the bass (XM note in octave 2) and three
// pad notes (octaves 3 and 4), voiced for smooth movement.
struct Chord {
    const char* name;
    int bassRoot;
    int pad[3];
    bool major;
};
const Chord& chord(const std::string& name);

// Bass figure over one bar, one character per row: R root, O octave, F fifth
// (lower case: a softer ghost of the same), '-' key off, '.' nothing,
// '/' slide (tone portamento) to the next bar's root.
void writeBassBar(Timeline& t, int channel, int row, const std::string& figure,
                  const Chord& chord, const Chord& next, int instrument, int volume);

// Arpeggio over a chord, one character per row: digits 0..5 index the chord's
// pad tones from low to high over two octaves, moved by `octaveShift`
// octaves; '.' nothing.
void writeArpBar(Timeline& t, int channel, int row, const std::string& figure,
                 const Chord& chord, int octaveShift, int instrument, int volume);

}  // namespace songgen
