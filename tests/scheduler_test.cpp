// The tick handler: which tick starts a row, where the next row comes from,
// and how positions that the song does not hold are played.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "player/module/load.h"
#include "tests/corpus.h"
#include "tests/song_fixture.h"

namespace {

using fixture::C4;
using fixture::HandSong;
using fixture::PlayingSong;
using fixture::record;
using fixture::Rows;
using fixture::rowsPlayed;
using V = std::vector<int32_t>;

Rows orderRows(int32_t order, int32_t from, int32_t to) {
    Rows rows;
    for (int32_t r = from; r <= to; ++r) rows.emplace_back(order, r);
    return rows;
}

Rows operator+(Rows a, const Rows& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Scheduler, FirstTickPlaysTheFirstRow) {
    PlayingSong s(fixture::basicModule(8));
    ASSERT_TRUE(s.loaded());
    s.ticks(1);
    EXPECT_EQ(s.player->order, 0);
    EXPECT_EQ(s.player->row, 0);
    EXPECT_EQ(s.player->nextRow, 1);
    EXPECT_EQ(s.player->nextOrder, -1);
    EXPECT_EQ(s.player->tick, 1);
}

TEST(Scheduler, ARowLastsSpeedTicks) {
    PlayingSong s(fixture::basicModule(8));
    ASSERT_TRUE(s.loaded());
    EXPECT_EQ(record(s, 13, [&] { return s.player->tick; }), (V{1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1}));
    EXPECT_EQ(s.player->row, 2);
}

TEST(Scheduler, RowEffectsRunOnTheFirstTickAndTickEffectsOnTheOthers) {
    // A volume slide changes the volume on ticks 1..5 of each row, never on tick 0.
    xmb::Module m = fixture::basicModule(8);
    xmb::setCell(m, 0, 0, 0, xmb::note(C4, 1, 0, 0xA, 0x01));
    xmb::setCell(m, 0, 1, 0, xmb::effect(0xA, 0x00));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    EXPECT_EQ(record(s, 12, [&] { return s.channel(0).volume; }),
              (V{48, 47, 46, 45, 44, 43, 43, 42, 41, 40, 39, 38}));
}

TEST(Scheduler, PatternDelayLengthensTheRow) {
    xmb::Module m = fixture::basicModule(8);
    xmb::setCell(m, 0, 1, 0, xmb::effect(0xE, 0xE2));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(6);
    V rows = record(s, 19, [&] { return s.player->row; });
    EXPECT_EQ(rows[17], 1) << "6 + 12 ticks";
    EXPECT_EQ(rows[18], 2);
    EXPECT_EQ(s.player->patternDelayTicks, 0);
}

TEST(Scheduler, SpeedZeroOrBelowMakesEveryTickARow) {
    for (uint16_t speed : {uint16_t(0), uint16_t(1), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(int16_t(speed));
        xmb::Module m = fixture::basicModule(4);
        m.speed = speed;
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        EXPECT_EQ(rowsPlayed(s, 6), (orderRows(0, 0, 3) + orderRows(0, 0, 1)));
        EXPECT_EQ(s.player->tick, 0);
    }
}

TEST(Scheduler, SpeedEffectZeroAndPatternDelayAtSpeedZero) {
    xmb::Module m = fixture::basicModule(8);
    xmb::setCell(m, 0, 1, 0, xmb::effect(0xF, 0x00));
    xmb::setCell(m, 0, 2, 0, xmb::effect(0xE, 0xE4));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(6);
    EXPECT_EQ(record(s, 4, [&] { return s.player->row; }), (V{1, 2, 3, 4}))
        << "from F00 on every tick starts a row; the delay adds nothing at speed 0";
}

TEST(Scheduler, SpeedChangeCountsForTheRowThatMakesIt) {
    xmb::Module m = fixture::basicModule(8);
    xmb::setCell(m, 0, 1, 1, xmb::effect(0xF, 0x02));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(6);
    EXPECT_EQ(record(s, 5, [&] { return s.player->row; }), (V{1, 1, 2, 2, 3}));
}

// Ticks of each of the next `count` rows.
V rowLengths(PlayingSong& s, int count) {
    V lengths;
    for (int guard = 0; guard < 1000000 && static_cast<int>(lengths.size()) <= count; ++guard) {
        if (s.player->tick == 0) lengths.push_back(0);
        s.ticks(1);
        lengths.back() += 1;
    }
    lengths.resize(count);
    return lengths;
}

// A pattern delay beside a speed change on the same row. The default mode
// takes the delay from the speed in force when its channel is processed, so a
// speed change on a later channel lengthens only the first pass; FT2 sets only
// the repeat count there and every pass runs at the row's new speed, whichever
// channel holds which effect. A speed change on a later row does not reach
// the repeats in either mode. Speed 6, rows in ticks.
TEST(Scheduler, PatternDelayBesideASpeedChange) {
    using C = std::vector<xmb::Cell>;  // channels 0 and 1 of a row
    const xmb::Cell none{};
    struct Case {
        const char* name;
        std::vector<C> rows;
        V ft2;
        V standard;  // the default mode
    };
    const auto fx = xmb::effect;
    const std::vector<Case> cases = {
        {"EE2 alone: 3 x 6", {{fx(0xE, 0xE2), none}}, {18, 6}, {18, 6}},
        {"F03 then EE2: 3 x 3", {{fx(0xF, 0x03), fx(0xE, 0xE2)}}, {9, 3}, {9, 3}},
        {"EE2 then F03", {{fx(0xE, 0xE2), fx(0xF, 0x03)}}, {9, 3}, {2 * 6 + 3, 3}},
        {"F0C then EE1: 2 x 12", {{fx(0xF, 0x0C), fx(0xE, 0xE1)}}, {24, 12}, {24, 12}},
        {"EE1 then F0C", {{fx(0xE, 0xE1), fx(0xF, 0x0C)}}, {24, 12}, {6 + 12, 12}},
        {"EE2, then F03 on the next row", {{fx(0xE, 0xE2), none}, {fx(0xF, 0x03), none}}, {18, 3, 3}, {18, 3, 3}},
        {"F03 EE2, then F06", {{fx(0xF, 0x03), fx(0xE, 0xE2)}, {fx(0xF, 0x06), none}}, {9, 6, 6}, {9, 6, 6}},
        {"EE0 right of EE3 cancels it", {{fx(0xE, 0xE3), fx(0xE, 0xE0)}}, {6, 6}, {6, 6}},
        {"EE3 right of EE0 wins", {{fx(0xE, 0xE0), fx(0xE, 0xE3)}}, {24, 6}, {24, 6}},
    };
    for (const Case& c : cases) {
        for (engine::PlaybackMode mode : {engine::PLAYBACK_FT2, engine::PLAYBACK_DEFAULT}) {
            const bool ft2 = mode == engine::PLAYBACK_FT2;
            xmb::Module m = fixture::basicModule(8);
            for (size_t r = 0; r < c.rows.size(); ++r) {
                for (int channel = 0; channel < 2; ++channel) xmb::setCell(m, 0, int(r), channel, c.rows[r][channel]);
            }
            PlayingSong s(m, mode);
            ASSERT_TRUE(s.loaded());
            const V& expected = ft2 ? c.ft2 : c.standard;
            EXPECT_EQ(rowLengths(s, int(expected.size())), expected)
                << c.name << (ft2 ? " (FT2 mode)" : " (default mode)");
        }
    }
}

// In the FT2 mode each pass of a delayed row counts its ticks from 0 again at
// the row's new speed: ED2 beside EE1 and a later F03 strikes its note on tick
// 2 of both passes (ticks 2 and 5), and the row ends after 6 ticks.
TEST(Scheduler, Ft2PatternDelayRepeatsRunAtTheNewSpeed) {
    xmb::Module m = fixture::basicModule(8, 3);
    xmb::setCell(m, 0, 0, 0, xmb::note(C4, 1, 0, 0xE, 0xD2));
    xmb::setCell(m, 0, 0, 1, xmb::effect(0xE, 0xE1));
    xmb::setCell(m, 0, 0, 2, xmb::effect(0xF, 0x03));
    PlayingSong s(m, engine::PLAYBACK_FT2);
    ASSERT_TRUE(s.loaded());
    V struck;
    s.ticks(7, [&] { struck.push_back((s.channel(0).updateFlags & engine::TRIGGER) != 0); });
    EXPECT_EQ(struck, (V{0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(s.player->row, 1);
}

// FT2 counts a speed of 0 down from 65536, for every pass of a delayed row.
TEST(Scheduler, Ft2PatternDelayAtSpeedZero) {
    xmb::Module m = fixture::basicModule(8);
    xmb::setCell(m, 0, 0, 0, xmb::effect(0xF, 0x00));
    xmb::setCell(m, 0, 0, 1, xmb::effect(0xE, 0xE1));
    PlayingSong s(m, engine::PLAYBACK_FT2);
    ASSERT_TRUE(s.loaded());
    EXPECT_EQ(rowLengths(s, 1), (V{2 * 65536}));
}

TEST(Scheduler, RestartPosition) {
    struct Case {
        const char* name;
        uint16_t restart;
        Rows tail;  // the rows after order 1
    };
    // Orders {0, 1}, two rows each.
    const std::vector<Case> cases = {
        {"restart 1", 1, {{1, 0}, {1, 1}, {1, 0}}},
        {"restart 0", 0, {{0, 0}, {0, 1}, {1, 0}}},
        {"restart at the song length starts over", 2, {{0, 0}, {0, 1}, {1, 0}}},
        {"restart far beyond starts over", 300, {{0, 0}, {0, 1}, {1, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = fixture::basicModule(2);
        m.speed = 1;
        xmb::addPattern(m, 2);
        m.orders = {0, 1};
        m.restart = k.restart;
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        EXPECT_EQ(rowsPlayed(s, 7), (orderRows(0, 0, 1) + orderRows(1, 0, 1) + k.tail));
    }
}

// --- Positions the song does not hold ----------------------------------------

TEST(Scheduler, BreakIntoAShorterPatternPlaysOneEmptyRowThenMovesOn) {
    HandSong h(2, {16, 4, 4}, {0, 1, 2});
    h.cell(0, 0, 0) = {0, 0, 0, 0xD, 0x10};
    h.cell(1, 0, 1) = {0, 0, 0, 0xF, 0x03};  // never reached: row 10 lies beyond pattern 1
    EXPECT_EQ(rowsPlayed(h, 4), (Rows{{0, 0}, {1, 10}, {2, 0}, {2, 1}}));
    EXPECT_EQ(h.player.speed, 1);
}

TEST(Scheduler, RowsBeyondThePatternStillRunTheChannels) {
    HandSong h(1, {16, 4}, {0, 1});
    h.song.defaultSpeed = 3;
    h.reset();
    h.cell(0, 0, 0) = {0, 0, 0, 0xD, 0x10};
    h.player.globalVolume = 64;
    h.player.channels[0].keyOff = 1;
    h.player.channels[0].fadeoutVolume = 100;
    engine::songTick(&h.player);
    engine::songTick(&h.player);
    engine::songTick(&h.player);
    engine::songTick(&h.player);  // row 10 of pattern 1, which has 4 rows
    EXPECT_EQ(h.player.row, 10);
    EXPECT_NE(h.player.channels[0].updateFlags & engine::VOLUME, 0) << "the empty row's first tick";
    engine::songTick(&h.player);
    EXPECT_NE(h.player.channels[0].updateFlags & engine::VOLUME, 0) << "and its later ticks";
}

TEST(Scheduler, ZeroRowPatternPlaysOneEmptyRow) {
    HandSong h(2, {0, 3}, {0, 1});
    EXPECT_EQ(rowsPlayed(h, 6), (Rows{{0, 0}, {1, 0}, {1, 1}, {1, 2}, {0, 0}, {1, 0}}));
}

TEST(Scheduler, PatternLoopBackToARowBeyondTheCurrentPattern) {
    HandSong h(1, {16, 4}, {0, 1});
    h.cell(0, 12, 0) = {0, 0, 0, 0xE, 0x60};
    h.cell(1, 1, 0) = {0, 0, 0, 0xE, 0x61};
    Rows rows = rowsPlayed(h, 20);
    EXPECT_EQ(Rows(rows.begin() + 16, rows.end()), (Rows{{1, 0}, {1, 1}, {1, 12}, {0, 0}}));
}

TEST(Scheduler, OrderNamingAPatternThatDoesNotExist) {
    HandSong h(2, {2}, {0, 7, 0});
    EXPECT_EQ(rowsPlayed(h, 5), (Rows{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}}));
}

TEST(Scheduler, SongLengthZeroPlaysTheFirstOrderPosition) {
    HandSong h(2, {2}, {0}, 0);
    EXPECT_EQ(rowsPlayed(h, 5), (Rows{{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 0}}));
    HandSong none(2, {}, {0}, 0);
    EXPECT_EQ(rowsPlayed(none, 3), (Rows{{0, 0}, {0, 0}, {0, 0}}));
}

TEST(Scheduler, SongLengthAbove256StopsAtTheEndOfTheOrderTable) {
    HandSong h(1, {1}, std::vector<uint8_t>(256, 0), 300);
    h.song.restartPosition = 3;
    Rows rows = rowsPlayed(h, 258);
    EXPECT_EQ(rows[255], (std::pair<int32_t, int32_t>{255, 0}));
    EXPECT_EQ(rows[256], (std::pair<int32_t, int32_t>{3, 0}));

    HandSong jump(1, {1}, std::vector<uint8_t>(256, 0), 300);
    jump.player.order = 255;
    jump.cells[0][0] = {0, 0, 0, 0xD, 0x00};  // a break on the last entry
    EXPECT_EQ(rowsPlayed(jump, 2), (Rows{{255, 0}, {0, 0}}));
}

TEST(Scheduler, RestartPositionsInAHandMadeSong) {
    // The loader already turns these into 0; playback guards them on its own.
    struct Case {
        const char* name;
        int16_t restart;
        Rows expected;
    };
    const std::vector<Case> cases = {
        {"beyond the song starts over", 200, {{0, 0}, {1, 0}, {0, 0}, {1, 0}}},
        {"negative repeats the last order position", -5, {{0, 0}, {1, 0}, {1, 0}, {1, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        HandSong h(1, {1}, {0, 0}, 2);
        h.song.restartPosition = k.restart;
        EXPECT_EQ(rowsPlayed(h, 4), k.expected);
    }
}

TEST(Scheduler, MoreThan32ChannelsPlayTheFirst32) {
    HandSong h(40, {2}, {0});
    h.cell(0, 0, 31) = {C4, 0, 0x30, 0, 0};
    h.cell(0, 0, 35) = {0, 0, 0, 0xF, 0x05};  // columns beyond the pool are not played
    h.cell(0, 0, 39) = {0, 0, 0, 0xB, 0x00};
    h.cell(0, 1, 0) = {C4 + 1, 0, 0, 0, 0};    // row 1 starts at cell 40
    EXPECT_EQ(rowsPlayed(h, 2), (Rows{{0, 0}, {0, 1}}));
    EXPECT_EQ(h.player.channels[31].note, 48);
    EXPECT_EQ(h.player.channels[31].volume, 0x20);
    EXPECT_EQ(h.player.channels[0].note, 49);
    EXPECT_EQ(h.player.speed, 1);
}

TEST(Scheduler, NoChannelsOrNoCellStorageStillAdvance) {
    HandSong none(0, {3}, {0, 0});
    EXPECT_EQ(rowsPlayed(none, 4), (Rows{{0, 0}, {0, 1}, {0, 2}, {1, 0}}));

    HandSong bare(1, {3}, {0});
    bare.patterns[0].cells = nullptr;
    bare.player.channels[0].updateFlags = 0;
    EXPECT_EQ(rowsPlayed(bare, 4), (Rows{{0, 0}, {0, 1}, {0, 2}, {0, 0}}));
    EXPECT_EQ(bare.player.channels[0].updateFlags, 0) << "no channel work without cells";
}

TEST(Scheduler, LoadedSongWithAShortPatternAfterABreak) {
    // The same guard through the loader: D32 into a 16-row pattern.
    xmb::Module m = fixture::basicModule(4);
    m.speed = 1;
    xmb::addPattern(m, 16);
    m.orders = {0, 1};
    xmb::setCell(m, 0, 0, 0, xmb::effect(0xD, 0x32));
    xmb::setCell(m, 1, 0, 0, xmb::note(C4, 1));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    EXPECT_EQ(rowsPlayed(s, 4), (Rows{{0, 0}, {1, 32}, {0, 0}, {1, 32}}));
    EXPECT_EQ(s.channel(0).note, 0) << "pattern 1's row 0 never played";
}

}  // namespace

namespace {

struct SongRelease {
    void operator()(engine::Song* song) const { engine::freeSong(song); }
};
struct PlayerRelease {
    void operator()(engine::Player* player) const { engine::freePlayer(player); }
};

// Real modules written by other people, played for a while in either mode:
// every position the sequencer reaches lies inside the song. Run under the
// sanitizers this also shows that no effect reads or writes outside what was
// loaded.
TEST(Scheduler, CorpusModulesStayInsideTheirSongs) {
    namespace fs = std::filesystem;
    const fs::path root = corpus::root;
    REQUIRE_CORPUS(fs::is_directory(root));
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".xm" || ext == ".XM")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    int played = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::unique_ptr<engine::Song, SongRelease> song(
            engine::loadSongFromBytes(bytes.data(), bytes.size(), nullptr, nullptr, 0));
        if (song == nullptr) continue;  // rejected by the loader
        ++played;
        const int32_t orders = song->songLength < 1 ? 1 : song->songLength > 256 ? 256 : song->songLength;
        for (engine::PlaybackMode mode : {engine::PLAYBACK_DEFAULT, engine::PLAYBACK_FT2}) {
            SCOPED_TRACE(mode == engine::PLAYBACK_FT2 ? "FT2 mode" : "default mode");
            std::unique_ptr<engine::Player, PlayerRelease> owned(
                engine::createPlayer(song.get(), engine::kDefaultRate, mode));
            engine::Player* player = owned.get();
            ASSERT_NE(player, nullptr);
            for (int t = 0; t < 3000; ++t) {
                engine::songTick(player);
                ASSERT_GE(player->order, 0);
                ASSERT_LT(player->order, orders);
                ASSERT_GE(player->row, 0);
                ASSERT_GE(player->samplesPerTick, 1);
            }
        }
    }
    EXPECT_GT(played, 0);
}

}  // namespace
