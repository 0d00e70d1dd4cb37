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
#include "playback/resource_streams.h"
#include "player/module/load.h"
#include "player/play/start.h"
#include "player/render.h"
#include "player/module/memory_file.h"
#include "tests/builder/xm_builder.h"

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
inline xm::Song* loadModule(const std::vector<uint8_t>& bytes) {
    static std::deque<std::vector<uint8_t>> kept;
    kept.push_back(bytes);
    platform::setTestResource(kept.back().data(), int32_t(kept.back().size()));
    xm::installResourceStreams();
    return xm::loadSong("XMFILE", nullptr);
}

inline void appendLittleEndian(std::vector<uint8_t>& out, const int16_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out.push_back(uint8_t(uint16_t(samples[i])));
        out.push_back(uint8_t(uint16_t(samples[i]) >> 8));
    }
}

// The first bytes of the song as fillBlock produces them without a device.
inline std::vector<uint8_t> renderReference(xm::Song* song, uint32_t bytes) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(xm::startRendering(song));
    while (out.size() < bytes) {
        const int16_t* block = xm::renderNextBlock();
        appendLittleEndian(out, block, size_t(xm::blockFrames) * 2);
    }
    xm::stopRendering();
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
// playing song, the fill position back at 0. Says which of these fails.
inline ::testing::AssertionResult stopped() {
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    bool ok = true;
    if (platform::testLiveThreads() != 0) ok = false, result << " a thread still runs;";
    if (platform::testWaveOutOpen()) ok = false, result << " the device is open;";
    if (xm::pcmRing != nullptr) ok = false, result << " pcmRing is allocated;";
    if (xm::floatRing != nullptr) ok = false, result << " floatRing is allocated;";
    if (xm::playingSong != nullptr) ok = false, result << " playingSong is set;";
    if (xm::fillIndex != 0) ok = false, result << " fillIndex is " << xm::fillIndex << ";";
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
        xm::Song any{};
        xm::stopSong(&any);
        for (xm::Song* song : songs) xm::freeSong(song);
        platform::resetTestWaveOut();
        platform::setTestThreadStartFails(false);
    }
    xm::Song* load(const xmb::Module& module) {
        xm::Song* song = loadModule(xmb::build(module));
        if (song) songs.push_back(song);
        return song;
    }
    // freeSong through the test's own list, so that TearDown does not free it again.
    bool release(xm::Song* song) {
        for (auto it = songs.begin(); it != songs.end(); ++it)
            if (*it == song) {
                songs.erase(it);
                break;
            }
        return xm::freeSong(song);
    }
    std::vector<xm::Song*> songs;  // freed after the test
};

}  // namespace playback
