#include "player/rules/ft2/sequencer.h"

#include "player/play/position.h"
#include "player/play/sequencer.h"

namespace xm::engine {

namespace {

// FT2 counts a speed of 0 down from 65536: its song stands still.
int32_t ticksPerPass(const Player* player) { return player->speed > 0 ? player->speed : 65536; }

constexpr int64_t kFt2MixRate = 44000;  // FT2's mixing rate with a Sound Blaster 16 at its best
constexpr uint64_t kWholeFrame = uint64_t{1} << 52;  // the carried fraction's 1

}  // namespace

// FT2 plays a pattern without a single note, instrument, volume or effect as
// 64 empty rows, whatever its row count.
int32_t rowsAtOrderFt2(const Song* song, int32_t order) {
    return holdsNoCellAt(song, order) ? 64 : rowsAtOrder(song, order);
}

// Where FT2's end of row leads, the repeats of a pattern delay included. A
// loop jump moves the row; a jump, or the pattern's end, changes the order
// and starts the next pattern at breakRow, which FT2 keeps until a pattern
// change uses it (a loop's row can thus start the next pattern). After a jump
// under a pattern delay the repeats play on at the destination, and the row
// after them follows.
//
// It runs once the row's first tick has done its work, so the row's speed is
// known whichever channel changed it: every repeat lasts that speed.
void chooseFollowingRowFt2(Player* player) {
    const int32_t repeats = player->patternDelayRepeats;
    player->patternDelayRepeats = 0;
    player->patternDelayTicks = repeats * ticksPerPass(player);
    int32_t row = player->row;
    int32_t order = player->order;
    int32_t delayLeft = repeats > 0 ? repeats + 1 : 0;
    for (int32_t pass = 0; pass <= repeats; ++pass) {
        row += 1;
        if (delayLeft > 0 && --delayLeft > 0) row -= 1;
        if (player->breakFlag) {
            player->breakFlag = 0;
            row = player->breakRow;
        }
        if (row >= rowsAtOrderFt2(player->song, order) || player->jumpFlag) {
            row = player->breakRow;
            player->breakRow = 0;
            player->jumpFlag = 0;
            order = orderAfter(player->song, player->jumpOrder >= 0 ? player->jumpOrder - 1 : order);
            player->jumpOrder = -1;
        }
    }
    player->nextRow = row;
    player->nextOrder = order;
}

int32_t rowLengthFt2(const Player* player) { return ticksPerPass(player) + player->patternDelayTicks; }

// FT2 mixed a whole number of frames per tick at 44000 Hz and dropped the
// rest, so its tempo runs slightly fast; at another rate the tick keeps that
// duration, with the fraction of a frame (52 bits, truncated) carried on.
void setTickLengthFt2(Player* player, int32_t bpm) {
    int64_t ft2Frames = (2 * kFt2MixRate + kFt2MixRate / 2) / bpm;
    if (ft2Frames < 1) ft2Frames = 1;
    const int64_t scaled = int64_t{player->rate} * ft2Frames;
    int64_t whole = scaled / kFt2MixRate;
    // rest / 44000 in 2^-52, in two halves of 26 bits so nothing overflows.
    const uint64_t rest = static_cast<uint64_t>(scaled % kFt2MixRate);
    const uint64_t high = (rest << 26) / kFt2MixRate;
    const uint64_t low = ((((rest << 26) % kFt2MixRate) << 26)) / kFt2MixRate;
    uint64_t fraction = (high << 26) + low;
    if (whole < 1) {
        // Only tempos far above anything a module can store: a tick is a frame.
        whole = 1;
        fraction = 0;
    }
    player->samplesPerTick = static_cast<int32_t>(whole);
    player->tickFractionStep = fraction;
}

int32_t carryTickFractionFt2(Player* player) {
    player->tickFraction += player->tickFractionStep;
    if (player->tickFraction < kWholeFrame) return 0;
    player->tickFraction -= kWholeFrame;
    return 1;
}

}  // namespace xm::engine
