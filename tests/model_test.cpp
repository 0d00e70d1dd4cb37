#include <gtest/gtest.h>

#include <cstddef>

#include "player/play/channel.h"
#include "player/module/song.h"

namespace {

TEST(Model, CellsArePlainFiveByteRecords) {
    EXPECT_EQ(sizeof(xm::PatternCell), 5u);
    EXPECT_EQ(offsetof(xm::PatternCell, effectParam), 4u);
}

TEST(Model, SharedEmptyRecordsAreAllZero) {
    EXPECT_EQ(xm::emptySample.data, nullptr);
    EXPECT_EQ(xm::emptySample.length, 0u);
    EXPECT_EQ(xm::emptySample.loopMode, 0);
    EXPECT_EQ(xm::emptyInstrument.numSamples, 0);
    EXPECT_EQ(xm::emptyInstrument.volumeEnvelopeFlags, 0);
    EXPECT_EQ(xm::emptyInstrument.fadeout, 0);
}

}  // namespace
