// The public playback calls on the test device: playing from a start order,
// the position of what the device plays, and playback ended by the core
// (a render that starts).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/test/test_thread.h"
#include "platform/test/test_wave_out.h"
#include "tests/playback_fixture.h"
#include "xmplayer/xmplayer.h"

namespace {

using playback::kBlockBytes;
using playback::PlaybackTest;

constexpr uint32_t kBlockFrames = kBlockBytes / 4;
constexpr uint32_t kTickFrames = 882;  // 125 bpm
constexpr uint32_t kRowFrames = 6 * kTickFrames;

// Orders {0, 1} of 16 rows each, a note at the start of each: one pass is
// 32 rows.
xmb::Module sixteenRowOrders() {
    xmb::Module m;
    m.channels = 1;
    m.orders = {0, 1};
    xmb::addPattern(m, 16);
    xmb::addPattern(m, 16);
    xmb::addInstrument(m, playback::toneSample(true, 30));
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1));
    xmb::setCell(m, 1, 0, 0, xmb::note(56, 1));
    return m;
}

std::vector<uint8_t> renderFrom(xm::Song* song, int32_t startOrder, uint32_t bytes) {
    std::vector<int16_t> frames(bytes / 2);
    EXPECT_TRUE(xm::startRendering(song, {startOrder, false}));
    EXPECT_EQ(xm::renderFrames(frames.data(), int32_t(bytes / 4)), int32_t(bytes / 4));
    xm::stopRendering();
    std::vector<uint8_t> out;
    playback::appendLittleEndian(out, frames.data(), frames.size());
    return out;
}

TEST_F(PlaybackTest, PlaysFromTheStartOrderWhatARenderFromThereGives) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    const uint32_t length = 130 * kBlockBytes;
    const std::vector<uint8_t> reference = renderFrom(song, 1, length);
    EXPECT_NE(reference, renderFrom(song, 0, length));
    ASSERT_TRUE(xm::playSong(song, 1));
    playback::playOn(length, 40 * kBlockBytes);
    EXPECT_EQ(platform::testWaveOutCapture(), reference);
    // musicModule has three order positions.
    EXPECT_FALSE(xm::playSong(song, 3));
    EXPECT_TRUE(playback::stopped());
}

// The row is the one reached at the end of the block the device plays.
uint32_t rowAtBlock(uint32_t block) {
    const uint32_t lastTick = ((block + 1) * kBlockFrames - 1) / kTickFrames;
    return lastTick / 6;
}

TEST_F(PlaybackTest, PlayPositionIsWhereTheDevicePlays) {
    xm::Song* song = load(sixteenRowOrders());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(xm::playPosition().frame, 0u);  // nothing plays: all zero
    ASSERT_TRUE(xm::playSong(song));
    xm::Position at = xm::playPosition();
    EXPECT_EQ(at.frame, 0u);
    EXPECT_EQ(at.order, 0);
    EXPECT_EQ(at.row, 0);

    playback::playOn(50 * kBlockBytes, 25 * kBlockBytes);
    at = xm::playPosition();
    EXPECT_EQ(at.frame, 50u * kBlockFrames);
    EXPECT_EQ(at.order, 0);
    EXPECT_EQ(at.pattern, 0);
    EXPECT_EQ(uint32_t(at.row), rowAtBlock(50));  // row 8
    EXPECT_FALSE(at.passEnded);

    // 32 rows end the pass at frame 169344, in block 191; the song goes on.
    playback::playOn(141 * kBlockBytes, 47 * kBlockBytes);
    at = xm::playPosition();
    EXPECT_EQ(at.frame, 191u * kBlockFrames);
    EXPECT_LT(at.frame, 32u * kRowFrames);
    EXPECT_FALSE(at.passEnded);
    playback::playOn(4 * kBlockBytes, 4 * kBlockBytes);
    at = xm::playPosition();
    EXPECT_TRUE(at.passEnded);
    EXPECT_EQ(at.order, 0);  // back at the start
    EXPECT_EQ(uint32_t(at.row), rowAtBlock(195) - 32);

    ASSERT_TRUE(xm::stopSong(song));
    EXPECT_EQ(xm::playPosition().frame, 0u);
}

TEST_F(PlaybackTest, ARenderThatStartsEndsPlayback) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    const std::vector<uint8_t> reference = renderFrom(song, 0, 3 * kBlockBytes);
    ASSERT_TRUE(xm::playSong(song));
    playback::playOn(10 * kBlockBytes, 10 * kBlockBytes);
    ASSERT_TRUE(xm::startRendering(song));
    EXPECT_EQ(platform::testLiveThreads(), 0);
    EXPECT_FALSE(platform::testWaveOutOpen());
    EXPECT_EQ(xm::playPosition().frame, 0u);
    std::vector<int16_t> frames(3 * kBlockFrames * 2);
    ASSERT_EQ(xm::renderFrames(frames.data(), int32_t(3 * kBlockFrames)), int32_t(3 * kBlockFrames));
    std::vector<uint8_t> rendered;
    playback::appendLittleEndian(rendered, frames.data(), frames.size());
    EXPECT_EQ(rendered, reference);
    xm::stopRendering();
    EXPECT_TRUE(playback::stopped());
}

}  // namespace
