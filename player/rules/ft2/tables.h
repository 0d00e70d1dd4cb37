// The FastTracker 2 playback mode's tables and arithmetic: note periods with
// their 1/16-semitone finetune, the semitone rounding of arpeggio and
// glissando, the period-to-frequency wrap, the square-root pan law and the
// modulator waveforms. Plain functions of numbers; the sequencer decides when.
#pragma once
#include <cstdint>

namespace xm::engine::ft2 {

constexpr int32_t kNoteTableSize = 1936;  // 16 finetune steps x 121 notes
constexpr int32_t kHighestRealNote = 119;  // B-9; real notes 1..119 play

// Finetune in the table's steps: the upper five bits only, rounded down
// (-128..127 gives -16..15).
inline int32_t finetuneStep(int32_t finetune) { return finetune >> 3; }

// Period of table entry i (clamped into the table): linear 4 x (1936 - i);
// Amiga FT2's own table, C-4 at entry 784 = 1712 (irregular: it is built from
// ProTracker's periods, and its last 17 entries are nonsense FT2 carries).
int32_t tablePeriod(bool linear, int32_t index);

// Period of a real note (1 = C-0 with relative note 0) at a sample finetune.
int32_t notePeriod(bool linear, int32_t realNote, int32_t finetune);

// The period rounded to the nearest semitone at this finetune (half-way goes
// to the lower note), plus `semitones`; never above B-7, and the result never
// past entry 1551. Arpeggio uses 1..15 semitones, glissando 0.
int32_t roundedPeriod(bool linear, int32_t period, int32_t semitones, int32_t finetune);

// Frequency in Hz of a 16-bit period, wraparound included; 0 for period 0.
// Amiga: 8363 x 1712 / period as FT2 hears it, through its whole 16.16 step
// per frame at 44000 Hz (1712 sounds as 8362.79 Hz).
double frequency(bool linear, uint16_t period);

// Arpeggio step at down-counter value `counter`: 0 base note, 1 the high
// nibble, 2 the low nibble. The 16-entry table is read on past its end into
// the vibrato table, which is what FT2 does above 16 ticks per row.
int32_t arpeggioStep(int32_t counter);

// Vibrato and tremolo half-sine, 32 entries of 0..255.
int32_t vibratoSine(int32_t index);

// Square-root pan law entry: round(65536 x sqrt(n / 256)), n = 0..256.
int32_t panLaw(int32_t n);

// Channel volume on FT2's 0..256 scale from global volume (0..64), channel
// volume (0..64), fade level (0..32768) and volume envelope (0..64, or -1 when
// the instrument has none).
int32_t finalVolume(int32_t globalVolume, int32_t volume, int32_t fadeLevel, int32_t envelope);

// Panning 0..255 after the panning envelope, `envelope` in 1/256 units
// (0..64 x 256, 32 x 256 centre).
int32_t finalPan(int32_t pan, int32_t envelope);

// Auto-vibrato waveform -64..64 at position 0..255.
int32_t autoVibratoWave(uint8_t type, uint8_t position);

}  // namespace xm::engine::ft2
