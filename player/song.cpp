/*
 * Defines the zero-initialised sample and instrument objects shared as defaults.
 */
#include "player/song.h"

namespace xm {

Sample emptySample{};
Instrument emptyInstrument{};

}  // namespace xm
