// The embedded song: the generator writes the committed module byte for byte,
// and the module is what the player needs it to be: it loads, it has the
// parts and features the music was written with, it plays between one and a
// half and three minutes before it returns to its restart position, and it
// never reaches full scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "player/play/channel.h"
#include "player/play/start.h"
#include "player/render.h"
#include "player/play/sequencer.h"
#include "player/module/song.h"
#include "player/mix/voice.h"
#include "tests/builder/parse_song.h"
#include "tests/builder/xm_builder.h"
#include "tools/songgen/veltrane.h"

namespace engine = xm::engine;

namespace {

std::vector<uint8_t> committedModule() {
    std::ifstream in(std::string(PLAYER_SOURCE_DIR) + "/assets/veltrane.xm", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Every cell of every pattern the order table plays.
void forEachPlayedCell(const engine::Song& song, const std::function<void(const engine::PatternCell&)>& f) {
    for (int o = 0; o < song.songLength; ++o) {
        const engine::Pattern& p = song.patterns[song.orderTable[o]];
        for (int i = 0; i < p.rowCount * song.numChannels; ++i) f(p.cells[i]);
    }
}

// Frames from the start until playback arrives back at the restart position
// after the last order position: the sequencer alone, tick by tick, each tick
// as long as the tempo it leaves behind.
int64_t framesBeforeLoop(const engine::Song* song) {
    engine::Player* player = engine::createPlayer(song, engine::kDefaultRate, engine::PLAYBACK_DEFAULT);
    if (!player) return -1;
    bool passedLast = false;
    int64_t frames = 0;
    for (int guard = 0; guard < 1'000'000; ++guard) {
        if (player->tick == 0 && passedLast) {
            const int order = player->nextOrder >= 0 ? player->nextOrder : player->order;
            const int row = player->nextRow >= 0 ? player->nextRow : player->row;
            if (order == song->restartPosition && row == 0) break;
        }
        engine::songTick(player);
        frames += player->samplesPerTick;
        if (player->order == song->songLength - 1) passedLast = true;
    }
    const bool returned = passedLast && player->tick == 0;
    engine::freePlayer(player);
    return returned ? frames : -1;
}

TEST(Songgen, GeneratorWritesTheCommittedModuleByteForByte) {
    const std::vector<uint8_t> committed = committedModule();
    ASSERT_FALSE(committed.empty()) << "assets/veltrane.xm is missing";
    const std::vector<uint8_t> fresh = songgen::veltraneBytes();
    EXPECT_EQ(fresh.size(), committed.size());
    EXPECT_TRUE(fresh == committed)
        << "assets/veltrane.xm differs from what tools/songgen composes; rebuild it with "
           "`cmake --build <dir> --target veltrane-asset` and commit it";
    EXPECT_TRUE(songgen::veltraneBytes() == fresh) << "two compositions differ";
}

TEST(Songgen, ModuleLoadsWithTheSongsShape) {
    xmb::Parsed parsed = xmb::parseBytes(committedModule());
    ASSERT_TRUE(parsed.ok);
    const engine::Song& song = *parsed.song;
    EXPECT_GE(song.numChannels, 8);
    EXPECT_LE(song.numChannels, 32);
    EXPECT_TRUE(song.flags & engine::SONG_LINEAR_FREQUENCIES);
    // The loop skips the intro: it returns to a later position than the first.
    EXPECT_GT(song.restartPosition, 0);
    EXPECT_LT(song.restartPosition, song.songLength);
    // Every note and instrument byte means something to the player.
    forEachPlayedCell(song, [&](const engine::PatternCell& c) {
        EXPECT_TRUE(c.note <= 96 || c.note == 255) << int(c.note);
        EXPECT_LE(c.instrument, song.numInstruments);
    });
}

TEST(Songgen, InstrumentsUseTheFeaturesTheMusicNeeds) {
    xmb::Parsed parsed = xmb::parseBytes(committedModule());
    ASSERT_TRUE(parsed.ok);
    const engine::Song& song = *parsed.song;
    const xmb::Module written = songgen::composeVeltrane();

    // Samples hold 16 bits once loaded, so the stored widths are read from
    // the description the bytes were built from (checked equal above).
    bool eightBit = false, sixteenBit = false;
    for (const xmb::Instrument& ins : written.instruments)
        for (const xmb::Sample& s : ins.samples) (s.sixteenBit ? sixteenBit : eightBit) = true;
    EXPECT_TRUE(eightBit);
    EXPECT_TRUE(sixteenBit);

    struct Feature {
        const char* name;
        std::function<bool(const engine::Instrument&, const engine::Sample&)> present;
    };
    const Feature features[] = {
        {"forward loop", [](auto&, auto& s) { return s.loopMode == engine::LOOP_FORWARD; }},
        {"ping-pong loop", [](auto&, auto& s) { return s.loopMode == engine::LOOP_PINGPONG; }},
        {"volume envelope sustain",
         [](auto& i, auto&) { return (i.volumeEnvelopeFlags & 3) == 3; }},
        {"volume envelope loop", [](auto& i, auto&) { return (i.volumeEnvelopeFlags & 5) == 5; }},
        {"pan envelope sustain", [](auto& i, auto&) { return (i.panEnvelopeFlags & 3) == 3; }},
        {"pan envelope loop", [](auto& i, auto&) { return (i.panEnvelopeFlags & 5) == 5; }},
        {"fadeout", [](auto& i, auto&) { return i.fadeout > 0; }},
        {"auto-vibrato",
         [](auto& i, auto&) { return i.autoVibratoDepth > 0 && i.autoVibratoRate > 0; }},
        {"several samples in one instrument", [](auto& i, auto&) { return i.numSamples > 1; }},
    };
    for (const Feature& f : features) {
        bool found = false;
        for (int i = 0; i < song.numInstruments; ++i) {
            const engine::Instrument& ins = song.instruments[i];
            for (int s = 0; s < ins.numSamples; ++s) found = found || f.present(ins, *ins.samples[s]);
        }
        EXPECT_TRUE(found) << f.name;
    }
}

TEST(Songgen, PatternsUseTheEffectsTheMusicNeeds) {
    xmb::Parsed parsed = xmb::parseBytes(committedModule());
    ASSERT_TRUE(parsed.ok);
    const engine::Song& song = *parsed.song;
    struct Feature {
        const char* name;
        std::function<bool(const engine::PatternCell&)> present;
    };
    auto fx = [](int e) { return [e](const engine::PatternCell& c) { return c.effect == e; }; };
    auto ex = [](int x) {
        return [x](const engine::PatternCell& c) { return c.effect == 14 && c.effectParam >> 4 == x; };
    };
    auto vc = [](int lo, int hi) {
        return [lo, hi](const engine::PatternCell& c) { return c.volumeColumn >= lo && c.volumeColumn <= hi; };
    };
    const Feature features[] = {
        {"arpeggio", [](auto& c) { return c.effect == 0 && c.effectParam != 0; }},
        {"portamento up", fx(1)},
        {"portamento down", fx(2)},
        {"tone portamento", fx(3)},
        {"vibrato", fx(4)},
        {"tremolo", fx(7)},
        {"set panning", fx(8)},
        {"sample offset", fx(9)},
        {"volume slide", fx(10)},
        {"position jump", fx(11)},
        {"pattern break", fx(13)},
        {"speed", [](auto& c) { return c.effect == 15 && c.effectParam > 0 && c.effectParam < 32; }},
        {"tempo", [](auto& c) { return c.effect == 15 && c.effectParam >= 32; }},
        {"global volume", fx(16)},
        {"global volume slide", fx(17)},
        {"panning slide", fx(25)},
        {"multi retrigger", fx(27)},
        {"pattern loop", ex(6)},
        {"retrigger", ex(9)},
        {"note cut", ex(12)},
        {"note delay", ex(13)},
        {"key off", [](auto& c) { return c.note == 255; }},
        {"volume column: set volume", vc(0x10, 0x50)},
        {"volume column: volume slide", vc(0x60, 0x7F)},
        {"volume column: vibrato", vc(0xB0, 0xBF)},
        {"volume column: tone portamento", vc(0xF0, 0xFF)},
    };
    for (const Feature& f : features) {
        bool found = false;
        forEachPlayedCell(song, [&](const engine::PatternCell& c) { found = found || f.present(c); });
        EXPECT_TRUE(found) << f.name;
    }
}

TEST(Songgen, PlaysOneAndAHalfToThreeMinutesBeforeItLoops) {
    xmb::Parsed parsed = xmb::parseBytes(committedModule());
    ASSERT_TRUE(parsed.ok);
    const int64_t frames = framesBeforeLoop(parsed.song.get());
    ASSERT_GT(frames, 0) << "the song never came back to its restart position";
    EXPECT_GE(frames, int64_t(90) * engine::kDefaultRate);
    EXPECT_LE(frames, int64_t(180) * engine::kDefaultRate);
    // One pass, as the renderer counts it, ends right there.
    engine::Player* player = engine::createPlayer(parsed.song.get(), engine::kDefaultRate, engine::PLAYBACK_DEFAULT);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(engine::runPass(player, 0), uint64_t(frames));
    engine::freePlayer(player);
}

// One whole pass through the real block filling: no frame reaches full scale,
// and the loudest stays a decibel below it.
TEST(Songgen, PassNeverClips) {
    xmb::Parsed parsed = xmb::parseBytes(committedModule());
    ASSERT_TRUE(parsed.ok);
    const int64_t frames = framesBeforeLoop(parsed.song.get());
    ASSERT_GT(frames, 0);
    engine::Player* player = engine::createPlayer(parsed.song.get(), engine::kDefaultRate, engine::PLAYBACK_DEFAULT);
    ASSERT_NE(player, nullptr);
    std::vector<int16_t> pcm(size_t(frames) * 2);
    EXPECT_EQ(engine::renderS16(player, pcm.data(), int32_t(frames)), int32_t(frames));
    engine::freePlayer(player);
    int peak = 0;
    for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LT(peak, 29204) << "peak " << peak << " of 32767";  // -1 dBFS
    EXPECT_GT(peak, 8192) << "peak " << peak << ": far too quiet";
}

}  // namespace
