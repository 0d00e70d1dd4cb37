/*
 * Checks that a pattern cell is a five-byte record whose effect parameter sits at offset 4, and
 * that the shared empty sample and empty instrument have their checked fields at zero.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "player/play/channel.h"
#include "player/module/song.h"

namespace {

namespace engine = xm::engine;

TEST(Model, CellsArePlainFiveByteRecords) {
    EXPECT_EQ(sizeof(engine::PatternCell), 5u);
    EXPECT_EQ(offsetof(engine::PatternCell, effectParam), 4u);
}

TEST(Model, SharedEmptyRecordsAreAllZero) {
    // A null data pointer together with zero length gives the empty sample no frames at all.
    EXPECT_EQ(engine::emptySample.data, nullptr);
    EXPECT_EQ(engine::emptySample.length, 0u);
    EXPECT_EQ(engine::emptySample.loopMode, 0);
    EXPECT_EQ(engine::emptySample.number, 0) << "not one of any song's samples";
    EXPECT_EQ(engine::emptyInstrument.numSamples, 0);
    EXPECT_EQ(engine::emptyInstrument.volumeEnvelopeFlags, 0);
    EXPECT_EQ(engine::emptyInstrument.fadeout, 0);
}

}  // namespace
