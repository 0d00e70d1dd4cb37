// Channels and tempo: the tick length in frames for a tempo.
#include <gtest/gtest.h>

#include "player/channel.h"

namespace xm {
namespace {

TEST(SetBpm, TickLengthsInFrames) {
    struct Case {
        int32_t bpm;
        int32_t frames;
    } cases[] = {
        {32, 3445}, {125, 882}, {130, 848}, {255, 432}, {1, 110250}, {1023, 107},
        // A tempo below 1 plays as the slowest tempo: a tick never lasts 0 frames.
        {0, 110250}, {-40, 110250},
        // Far beyond any stored tempo the tick still lasts a frame.
        {32767, 3}, {1000000, 1},
    };
    Song song{};
    for (const Case& c : cases) {
        setBpm(&song, c.bpm);
        EXPECT_EQ(song.samplesPerTick, c.frames) << c.bpm;
    }
}

TEST(SetBpm, EqualsWholeFramesOfTwoAndAHalfSecondsPerBeat) {
    Song song{};
    for (int32_t bpm = 1; bpm <= 1023; ++bpm) {
        setBpm(&song, bpm);
        ASSERT_EQ(song.samplesPerTick, 110250 / bpm) << bpm;
    }
}

TEST(SetBpm, NullSongIsIgnored) { setBpm(nullptr, 125); }

}  // namespace
}  // namespace xm
