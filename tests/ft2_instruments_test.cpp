// Instruments that are not there, and instruments with more than 16 samples.
//
// FastTracker 2 mode plays an instrument number that names nothing (beyond the
// file's instruments, or one stored without samples) through a placeholder
// instrument: every note maps to a sample without data at volume 0 and centre
// pan. An instrument's keymap slot beyond its samples is a sample without data
// at volume 64 and centre pan. The default mode keeps its own rule: nothing
// plays, and an instrument number resets volume and pan to 0.
//
// Every case runs at speed 1 (a row a tick) and reads channel 0 after each row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/song_fixture.h"

namespace {

using fixture::C4;

// Channel 0 after a row: whether its voice plays sample data, whether it is
// heard (a gain above 0), the channel's volume and pan, and the period.
struct State {
    bool playing;
    bool heard;
    int32_t volume;
    int32_t pan;
    int32_t period;
    bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{playing " << s.playing << ", heard " << s.heard << ", volume " << s.volume << ", pan " << s.pan
               << ", period " << s.period << "}";
}

State stateOf(fixture::PlayingSong& s) {
    const engine::Voice& v = s.voice(0);
    const bool playing = v.sample != nullptr && v.sample->length > 0;
    return {playing, playing && (v.leftVolume > 0 || v.rightVolume > 0), s.channel(0).volume, s.channel(0).pan,
            s.channel(0).period};
}

// Instrument 1 plays fixture::loopedSample() (volume 48, pan 100); instrument
// 2 is stored without samples; 3 and up do not exist. `cells` go on rows 0,
// 1, 2, ... of channel 0.
xmb::Module song(const std::vector<xmb::Cell>& cells) {
    xmb::Module m = fixture::basicModule(16, 2);
    m.speed = 1;
    m.instruments.push_back(xmb::Instrument{});
    for (size_t r = 0; r < cells.size(); ++r) xmb::setCell(m, 0, static_cast<int>(r), 0, cells[r]);
    return m;
}

std::vector<State> play(const xmb::Module& module, engine::PlaybackMode mode, size_t rows) {
    fixture::PlayingSong s(module, mode);
    EXPECT_TRUE(s.loaded());
    std::vector<State> states;
    if (!s.loaded()) return states;
    for (size_t r = 0; r < rows; ++r) {
        s.ticks(1);
        states.push_back(stateOf(s));
    }
    return states;
}

xmb::Cell at(uint8_t note, uint8_t instrument) { return xmb::note(note, instrument); }
xmb::Cell instrumentOnly(uint8_t instrument) { return xmb::note(0, instrument); }

constexpr int32_t kC4 = 4608;  // FT2's linear period of the bare C-4, finetune 0
const int32_t kDefaultC4 = fixture::linearPeriod(48);

struct Case {
    const char* what;
    std::vector<xmb::Cell> cells;
    std::vector<State> ft2;       // after each row
    std::vector<State> standard;  // the same in the default mode
};

void expectBothModes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(play(song(c.cells), engine::PLAYBACK_FT2, c.ft2.size()), c.ft2) << c.what << " (FT2 mode)";
        EXPECT_EQ(play(song(c.cells), engine::PLAYBACK_DEFAULT, c.standard.size()), c.standard)
            << c.what << " (default mode)";
    }
}

// The worked example: C-4 05 (5 missing), --- 01, C-4 --, --- 01. FT2:
// silence; silence at volume 0, pan 128 (instrument 1 latched); instrument
// 1's sample runs at volume 0; then it is heard at its own volume and pan.
TEST(Ft2MissingInstruments, TheWorkedExample) {
    expectBothModes({
        {"C-4 05, --- 01, C-4 --, --- 01",
         {at(C4, 5), instrumentOnly(1), at(C4, 0), instrumentOnly(1)},
         {{false, false, 0, 128, kC4}, {false, false, 0, 128, kC4}, {true, false, 0, 128, kC4},
          {true, true, 48, 100, kC4}},
         {{false, false, 0, 0, kDefaultC4}, {false, false, 48, 100, kDefaultC4}, {true, true, 48, 100, kDefaultC4},
          {true, true, 48, 100, kDefaultC4}}},
    });
}

// Whichever way an instrument is missing, a note through it takes the
// placeholder's defaults (volume 0, pan 128) in place of the channel's pan 100,
// and the bare note's period: relative note and finetune 0, or E5x's.
TEST(Ft2MissingInstruments, ANoteThroughAMissingInstrumentTakesThePlaceholder) {
    const State c4{true, true, 48, 100, kC4};
    const State defaultC4{true, true, 48, 100, kDefaultC4};
    expectBothModes({
        {"a number beyond the file's instruments", {at(C4, 1), at(C4, 9)},
         {c4, {false, false, 0, 128, kC4}}, {defaultC4, {false, false, 0, 0, kDefaultC4}}},
        {"the last number a cell can hold", {at(C4, 1), at(C4, 128)},
         {c4, {false, false, 0, 128, kC4}}, {defaultC4, {false, false, 0, 0, kDefaultC4}}},
        {"an instrument stored without samples", {at(C4, 1), at(C4, 2)},
         {c4, {false, false, 0, 128, kC4}}, {defaultC4, {false, false, 0, 0, kDefaultC4}}},
        // E5F: 15 x 16 - 128 = 112, 4608 - 4 x (112 >> 3) = 4552.
        {"E5x beside it tunes the bare note", {at(C4, 1), xmb::note(C4, 9, 0, 0xE, 0x5F)},
         {c4, {false, false, 0, 128, 4552}}, {defaultC4, {false, false, 0, 0, kDefaultC4}}},
        // The bare B-7, real note 96 with the placeholder's relative note 0.
        {"the bare note's period", {at(96, 9)},
         {{false, false, 0, 128, 7744 - 64 * 96}}, {{false, false, 0, 0, fixture::linearPeriod(95)}}},
    });
}

// An instrument-only cell naming a missing instrument while a real one plays
// repeats the playing instrument: the sound goes on. A later note without
// instrument number (or a note-less retrigger) goes through the missing one:
// the voice stops, volume and pan stay; the next instrument-only cell then
// applies the placeholder's defaults, whatever number it names.
TEST(Ft2MissingInstruments, LatchedMissingNumbers) {
    const State c4{true, true, 48, 100, kC4};
    const State stopped{false, false, 48, 100, kC4};
    const State placeholder{false, false, 0, 128, kC4};
    const State defaultC4{true, true, 48, 100, kDefaultC4};
    expectBothModes({
        {"instrument only, then a note without number, then instrument 1",
         {at(C4, 1), instrumentOnly(5), at(C4, 0), instrumentOnly(1)},
         {c4, c4, stopped, placeholder},
         {defaultC4, {true, false, 0, 0, kDefaultC4}, {false, false, 0, 0, kDefaultC4}, {false, false, 48, 100, kDefaultC4}}},
        {"E90 retriggers through the missing instrument",
         {at(C4, 1), instrumentOnly(5), xmb::effect(0xE, 0x90)},
         {c4, c4, stopped},
         {defaultC4, {true, false, 0, 0, kDefaultC4}, {true, false, 0, 0, kDefaultC4}}},
    });
}

// A keymap slot beyond the instrument's samples: FT2's blank slot has volume 64
// and pan 128 and no data; here in the default mode it is the empty sample.
TEST(Ft2MissingInstruments, AKeymapSlotBeyondTheSamples) {
    xmb::Module m = song({at(C4, 1), at(C4, 1)});
    m.instruments[0].noteSampleMap[48] = 3;  // C-4 -> slot 3 of a one-sample instrument
    EXPECT_EQ(play(m, engine::PLAYBACK_FT2, 1), (std::vector<State>{{false, false, 64, 128, kC4}}));
    EXPECT_EQ(play(m, engine::PLAYBACK_DEFAULT, 1), (std::vector<State>{{false, false, 0, 0, kDefaultC4}}));
}

// More than 16 samples in an instrument: both modes play the sample the
// keymap names, as the peers do (FastTracker 2 itself keeps 16).
TEST(InstrumentsBeyondSixteenSamples, PlayTheSampleTheKeymapNames) {
    xmb::Module m = song({at(C4, 1), at(C4 + 1, 1)});
    std::vector<xmb::Sample> samples(23, fixture::loopedSample(10, 10));
    samples[22] = fixture::loopedSample(33, 200);
    samples[22].relativeNote = 12;
    m.instruments[0].samples = samples;
    m.instruments[0].noteSampleMap[48] = 22;
    m.instruments[0].noteSampleMap[49] = 21;
    for (engine::PlaybackMode mode : {engine::PLAYBACK_FT2, engine::PLAYBACK_DEFAULT}) {
        const bool ft2 = mode == engine::PLAYBACK_FT2;
        const std::vector<State> got = play(m, mode, 2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], (State{true, true, 33, 200, ft2 ? kC4 - 12 * 64 : fixture::linearPeriod(60)}))
            << (ft2 ? "FT2 mode" : "default mode");
        EXPECT_EQ(got[1].volume, 10) << (ft2 ? "FT2 mode" : "default mode");
    }
}

}  // namespace
