// Later ticks of a row: the running part of the volume column and of the
// effects, retriggers, note cut and note delay, tick by tick.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/song_fixture.h"

namespace {

using fixture::C4;
using fixture::C5;
using fixture::linearPeriod;
using fixture::PlayingSong;
using fixture::record;
using V = std::vector<int32_t>;

// Speed 6. Row 0 holds `first` (mostly C-4 with instrument 1: volume 48,
// pan 100, period 4608); row 1 holds `second`.
xmb::Module twoRows(const xmb::Cell& first, const xmb::Cell& second) {
    // Row 0 and row 1 are set on channel 0 only. Everything else in basicModule stays empty,
    // including its default speed.
    xmb::Module m = fixture::basicModule();
    xmb::setCell(m, 0, 0, 0, first);
    xmb::setCell(m, 0, 1, 0, second);
    return m;
}

// One scenario: the expected values are read after each of row 1's ticks, starting with tick 0.
struct SequenceCase {
    const char* name;
    xmb::Cell first;   // row 0
    xmb::Cell second;  // row 1, recorded
    V expected;        // one value per tick of row 1
};

// Plays the six ticks of row 0 and then records one value per expected entry. Passing false for
// linear builds a module with Amiga frequencies, where a pitch change is a raw period difference
// rather than 64 per semitone.
template <typename F>
void runSequences(const std::vector<SequenceCase>& cases, F field, bool linear = true) {
    for (const SequenceCase& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = twoRows(k.first, k.second);
        m.linear = linear;
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        s.ticks(6);
        EXPECT_EQ(record(s, static_cast<int>(k.expected.size()), [&] { return field(s); }), k.expected);
    }
}

TEST(TickEffects, Arpeggio) {
    const xmb::Cell strike = xmb::note(C4, 1);
    runSequences(
        {
            {"037: the first tick plays the plain note", strike, xmb::effect(0x0, 0x37), {0, 192, 448, 0, 192, 448}},
            {"000 does nothing", strike, xmb::effect(0x0, 0x00), {0, 0, 0, 0, 0, 0}},
            {"arpeggio on a new note", strike, xmb::note(C5, 1, 0, 0x0, 0x40), {0, 256, 0, 0, 256, 0}},
        },
        [](PlayingSong& s) { return s.channel(0).periodDelta; });
    runSequences(
        {
            {"Amiga C0: 12 semitones up from note 48", strike, xmb::effect(0x0, 0xC0), {0, -856, 0, 0, -856, 0}},
            {"Amiga 0C: the step y on ticks 2 and 5", strike, xmb::effect(0x0, 0x0C), {0, 0, -856, 0, 0, -856}},
        },
        [](PlayingSong& s) { return s.channel(0).periodDelta; }, false);
}

TEST(TickEffects, Portamento) {
    const xmb::Cell strike = xmb::note(C4, 1);
    auto period = [](PlayingSong& s) { return s.channel(0).period; };
    runSequences(
        {
            {"1 with speed 16", strike, xmb::effect(0x1, 0x10), {4608, 4544, 4480, 4416, 4352, 4288}},
            {"1 with memory", xmb::note(C4, 1, 0, 0x1, 0x08), xmb::effect(0x1, 0x00),
             {4448, 4416, 4384, 4352, 4320, 4288}},
            {"2 has no upper limit", strike, xmb::effect(0x2, 0xFF), {4608, 5628, 6648, 7668, 8688, 9708}},
            {"3 toward C-5 at speed 15", strike, xmb::note(C5, 0, 0, 0x3, 0x0F), {4608, 4548, 4488, 4428, 4368, 4308}},
            {"3 stops at the target", strike, xmb::note(C5, 0, 0, 0x3, 0xFF), {4608, 3840, 3840, 3840, 3840, 3840}},
            {"volume column F1", strike, xmb::note(C5, 0, 0xF1), {4608, 4544, 4480, 4416, 4352, 4288}},
        },
        period);
}

// Portamento and the column's pan slides have no bound of their own (2 and the
// column's D and E none at all, 1 only 56 from above): hours of them stop at
// the int32 limits instead of overflowing. Row 0 strikes C-4; the field is set
// near a limit after row 0, then row 1 runs.
TEST(TickEffects, SlidesStopAtTheInt32Limits) {
    struct Case {
        const char* name;
        xmb::Cell second;
        // Points at the channel field under test, so one loop can preset and read either period or
        // pan.
        int32_t engine::Channel::*field;
        int32_t start;
        V expected;  // one value per tick of row 1
    };
    constexpr int32_t MAX = INT32_MAX, MIN = INT32_MIN;
    // 2FF adds 1020 a tick, so MAX - 1500 becomes MAX - 480 and then MAX. From MIN + 100, 1FF ends
    // at 56. The column's D and E act from tick 0 with 15 a tick: MIN + 20 becomes MIN + 5, then
    // MIN.
    const std::vector<Case> cases = {
        {"2FF", xmb::effect(0x2, 0xFF), &engine::Channel::period, MAX - 1500,
         {MAX - 1500, MAX - 480, MAX, MAX, MAX, MAX}},
        {"1FF from far below 56", xmb::effect(0x1, 0xFF), &engine::Channel::period, MIN + 100,
         {MIN + 100, 56, 56, 56, 56, 56}},
        {"column DF", xmb::note(0, 0, 0xDF), &engine::Channel::pan, MIN + 20, {MIN + 5, MIN, MIN, MIN, MIN, MIN}},
        {"column EF", xmb::note(0, 0, 0xEF), &engine::Channel::pan, MAX - 20, {MAX - 5, MAX, MAX, MAX, MAX, MAX}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = twoRows(xmb::note(C4, 1), k.second);
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        s.ticks(6);
        // Set after row 0, so row 1's first tick starts from the preset value rather than from
        // 4608.
        s.channel(0).*k.field = k.start;
        EXPECT_EQ(record(s, 6, [&] { return s.channel(0).*k.field; }), k.expected);
    }
}

TEST(TickEffects, APeriodHeldAtTheLimitPlaysTheLowestStep) {
    // Far beyond the lowest audible pitch either way: the voice runs at the 100 Hz floor.
    for (bool linear : {true, false}) {
        SCOPED_TRACE(linear ? "linear" : "Amiga");
        xmb::Module m = twoRows(xmb::note(C4, 1), xmb::effect(0x2, 0xFF));
        m.linear = linear;
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        s.ticks(6);
        // After two more 1020 steps, the period sits at INT32_MAX. Linear and Amiga modes must
        // both give the same step and stepFrac for it.
        s.channel(0).period = INT32_MAX - 100;
        s.ticks(3);
        EXPECT_EQ(s.channel(0).period, INT32_MAX);
        EXPECT_EQ(s.voice(0).step, 0u);
        EXPECT_EQ(s.voice(0).stepFrac, 9739154u);
    }
}

TEST(TickEffects, TonePortamentoWithVolumeSlideUsesTheRememberedSpeed) {
    xmb::Module m = fixture::basicModule();
    xmb::setCell(m, 0, 0, 0, xmb::note(C4, 1));
    xmb::setCell(m, 0, 1, 0, xmb::effect(0x3, 0x0F));  // sets the speed, target = the playing note
    // Row 1's 3 carries no note, so its target is the playing note and it only stores speed 15.
    // Row 2's 5 then slides toward C-5 at that speed while its 01 lowers the volume by 1 on each
    // of the 5 later ticks.
    xmb::setCell(m, 0, 2, 0, xmb::note(C5, 0, 0, 0x5, 0x01));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(12);
    EXPECT_EQ(s.channel(0).period, 4608);
    EXPECT_EQ(record(s, 6, [&] { return s.channel(0).period; }), (V{4608, 4548, 4488, 4428, 4368, 4308}));
    EXPECT_EQ(s.channel(0).volume, 48 - 5);
}

TEST(TickEffects, PortamentoUpStopsAtPeriod56) {
    xmb::Module m = twoRows(xmb::note(C4, 1, 0, 0x1, 200), xmb::Cell{});
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    // With effect 1 at 200, the slide is 800 a tick. Presetting the period to 600 after tick 0
    // makes tick 1's slide fall below 56, and the period is lifted to 56 instead.
    s.ticks(1);
    s.channel(0).period = 600;
    s.ticks(1);
    EXPECT_EQ(s.channel(0).period, 56);
}

TEST(TickEffects, VibratoAndItsPhase) {
    const xmb::Cell strike = xmb::note(C4, 1);
    // Sine, depth 15, speed 8: positions 0, 8, 16, 24, -32 on ticks 1 to 5.
    runSequences({{"48F", strike, xmb::effect(0x4, 0x8F), {0, 0, -84, -116, -84, 0}}},
                 [](PlayingSong& s) { return s.channel(0).periodDelta; });
    runSequences(
        {
            {"4 advances once per later tick", strike, xmb::effect(0x4, 0x8F), {0, 8, 16, 24, -32, -24}},
            {"column B4 with effect 4 advances twice", strike, xmb::note(0, 0, 0xB4, 0x4, 0x40),
             {0, 8, 16, 24, -32, -24}},
            {"6 advances like 4", xmb::note(C4, 1, 0, 0x4, 0x80), xmb::effect(0x6, 0x00),
             {-24, -16, -8, 0, 8, 16}},
        },
        [](PlayingSong& s) { return s.channel(0).vibratoPosition; });
}

TEST(TickEffects, ColumnVibratoIsLostUnderPortamentoEffects) {
    // Row 0 leaves the vibrato at position -24 with speed 8; row 1 runs the
    // column's vibrato at depth 15, then the effect.
    const xmb::Cell setSpeed = xmb::note(C4, 1, 0, 0x4, 0x80);
    runSequences(
        {
            {"column alone", setSpeed, xmb::note(0, 0, 0xBF), {0, 84, 116, 84, 0, -84}},
            {"column with effect 1", setSpeed, xmb::note(0, 0, 0xBF, 0x1, 0x01), {0, 0, 0, 0, 0, 0}},
            {"column with effect 3", setSpeed, xmb::note(0, 0, 0xBF, 0x3, 0x01), {0, 0, 0, 0, 0, 0}},
        },
        [](PlayingSong& s) { return s.channel(0).periodDelta; });
}

TEST(TickEffects, VolumeSlides) {
    const xmb::Cell strike = xmb::note(C4, 1);
    runSequences(
        {
            {"A20 up", strike, xmb::effect(0xA, 0x20), {48, 50, 52, 54, 56, 58}},
            {"A03 down", strike, xmb::effect(0xA, 0x03), {48, 45, 42, 39, 36, 33}},
            {"AF3: the high nibble wins", strike, xmb::effect(0xA, 0xF3), {48, 63, 64, 64, 64, 64}},
            {"A0F stops at 0", xmb::note(C4, 1, 0x10 + 20), xmb::effect(0xA, 0x0F), {20, 5, 0, 0, 0, 0}},
            {"6 uses A's memory", xmb::note(C4, 1, 0, 0xA, 0x02), xmb::effect(0x6, 0x00), {38, 36, 34, 32, 30, 28}},
            {"column 62 slides on every tick", strike, xmb::note(0, 0, 0x62), {46, 44, 42, 40, 38, 36}},
            {"column 73 up", strike, xmb::note(0, 0, 0x73), {51, 54, 57, 60, 63, 64}},
            {"column 82 only on the first tick", strike, xmb::note(0, 0, 0x82), {46, 46, 46, 46, 46, 46}},
            {"column 92 only on the first tick", strike, xmb::note(0, 0, 0x92), {50, 50, 50, 50, 50, 50}},
        },
        [](PlayingSong& s) { return s.channel(0).volume; });
}

TEST(TickEffects, PanningSlides) {
    runSequences(
        {
            {"P0F from 10 stops at 0", xmb::note(C4, 1, 0, 0x8, 10), xmb::effect(25, 0x0F), {10, 0, 0, 0, 0, 0}},
            {"PF0 from 250 stops at 255", xmb::note(C4, 1, 0, 0x8, 250), xmb::effect(25, 0xF0),
             {250, 255, 255, 255, 255, 255}},
            {"column D5 from 2 leaves 0..255", xmb::note(C4, 1, 0, 0x8, 2), xmb::note(0, 0, 0xD5),
             {-3, -8, -13, -18, -23, -28}},
            {"column E5 from 250 leaves 0..255", xmb::note(C4, 1, 0, 0x8, 250), xmb::note(0, 0, 0xE5),
             {255, 260, 265, 270, 275, 280}},
        },
        [](PlayingSong& s) { return s.channel(0).pan; });
}

TEST(TickEffects, ChannelPanOutsideTheRangeReachesTheVoiceClamped) {
    xmb::Module m = twoRows(xmb::note(C4, 1, 0, 0x8, 2), xmb::note(0, 0, 0xD5));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    // Ticks 0 and 1 of row 1 take the pan from 2 to -3 and then -8. The voice must still see 0.
    s.ticks(8);
    EXPECT_EQ(s.channel(0).pan, -8);
    EXPECT_EQ(s.voice(0).pan, 0);
}

TEST(TickEffects, GlobalVolumeSlide) {
    struct Case {
        const char* name;
        uint8_t param;
        V expected;
    };
    const std::vector<Case> cases = {
        {"H20 from 60", 0x20, {60, 62, 64, 64, 64, 64}},
        {"H0F from 60", 0x0F, {60, 45, 30, 15, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = fixture::basicModule();
        // Channel 0 sets the global volume to 60 and channel 1 slides it in the same row. Tick 0
        // is recorded unchanged, so the slide starts on tick 1.
        xmb::setCell(m, 0, 0, 0, xmb::effect(16, 60));
        xmb::setCell(m, 0, 0, 1, xmb::effect(17, k.param));
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        EXPECT_EQ(record(s, 6, [&] { return s.player->globalVolume; }), k.expected);
    }
}

TEST(TickEffects, Tremolo) {
    // Volume 20, speed 4, depth 4: positions 0, 4, 8, 12, 16 on ticks 1 to 5.
    runSequences({{"744", xmb::note(C4, 1, 0x10 + 20), xmb::effect(0x7, 0x44), {0, 0, 6, 11, 14, 15}},
                  {"E71 ramp", xmb::note(C4, 1, 0x10 + 20, 0xE, 0x71), xmb::effect(0x7, 0x44), {0, 0, 2, 4, 6, 8}}},
                 [](PlayingSong& s) { return s.channel(0).volumeDelta; });
}

TEST(TickEffects, Tremor) {
    // Two sounding ticks, three muted, counting the first tick.
    runSequences({{"T12", xmb::note(C4, 1), xmb::effect(29, 0x12), {0, 0, -48, -48, -48, 0}}},
                 [](PlayingSong& s) { return s.channel(0).volumeDelta; });
}

TEST(TickEffects, Retrigger) {
    const xmb::Cell strike = xmb::note(C4, 1);
    // Reads whether TRIGGER is set after each tick. E93 fires only on tick 3 because tick 6
    // already belongs to row 2, and R02 fires every second tick.
    auto triggered = [](PlayingSong& s) { return s.channel(0).updateFlags & engine::TRIGGER ? 1 : 0; };
    runSequences(
        {
            {"E93 at speed 6: tick 3 only", strike, xmb::effect(0xE, 0x93), {0, 0, 0, 1, 0, 0}},
            {"E90 never", strike, xmb::effect(0xE, 0x90), {0, 0, 0, 0, 0, 0}},
            {"R02: ticks 2 and 4", strike, xmb::effect(27, 0x02), {0, 0, 1, 0, 1, 0}},
            {"R00 with nothing remembered", strike, xmb::effect(27, 0x00), {0, 0, 0, 0, 0, 0}},
        },
        triggered);
}

TEST(TickEffects, RetriggerDuringAPatternDelay) {
    xmb::Module m = fixture::basicModule();
    xmb::setCell(m, 0, 0, 0, xmb::note(C4, 1));
    xmb::setCell(m, 0, 1, 0, xmb::effect(0xE, 0x93));
    // EE1 on channel 1 plays row 1 once more. Across the 12 recorded ticks, E93 triggers on ticks
    // 3, 6 and 9.
    xmb::setCell(m, 0, 1, 1, xmb::effect(0xE, 0xE1));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(6);
    V got = record(s, 12, [&] { return s.channel(0).updateFlags & engine::TRIGGER ? 1 : 0; });
    EXPECT_EQ(got, (V{0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(s.player->row, 1) << "the twelfth tick still belongs to row 1";
}

TEST(TickEffects, RetriggerMovesToThePartnerVoice) {
    xmb::Module m = twoRows(xmb::note(C4, 1), xmb::effect(0xE, 0x92));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(6);
    EXPECT_EQ(s.voice(0).index, 0);
    // The retrigger on tick 2 moves channel 0 to the voice with index 32 and the same sample.
    // Voice 0 remains at volume 0.
    s.ticks(3);
    EXPECT_EQ(s.voice(0).index, 32);
    EXPECT_EQ(s.voice(0).sample, s.sample(0));
    EXPECT_EQ(s.player->voices[0].volume, 0) << "the old voice fades out";
}

TEST(TickEffects, MultiRetriggerModeZeroLeavesTheVolumeAlone) {
    xmb::Module m = twoRows(xmb::note(C4, 1), xmb::effect(27, 0x02));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(6 + 3);
    // Mode 0 retriggers without touching the volume: only FREQUENCY and TRIGGER are set.
    EXPECT_EQ(s.channel(0).updateFlags, engine::FREQUENCY | engine::TRIGGER) << "no VOLUME from the retrigger";
    EXPECT_EQ(s.channel(0).volume, 48);
}

TEST(TickEffects, MultiRetriggerVolumeTable) {
    struct Case {
        uint8_t mode;
        int32_t start, expected;
    };
    // R with mode m and interval 1 retriggers on tick 1, so after two ticks the mode has applied
    // once. Modes 1 to 5 subtract 1, 2, 4, 8, 16 and modes 9 to 13 add them. Mode 6 gives 64 → 42,
    // 7 gives 33 → 16, 14 gives 30 → 45 and 15 gives 20 → 40. Results are clamped to 0..64. Mode 8
    // leaves the value alone but still sets VOLUME.
    const std::vector<Case> cases = {
        {0, 32, 32},  {1, 32, 31},  {2, 32, 30},  {3, 32, 28},  {4, 32, 24},  {5, 32, 16},
        {6, 64, 42},  {7, 33, 16},  {8, 32, 32},  {9, 32, 33},  {10, 32, 34}, {11, 32, 36},
        {12, 32, 40}, {13, 32, 48}, {14, 50, 64}, {15, 20, 40}, {14, 30, 45}, {15, 40, 64},
        {1, 0, 0},    {5, 10, 0},   {6, 1, 0},    {13, 60, 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(k.mode) << " from " << k.start);
        xmb::Module m = fixture::basicModule();
        xmb::setCell(m, 0, 0, 0, xmb::note(C4, 1, uint8_t(0x10 + k.start), 27, uint8_t(k.mode << 4 | 1)));
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        s.ticks(2);
        EXPECT_EQ(s.channel(0).volume, k.expected);
        EXPECT_NE(s.channel(0).updateFlags & engine::TRIGGER, 0);
        EXPECT_EQ(s.channel(0).updateFlags & engine::VOLUME, k.mode == 0 ? 0 : engine::VOLUME);
    }
}

TEST(TickEffects, NoteCut) {
    const xmb::Cell strike = xmb::note(C4, 1);
    runSequences(
        {
            {"EC2", strike, xmb::effect(0xE, 0xC2), {48, 48, 0, 0, 0, 0}},
            {"EC0 never cuts", strike, xmb::effect(0xE, 0xC0), {48, 48, 48, 48, 48, 48}},
            {"EC9 beyond the row", strike, xmb::effect(0xE, 0xC9), {48, 48, 48, 48, 48, 48}},
        },
        [](PlayingSong& s) { return s.channel(0).volume; });
}

TEST(TickEffects, NoteDelayStartsTheNoteOnItsTick) {
    struct Case {
        const char* name;
        xmb::Cell cell;
        int32_t volume;
        int32_t period;
    };
    // Row 0 leaves volume 10, so 48 shows the instrument's volume applied again. The periods are
    // 3840 for C-5 and 4608 for the restarted C-4.
    const std::vector<Case> cases = {
        {"ED2 with note and instrument", xmb::note(C5, 1, 0, 0xE, 0xD2), 48, linearPeriod(60)},
        {"ED2 with the volume column applied again", xmb::note(C5, 1, 0x10 + 20, 0xE, 0xD2), 20, linearPeriod(60)},
        {"ED2 without note restarts the last note", xmb::effect(0xE, 0xD2), 48, linearPeriod(48)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Row 0: volume 10, a volume envelope starting at 40.
        xmb::Module m = twoRows(xmb::note(C4, 1, 0x10 + 10), k.cell);
        m.instruments[0].volumeEnvelope = fixture::envelope({{0, 40}, {4, 0}}, engine::ENVELOPE_ON);
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        s.ticks(6);
        const engine::Voice* old = &s.voice(0);
        int32_t oldVolume = old->volume, oldStep = int32_t(old->stepFrac);
        s.ticks(2);  // row 1, ticks 0 and 1: nothing reaches the voice
        EXPECT_EQ(s.channel(0).updateFlags & (engine::VOLUME | engine::PAN | engine::TRIGGER), 0);
        EXPECT_EQ(&s.voice(0), old);
        EXPECT_EQ(old->volume, oldVolume);
        EXPECT_EQ(int32_t(old->stepFrac), oldStep) << "the old pitch";
        EXPECT_EQ(s.channel(0).period, 4608);
        s.ticks(1);  // tick 2: the note starts
        const engine::Channel& c = s.channel(0);
        EXPECT_NE(&s.voice(0), old);
        EXPECT_NE(c.updateFlags & engine::TRIGGER, 0);
        EXPECT_EQ(c.volume, k.volume);
        // The pan of 100 is the sample's, set again by the delayed start.
        EXPECT_EQ(c.pan, 100);
        EXPECT_EQ(c.period, k.period);
        EXPECT_EQ(c.volumeEnvelopeValue, 64) << "the reset's value; the first point comes next tick";
        s.ticks(1);
        EXPECT_EQ(c.volumeEnvelopeValue, 40);
    }
}

TEST(TickEffects, NoteDelayAtOrBeyondTheRowNeverStarts) {
    for (uint8_t delay : {uint8_t(6), uint8_t(15)}) {
        SCOPED_TRACE(int(delay));
        // At speed 6, a delay of 6 or 15 never arrives: the old voice and period 4608 stay through
        // the row.
        xmb::Module m = twoRows(xmb::note(C4, 1), xmb::note(C5, 1, 0, 0xE, uint8_t(0xD0 | delay)));
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        s.ticks(6);
        const engine::Voice* old = &s.voice(0);
        s.ticks(6);
        EXPECT_EQ(&s.voice(0), old);
        EXPECT_EQ(s.channel(0).period, 4608);
    }
}

TEST(TickEffects, KeyOffFadeout) {
    xmb::Module m = twoRows(xmb::note(C4, 1), xmb::note(xmb::kKeyOff));
    m.instruments[0].fadeout = 2048;  // 4096 per tick once loaded
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(6);
    V got = record(s, 17, [&] { return s.channel(0).fadeoutVolume; });
    // Each tick takes 4096 off the fadeout volume: 61440 + 4096 = 65536 before the fade begins,
    // and 61440 - 14 × 4096 = 4096.
    EXPECT_EQ(got[0], 61440) << "after the key-off row's first tick";
    EXPECT_EQ(got[14], 4096);
    EXPECT_EQ(got[15], 0) << "the sixteenth tick, the first one counted";
    EXPECT_EQ(got[16], 0);
}

TEST(TickEffects, EnvelopesStepOnEveryTick) {
    // Points (0, 64) and (10, 0).
    xmb::Module m = twoRows(xmb::note(C4, 1), xmb::Cell{});
    m.instruments[0].volumeEnvelope = fixture::envelope({{0, 64}, {10, 0}}, engine::ENVELOPE_ON);
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    // Recorded from row 0's tick 0. Value k is 64 - 64k/10 rounded down, for example 44 for k = 3,
    // until the last point's 0 is reached on value 10 and the envelope is marked done.
    EXPECT_EQ(record(s, 12, [&] { return s.channel(0).volumeEnvelopeValue; }),
              (V{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0}));
    EXPECT_EQ(s.channel(0).volumeEnvelopeDone, 1);
}

}  // namespace
