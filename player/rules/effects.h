// The effect column's numbers as cells store them, and the two nibbles of a
// parameter (E and X carry a sub-command in the high one).
#pragma once
#include <cstdint>

namespace xm::engine {

enum : uint8_t {
    EFFECT_ARPEGGIO = 0x0,
    EFFECT_PORTAMENTO_UP = 0x1,
    EFFECT_PORTAMENTO_DOWN = 0x2,
    EFFECT_TONE_PORTAMENTO = 0x3,
    EFFECT_VIBRATO = 0x4,
    EFFECT_TONE_PORTAMENTO_VOLUME_SLIDE = 0x5,
    EFFECT_VIBRATO_VOLUME_SLIDE = 0x6,
    EFFECT_TREMOLO = 0x7,
    EFFECT_SET_PANNING = 0x8,
    EFFECT_SAMPLE_OFFSET = 0x9,
    EFFECT_VOLUME_SLIDE = 0xA,
    EFFECT_POSITION_JUMP = 0xB,
    EFFECT_SET_VOLUME = 0xC,
    EFFECT_PATTERN_BREAK = 0xD,
    EFFECT_EXTENDED = 0xE,
    EFFECT_SPEED_OR_TEMPO = 0xF,
    EFFECT_SET_GLOBAL_VOLUME = 16,    // G
    EFFECT_GLOBAL_VOLUME_SLIDE = 17,  // H
    EFFECT_KEY_OFF = 20,              // K
    EFFECT_ENVELOPE_POSITION = 21,    // L
    EFFECT_PANNING_SLIDE = 25,        // P
    EFFECT_MULTI_RETRIGGER = 27,      // R
    EFFECT_TREMOR = 29,               // T
    EFFECT_EXTRA_FINE_PORTAMENTO = 33,  // X
};

// Sub-commands of E, in the parameter's high nibble.
enum : uint8_t {
    EXTENDED_FINE_PORTAMENTO_UP = 0x1,
    EXTENDED_FINE_PORTAMENTO_DOWN = 0x2,
    EXTENDED_GLISSANDO = 0x3,
    EXTENDED_VIBRATO_WAVEFORM = 0x4,
    EXTENDED_SET_FINETUNE = 0x5,
    EXTENDED_PATTERN_LOOP = 0x6,
    EXTENDED_TREMOLO_WAVEFORM = 0x7,
    EXTENDED_SET_PANNING = 0x8,
    EXTENDED_RETRIGGER = 0x9,
    EXTENDED_FINE_VOLUME_UP = 0xA,
    EXTENDED_FINE_VOLUME_DOWN = 0xB,
    EXTENDED_NOTE_CUT = 0xC,
    EXTENDED_NOTE_DELAY = 0xD,
    EXTENDED_PATTERN_DELAY = 0xE,
};

// Sub-commands of X, in the parameter's high nibble.
enum : uint8_t { EXTRA_FINE_UP = 0x1, EXTRA_FINE_DOWN = 0x2 };

inline uint8_t highNibble(uint8_t p) { return static_cast<uint8_t>(p >> 4); }
inline uint8_t lowNibble(uint8_t p) { return static_cast<uint8_t>(p & 15); }

// Effect memories: a parameter of 0 means "the last non-zero one".
inline void remember(uint8_t& memory, uint8_t value) {
    if (value != 0) memory = value;
}

}  // namespace xm::engine
