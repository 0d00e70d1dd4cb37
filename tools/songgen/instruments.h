// The instruments of Veltrane, all synthesised here.
#pragma once
#include "tests/builder/xm_builder.h"

namespace songgen {

// 1-based instrument numbers as the patterns use them.
enum Instrument : int {
    INS_LEAD = 1,   // pulse-width-modulated lead, 16-bit, forward loop
    INS_BASS = 2,   // saw bass whose brightness closes, 16-bit, loop on the last cycle
    INS_PAD = 3,    // chorus of detuned saws, 16-bit, ping-pong loop
    INS_PLUCK = 4,  // Karplus-Strong string, 16-bit, no loop
    INS_CHIP = 5,   // square, 8-bit, single-cycle forward loop
    INS_KICK = 6,   // 8-bit
    INS_SNARE = 7,  // 8-bit
    INS_HATS = 8,   // closed hat below C-5, open hat from C-5; 8-bit
    INS_CRASH = 9,  // 8-bit
    INS_WIND = 10,  // looped filtered noise, 8-bit; pitched up it makes a riser
    INS_BELL = 11,  // two-operator FM bell, 16-bit, no loop
};

// Appends the instruments to the module in the order above.
void addInstruments(xmb::Module& module);

}  // namespace songgen
