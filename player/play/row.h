// First tick of a row: notes, instruments and first-tick effects of every cell.
#pragma once
#include "player/module/song.h"

namespace xm {

void processRow(Song* song);

}  // namespace xm
