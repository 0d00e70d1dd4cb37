// The public API of xmplayer-core (xmplayer/xmplayer.h), used as an outside
// program uses it: this test links xmplayer-core alone. Loading and what a
// module holds, rendering in chunks, one pass and its end, positions, the
// tick callback, the FastTracker 2 flag, and every call's answer to bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/api_fixture.h"
#include "tests/builder/xm_builder.h"
#include "xmplayer/xmplayer.h"

namespace {

// Four-row patterns at speed 6 and 125 bpm: 6 ticks of 882 frames a row.
// Mixing blocks are 884 frames at 44100.
constexpr int32_t kTickFrames = 882;
// 882 frames a tick is 44100 * 2.5 / 125, the XM tick length at 125 bpm; a row is 6 * 882 = 5292
// frames.
constexpr int32_t kRowFrames = 6 * kTickFrames;
// Blocks and ticks differ in length, so tick starts fall inside blocks; the expectations below on
// how many ticks have run after a render count whole blocks, since every tick of a block runs
// before any of its frames is mixed.
constexpr int32_t kBlockFrames = 884;

// A ramp from -100 to 95 in steps of 5, repeating every 40 frames; the forward loop from frame 100
// for 500 frames ends exactly at frame 600, so a note keeps sounding for as long as a test
// renders.
xmb::Sample tone() {
    std::vector<int16_t> frames(600);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t(int(i % 40) * 5 - 100);
    xmb::Sample s = xmb::sample8(frames);
    s.loop = xmb::LOOP_FORWARD;
    s.loopStart = 100;
    s.loopLength = 500;
    return s;
}

// One note per pattern on channel 0, a different one each, and a vibrato that
// keeps the sound changing from tick to tick.
xmb::Module rowsModule(std::vector<uint8_t> orders, int patterns) {
    // Each pattern has 4 rows; pattern p gets note 49 + 5p on row 0 of channel 0 and note 61 + p
    // with effect 4, parameter 0x46, on row 1 of channel 1, both with instrument 1, the only one
    // added.
    xmb::Module m;
    m.channels = 2;
    m.orders = std::move(orders);
    for (int p = 0; p < patterns; ++p) xmb::addPattern(m, 4);
    xmb::addInstrument(m, tone());
    for (int p = 0; p < patterns; ++p) {
        xmb::setCell(m, p, 0, 0, xmb::note(uint8_t(49 + 5 * p), 1));
        xmb::setCell(m, p, 1, 1, xmb::note(uint8_t(61 + p), 1, 0, 4, 0x46));
    }
    return m;
}

// --- Rendering ---------------------------------------------------------------

TEST(Render, ChunkSizesDoNotChangeTheSound) {
    api::Module module = api::load(rowsModule({0, 1, 0}, 2));
    ASSERT_NE(module, nullptr);
    // Three seconds: beyond the end of the first pass, played on.
    const uint64_t total = 3 * uint64_t(api::kRate);
    // Every player comes fresh from the same module and plays on past the first pass, so a
    // three-second render never stops early and each case compares with one render made in a
    // single call.
    const auto create = [&module] {
        api::Player player = api::create(module);
        xmplayer_set_loops(player.get(), -1);
        return player;
    };
    api::Player whole = create();
    const std::vector<int16_t> reference = api::render(whole.get(), total, {int32_t(total)});
    // A shorter reference would mean the render stopped early, and the comparisons below would
    // then cover only what was rendered.
    ASSERT_EQ(reference.size(), total * 2);
    EXPECT_FALSE(api::silent(reference)) << "the fixture must make sound";
    struct Case {
        const char* what;
        std::vector<int32_t> chunks;
    };
    // Chunks of 1 and of one frame more than a block keep the chunk edges moving against the
    // 884-frame mixing blocks; the uneven list is used in turn and repeats until the total is
    // reached.
    const Case cases[] = {
        {"one frame at a time", {1}},
        {"a mixing block at a time", {kBlockFrames}},
        {"one frame more than a block", {kBlockFrames + 1}},
        {"uneven sizes", {1000, 1, 3, 4410, 883}},
        {"a second at a time", {api::kRate}},
    };
    // The float render gets its own reference made the same way: this test checks only that
    // chunking changes neither format, while the next test relates the two formats.
    api::Player floatsWhole = create();
    const std::vector<float> floatReference = api::render<float>(floatsWhole.get(), total, {int32_t(total)});
    for (const Case& c : cases) {
        api::Player player = create();
        EXPECT_EQ(api::render(player.get(), total, c.chunks), reference) << c.what;
        api::Player floats = create();
        EXPECT_EQ(api::render<float>(floats.get(), total, c.chunks), floatReference) << c.what;
    }
}

// The 16-bit frames are the float frames times 32768, clipped and rounded to
// nearest; a gain of 16 drives the fixture far beyond full scale.
TEST(Render, SixteenBitIsTheFloatMixClippedAndRounded) {
    api::Module module = api::load(rowsModule({0, 1}, 2));
    ASSERT_NE(module, nullptr);
    // Gain 1 must not clip this fixture and gain 16 must; the clipped count checked at the end
    // shows each run tests the side it is meant to.
    for (float gain : {1.0f, 16.0f}) {
        api::Player ints = api::create(module);
        api::Player floats = api::create(module);
        ASSERT_TRUE(xmplayer_set_gain(ints.get(), gain));
        ASSERT_TRUE(xmplayer_set_gain(floats.get(), gain));
        // Chunk sizes 1000 and 777 differ on purpose; since chunking does not change the sound,
        // the two renders still line up value by value.
        const std::vector<int16_t> s16 = api::renderToEnd(ints.get(), 1000);
        const std::vector<float> f32 = api::renderToEnd<float>(floats.get(), 777);
        ASSERT_EQ(s16.size(), f32.size()) << gain;
        size_t clipped = 0;
        for (size_t i = 0; i < s16.size(); ++i) {
            // For example 0.5 scales to 16384, and 1.2 scales to 39321.6, which is clipped to
            // 32767.
            const float scaled = f32[i] * 32768.0f;
            clipped += scaled > 32767.0f || scaled < -32768.0f;
            // nearbyint rounds halfway values to even under the default rounding mode, so 2.5
            // gives 2 and 3.5 gives 4.
            const float expected = std::nearbyint(std::fmin(32767.0f, std::fmax(-32768.0f, scaled)));
            // Only the first mismatch is reported, so a difference that runs through the whole
            // render does not flood the log.
            if (float(s16[i]) != expected) {
                ADD_FAILURE() << "gain " << gain << ", value " << i << ": " << s16[i] << " from " << f32[i];
                break;
            }
        }
        EXPECT_EQ(clipped > 0, gain > 1.0f) << gain;
    }
}

// --- One pass ------------------------------------------------------------------

// The rows of one pass, as worked out from each fixture's order list and jumps.
struct PassCase {
    const char* what;
    xmb::Module module;
    // The rows played before playback would repeat; times 5292 frames this is the expected length
    // of one pass.
    int32_t rows;
};

std::vector<PassCase> passCases() {
    std::vector<PassCase> cases;
    // Orders 0 and 1 give 4 + 4 rows, then the restart position 0 leads back to a row already
    // played.
    cases.push_back({"two orders, then the restart", rowsModule({0, 1}, 2), 8});
    {
        // Orders 0, 1 and 0 give 12 rows; the restart position 1 then leads to order 1, row 0,
        // already played.
        xmb::Module m = rowsModule({0, 1, 0}, 2);
        m.restart = 1;
        cases.push_back({"the restart position leads to a row already played", m, 12});
    }
    {
        // Orders 0 and 1 whole, then rows 0 and 1 of order 2, whose jump on row 1 leads to order
        // 1: 4 + 4 + 2 = 10 rows.
        xmb::Module m = rowsModule({0, 1, 2}, 3);
        xmb::setCell(m, 2, 1, 1, xmb::effect(0xB, 1));  // back to order 1
        cases.push_back({"a jump back to an order already played", m, 10});
    }
    {
        // Rows 0 and 1 of order 0, then rows 2 and 3 of order 1; the end of the order list then
        // returns to order 0, row 0: 4 rows.
        xmb::Module m = rowsModule({0, 1}, 2);
        xmb::setCell(m, 0, 1, 1, xmb::effect(0xD, 0x02));  // to order 1, row 2
        cases.push_back({"a break to rows not yet played", m, 4});
    }
    {
        // E60 on row 0 marks the loop start and E62 on row 1 plays rows 0 and 1 twice more: 6
        // rows, then rows 2 and 3 make 8.
        xmb::Module m = rowsModule({0}, 1);
        xmb::setCell(m, 0, 0, 1, xmb::effect(0xE, 0x60));
        xmb::setCell(m, 0, 1, 1, xmb::effect(0xE, 0x62));  // rows 0 and 1 three times
        cases.push_back({"rows repeated by a pattern loop", m, 8});
    }
    return cases;
}

// Filled from inside the render by logTick; firstChannel[i] holds channel 0's state as seen at
// ticks[i], and beyondRefused stays true only while every tick's out-of-range query is refused.
struct TickLog {
    std::vector<xmplayer_tick> ticks;
    std::vector<xmplayer_channel_info> firstChannel;
    bool beyondRefused = true;
};

void logTick(const xmplayer* player, const xmplayer_tick* tick, void* context) {
    auto* log = static_cast<TickLog*>(context);
    log->ticks.push_back(*tick);
    xmplayer_channel_info state{};
    xmplayer_channel_state(player, 0, &state);
    log->firstChannel.push_back(state);
    // A channel beyond those in play: refused, and zeroed.
    xmplayer_channel_info beyond;
    // Set to a nonzero note first, so a 0 afterwards shows the refused call cleared the output.
    beyond.note = 99;
    log->beyondRefused = log->beyondRefused && !xmplayer_channel_state(player, tick->channels, &beyond) &&
                         beyond.note == 0 && beyond.flags == 0;
}

// For example the pattern-loop fixture gives 8 * 5292 = 42336 frames; the same count is expected
// with and without the FT2 flag.
TEST(OnePass, PassFramesCountsTheRowsUntilPlaybackRepeats) {
    for (const PassCase& c : passCases()) {
        api::Module module = api::load(c.module);
        ASSERT_NE(module, nullptr) << c.what;
        for (uint32_t flags : {0u, uint32_t{XMPLAYER_FT2}})
            EXPECT_EQ(xmplayer_pass_frames(module.get(), api::kRate, flags), uint64_t(c.rows) * kRowFrames)
                << c.what << (flags ? " (FT2 mode)" : "");
    }
}

// No loop count is set, so the player stops after one pass; the final call asks for 1000 frames
// and gets the one frame left.
TEST(OnePass, ARenderStopsExactlyAtTheEndOfThePass) {
    for (const PassCase& c : passCases()) {
        api::Module module = api::load(c.module);
        api::Player player = api::create(module);
        TickLog log;
        ASSERT_TRUE(xmplayer_set_tick_callback(player.get(), logTick, &log));
        const uint64_t end = uint64_t(c.rows) * kRowFrames;
        // Up to one frame before the end, in chunks that do not divide it.
        ASSERT_EQ(api::render(player.get(), end - 1, {1000}).size(), (end - 1) * 2) << c.what;
        EXPECT_FALSE(api::position(player.get()).ended) << c.what;
        int16_t out[2 * 1000];
        EXPECT_EQ(xmplayer_render_s16(player.get(), out, 1000), 1) << c.what;
        EXPECT_TRUE(api::position(player.get()).ended) << c.what;
        EXPECT_EQ(api::position(player.get()).frame, end) << c.what;
        // Once ended, both formats return 0 frames; the float call reuses the int16 buffer, which
        // is far larger than one stereo float frame.
        EXPECT_EQ(xmplayer_render_s16(player.get(), out, 1000), 0) << c.what;
        EXPECT_EQ(xmplayer_render_f32(player.get(), reinterpret_cast<float*>(out), 1), 0) << c.what;
        // The tick that would repeat playback is the first at the end.
        size_t first = 0;
        while (first < log.ticks.size() && !log.ticks[first].ended) ++first;
        // first indexes the first tick marked ended; its frame equals the pass length, the frame
        // where the repeated row would begin.
        ASSERT_LT(first, log.ticks.size()) << c.what;
        EXPECT_EQ(log.ticks[first].frame, end) << c.what;
    }
}

// --- Positions -----------------------------------------------------------------

TEST(Position, FollowsTheRowsAndCountsThePasses) {
    api::Module module = api::load(rowsModule({0, 1}, 2));
    api::Player player = api::create(module);
    // -1 lets playback run past the first pass, so the second pass can be observed.
    ASSERT_TRUE(xmplayer_set_loops(player.get(), -1));
    xmplayer_song_position at = api::position(player.get());
    EXPECT_EQ(at.frame, 0u);
    EXPECT_EQ(at.order, 0);
    EXPECT_EQ(at.pattern, 0);
    EXPECT_EQ(at.row, 0);
    EXPECT_EQ(at.speed, 6);
    EXPECT_EQ(at.bpm, 125);
    // Five rows and 10 frames: the ticks run up to the end of the 30th block
    // (frame 26520), the last at 26460, the first tick of row 5: order 1, row 1.
    std::vector<int16_t> out(size_t(8 * kRowFrames) * 2);
    ASSERT_EQ(xmplayer_render_s16(player.get(), out.data(), 5 * kRowFrames + 10), 5 * kRowFrames + 10);
    at = api::position(player.get());
    EXPECT_EQ(at.frame, uint64_t(5 * kRowFrames + 10));
    EXPECT_EQ(at.order, 1);
    EXPECT_EQ(at.pattern, 1);
    EXPECT_EQ(at.row, 1);
    EXPECT_EQ(at.pass, 0);
    EXPECT_FALSE(at.ended);
    // Beyond the end of the first pass (8 rows) into the second: the song plays on.
    ASSERT_EQ(xmplayer_render_s16(player.get(), out.data(), 4 * kRowFrames), 4 * kRowFrames);
    at = api::position(player.get());
    EXPECT_EQ(at.order, 0);
    EXPECT_EQ(at.row, 1);
    EXPECT_EQ(at.pass, 1);
    EXPECT_FALSE(at.ended);
}

TEST(Position, ATempoChangeShowsInSpeedAndBpm) {
    xmb::Module m = rowsModule({0}, 1);
    // F03 on row 1 sets the speed to 3 ticks a row; F parameter 150 on row 2 is above 31 and so
    // sets the bpm instead.
    xmb::setCell(m, 0, 1, 1, xmb::effect(0xF, 3));
    xmb::setCell(m, 0, 2, 1, xmb::effect(0xF, 150));
    api::Module module = api::load(m);
    api::Player player = api::create(module);
    // Row 1 starts at frame 5292; the block that holds frame 5293 ends at 5304, so row 1's first
    // tick has run and set speed 3 while the bpm is still 125.
    api::render(player.get(), kRowFrames + 1);  // the ticks run to the end of the block
    EXPECT_EQ(api::position(player.get()).speed, 3);
    EXPECT_EQ(api::position(player.get()).bpm, 125);
    // Row 1 now lasts 3 * 882 = 2646 frames, so row 2 starts at 7938; the render reaches 7939 and
    // its block runs to 7956, covering row 2's first tick, which sets 150 bpm.
    api::render(player.get(), 3 * kTickFrames);
    EXPECT_EQ(api::position(player.get()).speed, 3);
    EXPECT_EQ(api::position(player.get()).bpm, 150);
}

// --- The tick callback -----------------------------------------------------------

TEST(TickCallback, SeesEveryTickWithItsFrameRowAndChannels) {
    api::Module module = api::load(rowsModule({0, 1}, 2));
    api::Player player = api::create(module);
    TickLog log;
    ASSERT_TRUE(xmplayer_set_tick_callback(player.get(), logTick, &log));
    // 4 rows and 1 frame is 21169 frames; the blocks run to 21216, which covers the tick at 21168,
    // the first of row 4 and the 25th logged.
    api::render(player.get(), 4 * kRowFrames + 1);
    ASSERT_TRUE(xmplayer_set_tick_callback(player.get(), nullptr, nullptr));
    api::render(player.get(), kRowFrames);  // no longer seen

    // Every tick of four rows and the first of the fifth (they run before
    // their frames are mixed, a block at a time), and no more.
    ASSERT_EQ(log.ticks.size(), 25u);
    // Tick i starts at frame i * 882; its tick number counts 0 to 5 within the row and its row 0
    // to 3 within each 4-row pattern.
    for (size_t i = 0; i < log.ticks.size(); ++i) {
        EXPECT_EQ(log.ticks[i].frame, uint64_t(i) * kTickFrames) << i;
        EXPECT_EQ(log.ticks[i].tick, int32_t(i % 6)) << i;
        EXPECT_EQ(log.ticks[i].row, int32_t(i / 6 % 4)) << i;
        EXPECT_EQ(log.ticks[i].channels, 2) << i;
        EXPECT_FALSE(log.ticks[i].ended) << i;
    }
    const xmplayer_tick& fifthRow = log.ticks[24];
    EXPECT_EQ(fifthRow.order, 1);
    EXPECT_EQ(fifthRow.pattern, 1);
    EXPECT_EQ(fifthRow.row, 0);
    // The note C-4 + 5 semitones (stored 54, 0-based 53) starts on channel 0.
    const xmplayer_channel_info& started = log.firstChannel[24];
    EXPECT_EQ(started.note, 53);
    EXPECT_EQ(started.instrument, 0);
    EXPECT_EQ(started.volume, 64);
    EXPECT_TRUE(started.active);
    EXPECT_TRUE(started.flags & XMPLAYER_TRIGGER);
    EXPECT_FALSE(log.firstChannel[1].flags & XMPLAYER_TRIGGER);  // the next tick only plays on
    EXPECT_TRUE(log.beyondRefused);
}

TEST(TickCallback, EachPlayerCallsItsOwnWithItsOwnContext) {
    api::Module module = api::load(rowsModule({0, 1}, 2));
    api::Player first = api::create(module);
    api::Player second = api::create(module);
    TickLog firstLog, secondLog;
    ASSERT_TRUE(xmplayer_set_tick_callback(first.get(), logTick, &firstLog));
    ASSERT_TRUE(xmplayer_set_tick_callback(second.get(), logTick, &secondLog));
    api::render(first.get(), kRowFrames);
    EXPECT_EQ(firstLog.ticks.size(), 7u);  // 6 blocks: ticks up to frame 5304
    EXPECT_TRUE(secondLog.ticks.empty());
    // One frame of the second player mixes its whole first block, whose 884 frames hold the ticks
    // at 0 and 882.
    api::render(second.get(), 1);
    EXPECT_EQ(secondLog.ticks.size(), 2u);  // the first block holds two ticks
    // The second player's render leaves the first log at 7, so each callback reaches only the
    // context passed with it.
    EXPECT_EQ(firstLog.ticks.size(), 7u);
}

// --- Loading -------------------------------------------------------------------

TEST(Loading, ModuleInfoTellsTitleLengthAndCounts) {
    struct Case {
        const char* what;
        std::string name;
        const char* title;
    };
    // The title field holds 20 bytes: a shorter name is padded with NULs, one of exactly 20 has no
    // terminator, and the reported title ends at the first NUL and loses trailing spaces but keeps
    // leading ones.
    const Case cases[] = {
        {"padded with NULs", "Veltrane", "Veltrane"},
        {"trailing spaces removed, leading kept", "  two words   ", "  two words"},
        {"all twenty bytes", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        {"a NUL ends it", std::string("cut\0after", 9), "cut"},
        {"no name", "", ""},
    };
    for (const Case& c : cases) {
        // Restart 1, Amiga periods, speed 5 and bpm 140 differ from the 6 and 125 the other tests
        // run at, so the info is seen to report what the file holds.
        xmb::Module m = rowsModule({0, 1, 0}, 2);
        m.name = c.name;
        m.restart = 1;
        m.linear = false;
        m.speed = 5;
        m.bpm = 140;
        api::Module module = api::load(m);
        ASSERT_NE(module, nullptr) << c.what;
        xmplayer_info info;
        ASSERT_TRUE(xmplayer_module_info(module.get(), &info)) << c.what;
        EXPECT_STREQ(info.title, c.title) << c.what;
        EXPECT_STREQ(info.tracker, "xm_builder") << c.what;
        // orders counts entries of the order list (3), patterns the patterns stored (2), as
        // pattern 0 appears twice.
        EXPECT_EQ(info.orders, 3) << c.what;
        EXPECT_EQ(info.restart_position, 1) << c.what;
        EXPECT_EQ(info.channels, 2) << c.what;
        EXPECT_EQ(info.patterns, 2) << c.what;
        EXPECT_EQ(info.instruments, 1) << c.what;
        EXPECT_EQ(info.samples, 1) << c.what;
        EXPECT_EQ(info.speed, 5) << c.what;
        EXPECT_EQ(info.bpm, 140) << c.what;
        EXPECT_FALSE(info.linear_frequencies) << c.what;
    }
}

TEST(Loading, InstrumentAndSampleNamesAsStored) {
    xmb::Module m = rowsModule({0}, 1);
    xmb::Sample named = tone();
    named.name = "kick  ";
    xmb::Sample second = tone();
    second.name = std::string("a\0b", 3);
    // A second instrument with two samples; counted from 0 by the calls below, it is instrument 1.
    xmb::addInstrument(m, {named, second});
    m.instruments[1].name = "  drums  ";
    api::Module module = api::load(m);
    ASSERT_NE(module, nullptr);
    // As with the title, trailing spaces are dropped and leading ones kept; the second sample's
    // name ends at its NUL.
    EXPECT_STREQ(xmplayer_instrument_name(module.get(), 1), "  drums");
    EXPECT_EQ(xmplayer_instrument_samples(module.get(), 1), 2);
    EXPECT_STREQ(xmplayer_sample_name(module.get(), 1, 0), "kick");
    EXPECT_STREQ(xmplayer_sample_name(module.get(), 1, 1), "a");
    // Beyond what the module holds: "" and none.
    EXPECT_STREQ(xmplayer_instrument_name(module.get(), 2), "");
    EXPECT_STREQ(xmplayer_instrument_name(module.get(), -1), "");
    EXPECT_EQ(xmplayer_instrument_samples(module.get(), 2), 0);
    EXPECT_STREQ(xmplayer_sample_name(module.get(), 1, 2), "");
    // Instrument 0 holds one sample, so sample 1 of it lies beyond.
    EXPECT_STREQ(xmplayer_sample_name(module.get(), 0, 1), "");
    EXPECT_STREQ(xmplayer_sample_name(module.get(), 5, 0), "");
    EXPECT_STREQ(xmplayer_instrument_name(nullptr, 0), "");
    EXPECT_EQ(xmplayer_instrument_samples(nullptr, 0), 0);
    EXPECT_STREQ(xmplayer_sample_name(nullptr, 0, 0), "");
}

TEST(Loading, FailuresGiveNullAndSayWhy) {
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    xmb::Module wide = rowsModule({0}, 1);
    // The built file declares 33 channels, and the reason names that number.
    wide.channelsField = 33;
    const std::vector<uint8_t> tooWide = xmb::build(wide);
    struct Case {
        const char* what;
        const void* data;
        size_t size;
        const char* reason;
    };
    // A null pointer is refused whatever size comes with it, and so is an empty input.
    std::vector<Case> cases = {
        {"not a module", text.data(), text.size(), "not an XM module"},
        {"no bytes", nullptr, 0, "not an XM module"},
        {"a null pointer with a size", nullptr, 100, "not an XM module"},
        {"too many channels", tooWide.data(), tooWide.size(), "too many channels (33)"},
    };
    // Refused before a byte is read.
    if (sizeof(size_t) > 4) cases.push_back({"a size no memory holds", text.data(), SIZE_MAX, "too large for a module"});
    for (const Case& c : cases) {
        char error[64] = "unchanged";
        EXPECT_EQ(xmplayer_load(c.data, c.size, error, sizeof error), nullptr) << c.what;
        EXPECT_STREQ(error, c.reason) << c.what;
        // With no buffer for the reason, the load is still refused.
        EXPECT_EQ(xmplayer_load(c.data, c.size, nullptr, 0), nullptr) << c.what;
    }
    char error[64] = "unchanged";
    EXPECT_EQ(xmplayer_load_file("/nonexistent/song.xm", error, sizeof error), nullptr);
    EXPECT_STREQ(error, "cannot open the file");
    EXPECT_EQ(xmplayer_load_file(nullptr, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "cannot open the file");
    // A directory opens on some systems but cannot be read.
    strcpy(error, "unchanged");
    EXPECT_EQ(xmplayer_load_file(testing::TempDir().c_str(), error, sizeof error), nullptr);
    // The reason differs from system to system, so only that one was written is checked.
    EXPECT_STRNE(error, "unchanged");
    EXPECT_STRNE(error, "");

    // The reason is cut to the buffer, NUL included; a zero size writes nothing.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(xmplayer_load(text.data(), text.size(), small, sizeof small), nullptr);
    // Four bytes take the three characters of the reason's first word and the NUL.
    EXPECT_STREQ(small, "not");
    small[0] = 'x';
    EXPECT_EQ(xmplayer_load(text.data(), text.size(), small, 0), nullptr);
    EXPECT_EQ(small[0], 'x');

    // A load that works leaves no reason behind.
    const std::vector<uint8_t> bytes = xmb::build(rowsModule({0}, 1));
    strcpy(error, "unchanged");
    api::Module loaded(xmplayer_load(bytes.data(), bytes.size(), error, sizeof error));
    EXPECT_NE(loaded, nullptr);
    EXPECT_STREQ(error, "");
}

TEST(Loading, TheInfoSaysWhatTheFileLacks) {
    xmb::Layout layout;
    // layout receives where the builder placed each part; layout.instruments[0] is the offset of
    // the first instrument header, so the cut below falls 10 bytes into it.
    const std::vector<uint8_t> whole = xmb::build(rowsModule({0}, 1), &layout);
    xmb::Module silentModule = rowsModule({0}, 1);
    silentModule.instruments[0].samples[0].frames.clear();
    xmb::Module old = rowsModule({0}, 1);
    old.version = xmb::kVersion103;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t version;
        uint64_t missing;
        bool missingAtLeast;
        bool sound;
    };
    // A header cut short no longer tells how much sample data followed, so its count is a lower
    // bound; a module with no sample frames loads but reports no sample data.
    const Case cases[] = {
        {"whole", whole, 0x0104, 0, false, true},
        {"sample data cut by 10 bytes", xmb::truncated(whole, whole.size() - 10), 0x0104, 10, false, true},
        // The rest of its 263 bytes, and whatever it would have announced.
        {"cut inside the instrument header", xmb::truncated(whole, layout.instruments[0] + 10), 0x0104, 253, true,
         false},
        {"no sample data: loads, and says so", xmb::build(silentModule), 0x0104, 0, false, false},
        {"the 1.03 layout", xmb::build(old), 0x0103, 0, false, true},
    };
    for (const Case& c : cases) {
        char error[64] = "";
        api::Module module(xmplayer_load(c.bytes.data(), c.bytes.size(), error, sizeof error));
        ASSERT_NE(module, nullptr) << c.what << ": " << error;
        xmplayer_info info;
        ASSERT_TRUE(xmplayer_module_info(module.get(), &info));
        EXPECT_EQ(info.format_version, c.version) << c.what;
        EXPECT_EQ(info.missing_at_least, c.missingAtLeast) << c.what;
        EXPECT_EQ(info.missing_bytes, c.missing) << c.what;
        EXPECT_EQ(info.has_sample_data, c.sound) << c.what;
    }
}

TEST(Loading, AFileLoadsAsItsBytesDo) {
    const std::vector<uint8_t> bytes = xmb::build(rowsModule({0, 1}, 2));
    const std::string path = testing::TempDir() + "api_test_song.xm";
    ASSERT_TRUE(xmb::writeFile(path, bytes));
    // The file is removed right after loading and before any player uses the module, so the module
    // must hold everything it plays.
    api::Module fromFile = api::loadFile(path);
    std::remove(path.c_str());
    ASSERT_NE(fromFile, nullptr);
    api::Module fromMemory = api::load(rowsModule({0, 1}, 2));
    api::Player a = api::create(fromFile);
    api::Player b = api::create(fromMemory);
    EXPECT_EQ(api::renderToEnd(a.get()), api::renderToEnd(b.get()));
}

// The bytes are read during the call only: the module keeps no pointer into them.
TEST(Loading, TheModuleOutlivesTheBytesItWasLoadedFrom) {
    api::Module module;
    {
        std::vector<uint8_t> bytes = xmb::build(rowsModule({0, 1}, 2));
        module.reset(xmplayer_load(bytes.data(), bytes.size(), nullptr, 0));
        // Overwriting the bytes before they are freed makes any later read of them change the
        // sound, which the comparison below would show.
        std::fill(bytes.begin(), bytes.end(), uint8_t(0xA5));
    }
    ASSERT_NE(module, nullptr);
    api::Module fresh = api::load(rowsModule({0, 1}, 2));
    api::Player a = api::create(module);
    api::Player b = api::create(fresh);
    EXPECT_EQ(api::renderToEnd(a.get()), api::renderToEnd(b.get()));
}

// --- Start orders ------------------------------------------------------------------

// Order 1 of {0, 1} behind a jump that never lets the song get there: a song
// within the song, which a seek to it starts as order 0 of {1} does.
TEST(SeekOrder, AnOrderNoJumpLeadsToStartsThereAfresh) {
    // B00 on row 3 of order 0 jumps back to order 0, so playing never reaches order 1.
    xmb::Module hidden = rowsModule({0, 1}, 2);
    xmb::setCell(hidden, 0, 3, 1, xmb::effect(0xB, 0));
    api::Module both = api::load(hidden);
    // Both patterns are built but only pattern 1 is listed, so its notes are those order 1 of the
    // hidden module plays.
    api::Module second = api::load(rowsModule({1}, 2));
    api::Player fromSecond = api::create(both);
    ASSERT_TRUE(xmplayer_seek_order(fromSecond.get(), 1, 0));
    api::Player alone = api::create(second);
    const std::vector<int16_t> reference = api::render(alone.get(), 4 * kRowFrames);
    EXPECT_EQ(api::render(fromSecond.get(), 4 * kRowFrames), reference);
    // A row further on: as the fresh start plays it.
    api::Player later = api::create(both);
    ASSERT_TRUE(xmplayer_seek_order(later.get(), 1, 2));
    // Two rows of stereo values are skipped: 2 rows times 5292 frames times 2 values a frame.
    EXPECT_EQ(api::render(later.get(), 2 * kRowFrames),
              std::vector<int16_t>(reference.begin() + 2 * kRowFrames * 2, reference.end()));
}

TEST(SeekOrder, OrderPositionsAndRowsTheSongDoesNotHaveAreRefused) {
    api::Module module = api::load(rowsModule({0, 1}, 2));
    api::Player fresh = api::create(module);
    // A fresh player's render to the end, one pass by default, is the reference for every refused
    // seek.
    const std::vector<int16_t> reference = api::renderToEnd(fresh.get());
    const struct {
        int32_t order, row;
    } cases[] = {{-1, 0}, {2, 0}, {255, 0}, {256, 0}, {0, -1}, {1, 4}, {0, 256}};
    for (const auto& c : cases) {
        api::Player player = api::create(module);
        EXPECT_FALSE(xmplayer_seek_order(player.get(), c.order, c.row)) << c.order << ", " << c.row;
        // The player still starts where it did.
        ASSERT_TRUE(xmplayer_seek_frame(player.get(), 0));
        EXPECT_EQ(api::renderToEnd(player.get()), reference) << c.order << ", " << c.row;
    }
}

// --- FastTracker 2 mode ------------------------------------------------------------

TEST(Ft2Flag, PlaysByItsRules) {
    // E5F beside C-4: FastTracker 2 tunes that very note (its period 4608 less
    // 4 x 14), the engine's own rule only the notes after it.
    xmb::Module m = rowsModule({0}, 1);
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, 0, 0xE, 0x5F));
    api::Module module = api::load(m);
    api::Player standard = api::create(module, api::kRate, 0);
    api::Player ft2 = api::create(module, api::kRate, XMPLAYER_FT2);
    TickLog standardLog, ft2Log;
    xmplayer_set_tick_callback(standard.get(), logTick, &standardLog);
    xmplayer_set_tick_callback(ft2.get(), logTick, &ft2Log);
    // The renders differ, so the flag changes what is heard, not only the period reported.
    EXPECT_NE(api::renderToEnd(standard.get()), api::renderToEnd(ft2.get()));
    ASSERT_FALSE(standardLog.firstChannel.empty());
    ASSERT_FALSE(ft2Log.firstChannel.empty());
    const xmplayer_channel_info& own = standardLog.firstChannel.front();
    const xmplayer_channel_info& heard = ft2Log.firstChannel.front();
    // Stored note 49 is 0-based 48, and on the linear table its period is 7680 - 64 * 48 = 4608;
    // the FT2 player's 4608 - 56 = 4552 is the tuned one.
    EXPECT_EQ(own.note, 48);
    EXPECT_EQ(own.period, 4608);
    EXPECT_EQ(heard.note, 48);
    EXPECT_EQ(heard.instrument, 0);
    EXPECT_EQ(heard.volume, 64);
    EXPECT_EQ(heard.period, 4552);
    EXPECT_TRUE(heard.flags & XMPLAYER_TRIGGER);
    // The lower period gives the higher frequency.
    EXPECT_GT(heard.frequency, own.frequency);
}

// --- Bad input -------------------------------------------------------------------------

TEST(BadInput, EveryCallRefusesANullHandle) {
    int16_t s16[8] = {};
    float f32[8] = {};
    xmplayer_info info;
    // Outputs are set to nonzero values first, so the checks show that a refused call zeroes them.
    info.channels = 7;
    EXPECT_FALSE(xmplayer_module_info(nullptr, &info));
    EXPECT_EQ(info.channels, 0);
    EXPECT_EQ(xmplayer_create(nullptr, api::kRate, 0), nullptr);
    EXPECT_EQ(xmplayer_pass_frames(nullptr, api::kRate, 0), 0u);
    // The free calls return nothing; null must merely be accepted.
    xmplayer_module_free(nullptr);
    xmplayer_free(nullptr);
    EXPECT_EQ(xmplayer_render_s16(nullptr, s16, 4), 0);
    EXPECT_EQ(xmplayer_render_f32(nullptr, f32, 4), 0);
    EXPECT_FALSE(xmplayer_set_loops(nullptr, 0));
    EXPECT_FALSE(xmplayer_set_length(nullptr, 10));
    EXPECT_FALSE(xmplayer_seek_frame(nullptr, 0));
    EXPECT_FALSE(xmplayer_seek_seconds(nullptr, 0.0));
    EXPECT_FALSE(xmplayer_seek_order(nullptr, 0, 0));
    EXPECT_FALSE(xmplayer_mute_channel(nullptr, 0, true));
    EXPECT_FALSE(xmplayer_solo_channel(nullptr, 0));
    EXPECT_FALSE(xmplayer_solo_channel(nullptr, -1));
    EXPECT_FALSE(xmplayer_channel_muted(nullptr, 0));
    EXPECT_FALSE(xmplayer_set_gain(nullptr, 1.0f));
    EXPECT_FALSE(xmplayer_set_separation(nullptr, 100));
    xmplayer_song_position at;
    at.order = 5;
    EXPECT_FALSE(xmplayer_position(nullptr, &at));
    EXPECT_EQ(at.order, 0);
    xmplayer_channel_info state;
    state.note = 5;
    EXPECT_FALSE(xmplayer_channel_state(nullptr, 0, &state));
    EXPECT_EQ(state.note, 0);
    EXPECT_FALSE(xmplayer_enable_channel_audio(nullptr, true));
    // Set to 5 so the check shows the refused call resets the count to 0 as it returns null.
    int32_t frames = 5;
    EXPECT_EQ(xmplayer_channel_audio(nullptr, 0, &frames), nullptr);
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(xmplayer_set_tick_callback(nullptr, logTick, nullptr));
}

TEST(BadInput, OutOfRangeArgumentsAreRefused) {
    api::Module module = api::load(rowsModule({0, 1}, 2));
    ASSERT_NE(module, nullptr);
    // The accepted rates lie between XMPLAYER_MIN_RATE and XMPLAYER_MAX_RATE; pass_frames refuses
    // the same rates create refuses, answering 0.
    for (int32_t rate : {0, -44100, XMPLAYER_MIN_RATE - 1, XMPLAYER_MAX_RATE + 1, INT32_MAX}) {
        EXPECT_EQ(xmplayer_create(module.get(), rate, 0), nullptr) << rate;
        EXPECT_EQ(xmplayer_pass_frames(module.get(), rate, 0), 0u) << rate;
    }
    // Flag values outside those accepted make both calls refuse.
    for (uint32_t flags : {2u, 3u, 0x80000000u}) {
        EXPECT_EQ(xmplayer_create(module.get(), api::kRate, flags), nullptr) << flags;
        EXPECT_EQ(xmplayer_pass_frames(module.get(), api::kRate, flags), 0u) << flags;
    }
    // Both rate limits are accepted, with the FT2 flag set; api::create records a failure if
    // either gives null.
    for (int32_t rate : {XMPLAYER_MIN_RATE, XMPLAYER_MAX_RATE}) api::create(module, rate, XMPLAYER_FT2);

    api::Player player = api::create(module);
    int16_t s16[8] = {};
    EXPECT_EQ(xmplayer_render_s16(player.get(), nullptr, 4), 0);
    EXPECT_EQ(xmplayer_render_f32(player.get(), nullptr, 4), 0);
    // A null buffer or a count of 0 or less renders nothing and leaves the position at frame 0.
    EXPECT_EQ(xmplayer_render_s16(player.get(), s16, 0), 0);
    EXPECT_EQ(xmplayer_render_s16(player.get(), s16, -1), 0);
    EXPECT_EQ(api::position(player.get()).frame, 0u) << "nothing was rendered";
    EXPECT_EQ(xmplayer_render_s16(player.get(), s16, 4), 4);

    // -1 is the play-on value, so -2 and INT32_MIN are refused.
    EXPECT_FALSE(xmplayer_set_loops(player.get(), -2));
    EXPECT_FALSE(xmplayer_set_loops(player.get(), INT32_MIN));
    // 16.01 lies just above the gain of 16 accepted in the clipping test; NaN and infinity are
    // refused too.
    for (float gain : {-0.5f, 16.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_FALSE(xmplayer_set_gain(player.get(), gain)) << gain;
    for (int32_t percent : {-1, 201, INT32_MIN}) EXPECT_FALSE(xmplayer_set_separation(player.get(), percent)) << percent;
    for (double seconds : {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(xmplayer_seek_seconds(player.get(), seconds)) << seconds;
    // The module has 2 channels, so channel 2 is the first beyond it; each call refuses, and
    // channel_audio also zeroes the count.
    for (int32_t channel : {-2, 2, 32, INT32_MAX}) {
        EXPECT_FALSE(xmplayer_mute_channel(player.get(), channel, true)) << channel;
        EXPECT_FALSE(xmplayer_solo_channel(player.get(), channel)) << channel;
        EXPECT_FALSE(xmplayer_channel_muted(player.get(), channel)) << channel;
        xmplayer_channel_info state;
        EXPECT_FALSE(xmplayer_channel_state(player.get(), channel, &state)) << channel;
        int32_t frames = 5;
        EXPECT_EQ(xmplayer_channel_audio(player.get(), channel, &frames), nullptr) << channel;
        EXPECT_EQ(frames, 0) << channel;
    }
    EXPECT_FALSE(xmplayer_mute_channel(player.get(), -1, true));
    EXPECT_FALSE(xmplayer_position(player.get(), nullptr));
    EXPECT_FALSE(xmplayer_channel_state(player.get(), 0, nullptr));
    EXPECT_FALSE(xmplayer_module_info(module.get(), nullptr));
    // Refused settings left the player as it was: one pass at full gain.
    EXPECT_EQ(xmplayer_seek_frame(player.get(), 0), true);
    api::Player fresh = api::create(module);
    EXPECT_EQ(api::renderToEnd(player.get()), api::renderToEnd(fresh.get()));
    EXPECT_FALSE(xmplayer_channel_muted(player.get(), 0));
}

TEST(Version, IsMajorMinorPatch) {
    const std::string version = xmplayer_version();
    int major = -1, minor = -1, patch = -1;
    char end = 0;
    // The %c conversion succeeds only when something follows the patch number, making sscanf
    // return 4; 3 means the version is three integers and nothing else.
    EXPECT_EQ(std::sscanf(version.c_str(), "%d.%d.%d%c", &major, &minor, &patch, &end), 3) << version;
    EXPECT_GE(major, 0);
}

}  // namespace
