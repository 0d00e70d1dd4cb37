// The FastTracker 2 mode's tick length in output frames. FT2 mixed a whole
// number of frames per tick at 44000 Hz, floor(110000 / bpm); at any other
// rate the player keeps that tick's duration, whole frames plus a fraction
// carried from tick to tick, and every place that counts a tick's frames
// (block filling, a pass's length, seeks) must count the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "player/play/tempo.h"
#include "player/render.h"
#include "tests/song_fixture.h"

namespace {

using V = std::vector<int32_t>;

engine::Player ft2Player(int32_t rate) {
    engine::Player player{};
    player.rate = rate;
    player.mode = engine::PLAYBACK_FT2;
    return player;
}

V tickLengths(engine::Player& player, int count) {
    V lengths;
    for (int i = 0; i < count; ++i) lengths.push_back(engine::tickFrames(&player));
    return lengths;
}

TEST(Ft2TickLength, WholeFramesAndTheCarriedFraction) {
    struct Case {
        const char* name;
        int32_t rate;
        int32_t bpm;
        V ticks;  // the first ticks' frames from a start
    };
    const Case cases[] = {
        // 3437 frames at 44000 Hz are 3444 + 357/440 at 44100.
        {"bpm 32 at 44100", 44100, 32, {3444, 3445, 3445, 3445, 3445, 3444, 3445}},
        // 1718 -> 1721 + 199/220: 1721 about once in ten ticks.
        {"bpm 64 at 44100", 44100, 64, {1721, 1722, 1722, 1722, 1722, 1722, 1722, 1722, 1722, 1722, 1721, 1722}},
        {"bpm 125 at 44100: 880 -> 882 exactly", 44100, 125, {882, 882, 882}},
        // 3437 -> 3749 + 5/11.
        {"bpm 32 at 48000", 48000, 32, {3749, 3749, 3750, 3749, 3750, 3749, 3750}},
        // 1718 -> 1874 + 2/11: 1875 once in five or six ticks.
        {"bpm 64 at 48000", 48000, 64, {1874, 1874, 1874, 1874, 1874, 1875, 1874}},
        {"bpm 125 at 48000", 48000, 125, {960, 960}},
        {"at FT2's own 44000 Hz the fraction is gone", 44000, 32, {3437, 3437, 3437}},
        {"bpm 125 at 8000", 8000, 125, {160, 160}},
        // 1100 at 44000 -> 551 + 1/4 at 22050: every fourth tick is 552.
        {"bpm 100 at 22050", 22050, 100, {551, 551, 551, 552, 551, 551, 551, 552}},
        {"a tempo below 1 plays as 1: 110000 frames at 44000", 44100, 0, {110250, 110250}},
    };
    for (const Case& c : cases) {
        engine::Player player = ft2Player(c.rate);
        engine::setBpm(&player, c.bpm);
        EXPECT_EQ(tickLengths(player, int(c.ticks.size())), c.ticks) << c.name;
    }
}

// Over many ticks the frames add up to the exact duration, less the fraction
// still carried; the fraction is kept in 52 bits, cut, so where k ticks make
// a whole number of frames exactly the k-th tick falls one short and the next
// makes it up.
TEST(Ft2TickLength, LongRunTotals) {
    struct Case {
        const char* name;
        int32_t rate;
        int32_t bpm;
        int ticks;
        int64_t frames;
    };
    const Case cases[] = {
        {"1000 ticks at bpm 32, 44100 Hz: 3444811.36", 44100, 32, 1000, 3444811},
        {"1000 ticks at bpm 64, 48000 Hz: 1874181.8", 48000, 64, 1000, 1874181},
        {"440 ticks at bpm 32, 44100 Hz: 1515717 exactly, one short", 44100, 32, 440, 1515716},
        {"441 ticks: made up", 44100, 32, 441, 1515716 + 3445},
    };
    for (const Case& c : cases) {
        engine::Player player = ft2Player(c.rate);
        engine::setBpm(&player, c.bpm);
        int64_t frames = 0;
        for (int i = 0; i < c.ticks; ++i) frames += engine::tickFrames(&player);
        EXPECT_EQ(frames, c.frames) << c.name;
    }
}

// A tempo change keeps the carried fraction; only a start clears it.
TEST(Ft2TickLength, TempoChangesCarryTheFractionAndAStartClearsIt) {
    engine::Player player = ft2Player(44100);
    engine::setBpm(&player, 32);
    EXPECT_EQ(tickLengths(player, 4), (V{3444, 3445, 3445, 3445}));  // 0.2455 carried
    engine::setBpm(&player, 64);
    EXPECT_EQ(tickLengths(player, 3), (V{1722, 1722, 1721})) << "0.2455 + 0.9045 passes 1 at once";

    xmb::Module m = fixture::basicModule(4);
    m.bpm = 32;
    fixture::PlayingSong s(m, engine::PLAYBACK_FT2);
    ASSERT_TRUE(s.loaded());
    EXPECT_EQ(tickLengths(*s.player, 3), (V{3444, 3445, 3445}));
    s.reset();
    EXPECT_EQ(tickLengths(*s.player, 3), (V{3444, 3445, 3445}));
}

// The default mode keeps its own rule: trunc(2.5 s / bpm) at the rate, no fraction.
TEST(Ft2TickLength, TheDefaultModeKeepsItsRule) {
    engine::Player player{};
    player.rate = 44100;
    engine::setBpm(&player, 32);
    EXPECT_EQ(tickLengths(player, 3), (V{3445, 3445, 3445}));
    player.rate = 48000;
    engine::setBpm(&player, 64);
    EXPECT_EQ(tickLengths(player, 2), (V{1875, 1875}));
}

struct Observed {
    std::vector<uint64_t> tickFrames;  // the first frame of each tick
    std::vector<uint64_t> rowFrames;   // ... of each row's first tick
};

void observeTick(const engine::Player*, const engine::TickInfo& tick, void* context) {
    auto* seen = static_cast<Observed*>(context);
    seen->tickFrames.push_back(tick.frame);
    if (tick.tick == 0) seen->rowFrames.push_back(tick.frame);
}

// Speed 1, 16 rows at bpm 32, and F40 on row 4: a tempo change sets the length
// of the very tick that reads it. Block filling, the pass's length and a seek
// to a row find the same frames.
TEST(Ft2TickLength, BlocksPassesAndSeeksCountTheSameFrames) {
    xmb::Module m = fixture::basicModule(16);
    m.bpm = 32;
    m.speed = 1;
    xmb::setCell(m, 0, 4, 1, xmb::effect(0xF, 0x40));
    fixture::PlayingSong s(m, engine::PLAYBACK_FT2);
    ASSERT_TRUE(s.loaded());
    engine::Player* player = s.player;

    // The ticks' first frames, worked out: 3444, 3445, 3445, 3445 at bpm 32
    // (0.2455 carried), then at bpm 64 1722, 1722, 1721, 1722, ...
    const std::vector<uint64_t> expected = {0, 3444, 6889, 10334, 13779, 15501, 17223, 18944, 20666};
    // Twelve ticks at bpm 64 from 0.2455: 12 x 1721 + 11 frames.
    const uint64_t passFrames = 13779 + 12 * 1721 + 11;

    Observed seen;
    player->observer = observeTick;
    player->observerContext = &seen;
    player->loops = 0;
    std::vector<int16_t> pcm(2 * 50000);
    const int32_t rendered = engine::renderS16(player, pcm.data(), 50000);
    EXPECT_EQ(uint64_t(rendered), passFrames) << "the render ends with its pass";
    ASSERT_GE(seen.rowFrames.size(), expected.size());
    EXPECT_EQ(std::vector<uint64_t>(seen.rowFrames.begin(), seen.rowFrames.begin() + long(expected.size())), expected);

    player->observer = nullptr;
    EXPECT_EQ(engine::runPass(player, 0), passFrames);

    // A seek to row 8 lands on its first frame, and the render from there is
    // the render from the start, cut.
    ASSERT_TRUE(engine::seekRow(player, 0, 8));
    EXPECT_EQ(player->delivered, expected[8]);
    std::vector<int16_t> after(2 * 4000);
    ASSERT_EQ(engine::renderS16(player, after.data(), 4000), 4000);
    EXPECT_TRUE(std::equal(after.begin(), after.end(), pcm.begin() + long(2 * expected[8])));
    // A seek to a frame near the end: the render stops where the pass does.
    ASSERT_TRUE(engine::seekFrame(player, 32000));
    ASSERT_EQ(engine::renderS16(player, after.data(), 4000), int32_t(passFrames - 32000));
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + long(2 * (passFrames - 32000)), pcm.begin() + 2 * 32000));
}

}  // namespace
