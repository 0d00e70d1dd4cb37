// Playback test helpers: modules made with the XM builder and loaded through
// the real loader, offline reference renders, and driving the test wave-out
// device so that the real mixer thread refills the ring.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/test/test_resource.h"
#include "platform/test/test_thread.h"
#include "platform/test/test_wave_out.h"
#include "playback/playback.h"
#include "playback/resource_streams.h"
#include "player/module/load.h"
#include "player/play/start.h"
#include "player/render.h"
#include "tests/builder/xm_builder.h"

namespace engine = xm::engine;

namespace playback {

constexpr uint32_t kBlockBytes = 884 * 4;
constexpr uint32_t kRingBytes = 88400 * 4;

// A looped sample with some shape, 8-bit or 16-bit.
inline xmb::Sample toneSample(bool sixteenBit, int period) {
    std::vector<int16_t> frames(1200);
    for (size_t i = 0; i < frames.size(); ++i) {
        const int phase = int(i % size_t(period)) - period / 2;
        frames[i] = int16_t(sixteenBit ? phase * 20000 / period : phase * 200 / period);
    }
    xmb::Sample s = sixteenBit ? xmb::sample16(frames) : xmb::sample8(frames);
    s.loop = xmb::LOOP_FORWARD;
    s.loopStart = 200;
    s.loopLength = 1000;
    return s;
}

// Four channels over two patterns: notes on every channel, vibrato, a volume
// slide and a tempo change, so that ticks vary in length and voices change.
inline xmb::Module musicModule(uint8_t firstNote = 49) {
    xmb::Module m;
    m.channels = 4;
    m.orders = {0, 1, 0};
    xmb::addPattern(m, 32);
    xmb::addPattern(m, 16);
    xmb::addInstrument(m, toneSample(false, 40));
    xmb::addInstrument(m, toneSample(true, 25));
    for (int row = 0; row < 32; row += 2) {
        const int channel = (row / 2) % 4;
        xmb::setCell(m, 0, row, channel,
                     xmb::note(uint8_t(firstNote + row % 12), uint8_t(1 + channel % 2)));
    }
    xmb::setCell(m, 0, 4, 1, xmb::note(firstNote, 2, 0, 4, 0x48));  // vibrato
    xmb::setCell(m, 0, 9, 2, xmb::effect(10, 0x02));                // volume slide down
    xmb::setCell(m, 1, 0, 3, xmb::note(uint8_t(firstNote + 7), 1, 0, 15, 0x97));  // tempo 151
    xmb::setCell(m, 1, 8, 0, xmb::note(uint8_t(firstNote - 12), 2));
    return m;
}

// Loads module bytes through the resource streams and the real parser. The
// bytes stay alive for the process, as an embedded module's would.
inline engine::Song* loadModule(const std::vector<uint8_t>& bytes) {
    static std::deque<std::vector<uint8_t>> kept;
    kept.push_back(bytes);
    platform::setTestResource(kept.back().data(), int32_t(kept.back().size()));
    engine::installResourceStreams();
    return engine::loadSong("XMFILE", nullptr);
}

inline void appendLittleEndian(std::vector<uint8_t>& out, const int16_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out.push_back(uint8_t(uint16_t(samples[i])));
        out.push_back(uint8_t(uint16_t(samples[i]) >> 8));
    }
}

// The first bytes of the song, played for ever, as a player renders them
// without a device.
inline std::vector<uint8_t> renderReference(engine::Song* song, uint32_t bytes,
                                            engine::PlaybackMode mode = engine::PLAYBACK_DEFAULT) {
    engine::Player* player = engine::createPlayer(song, engine::kDefaultRate, mode);
    EXPECT_NE(player, nullptr);
    if (player == nullptr) return {};
    player->loops = -1;
    std::vector<int16_t> frames(2 * (bytes / 4 + 1));  // interleaved stereo: two values a frame
    EXPECT_EQ(engine::renderS16(player, frames.data(), int32_t(frames.size() / 2)), int32_t(frames.size() / 2));
    engine::freePlayer(player);
    std::vector<uint8_t> out;
    appendLittleEndian(out, frames.data(), frames.size());
    out.resize(bytes);
    return out;
}

// Plays bytes on the test device in steps (at most 99 blocks, the sound the
// ring holds ahead), each time until the mixer thread has caught up: two
// position queries after the move, the second one after its refill.
inline void playOn(uint32_t bytes, uint32_t step) {
    while (bytes > 0) {
        const uint32_t n = bytes < step ? bytes : step;
        ASSERT_TRUE(platform::advanceTestWaveOut(n));
        ASSERT_TRUE(platform::waitForTestPositionQueries(2, 5000));
        bytes -= n;
    }
}

// Nothing plays: no mixer thread, the device closed, both rings released, no
// playing player, the fill position back at 0. Says which of these fails.
inline ::testing::AssertionResult stopped() {
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    bool ok = true;
    if (platform::testLiveThreads() != 0) ok = false, result << " a thread still runs;";
    if (platform::testWaveOutOpen()) ok = false, result << " the device is open;";
    if (engine::pcmRing != nullptr) ok = false, result << " pcmRing is allocated;";
    if (engine::floatRing != nullptr) ok = false, result << " floatRing is allocated;";
    if (engine::playingPlayer != nullptr) ok = false, result << " a player plays;";
    if (engine::fillIndex != 0) ok = false, result << " fillIndex is " << engine::fillIndex << ";";
    return ok ? ::testing::AssertionSuccess() : result;
}

// Starts and ends each test in the stopped state with a clean device.
class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::resetTestWaveOut();
        platform::setTestThreadStartFails(false);
    }
    void TearDown() override {
        engine::stopPlayback();
        for (engine::Song* song : songs) engine::freeSong(song);
        platform::resetTestWaveOut();
        platform::setTestThreadStartFails(false);
    }
    engine::Song* load(const xmb::Module& module) {
        engine::Song* song = loadModule(xmb::build(module));
        if (song) songs.push_back(song);
        return song;
    }
    // freeSong through the test's own list, so that TearDown does not free it again.
    bool release(engine::Song* song) {
        for (auto it = songs.begin(); it != songs.end(); ++it)
            if (*it == song) {
                songs.erase(it);
                break;
            }
        return engine::freeSong(song);
    }
    std::vector<engine::Song*> songs;  // freed after the test
};

}  // namespace playback
