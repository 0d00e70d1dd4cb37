// First tick of a row: notes, instruments, the volume column and every
// first-tick effect, seen through the channel and voice state after the tick.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "player/rules/effects.h"
#include "player/rules/notes.h"
#include "tests/song_fixture.h"

namespace {

using fixture::C4;
using fixture::C5;
using fixture::linearPeriod;
using fixture::PlayingSong;
using fixture::Rows;

// Speed 1: every tick starts a row, so ticks(n) plays n rows.
xmb::Module oneTickRows(int rows = 8, int channels = 2) {
    xmb::Module m = fixture::basicModule(rows, channels);
    // Speed 1 makes every tick the first tick of a new row, so most tests below see only
    // first-tick handling and read the state right after it.
    m.speed = 1;
    return m;
}

// `m` with `cells` on rows 0, 1, 2, ... of channel 0.
xmb::Module onChannel0(xmb::Module m, const std::vector<xmb::Cell>& cells) {
    // Each cell goes to pattern 0, on the row equal to its index in `cells`, in channel 0. setCell
    // takes the pattern, then the row, then the channel, as the later flow tests confirm.
    for (size_t row = 0; row < cells.size(); ++row) xmb::setCell(m, 0, static_cast<int>(row), 0, cells[row]);
    return m;
}

// Channel 0 as it stands after `ticks` ticks of the module; a failure, and a
// zeroed channel, when the module does not load.
engine::Channel channelAfter(const xmb::Module& m, int ticks) {
    // The channel is returned by value because this PlayingSong ends with the function. Callers
    // read only plain fields of the copy, never its voice.
    PlayingSong s(m);
    if (!s.loaded()) {
        ADD_FAILURE() << "the module does not load";
        return engine::Channel{};
    }
    s.ticks(ticks);
    return s.channel(0);
}

// The note carries instrument 1, which is stored zero-based as instrument 0. The volume of 48 and
// pan of 100 come from the instrument's sample, and the volume envelope supplies its own first
// value.
TEST(Row, NoteWithInstrumentStartsTheSample) {
    xmb::Module m = oneTickRows();
    m.instruments[0].volumeEnvelope = fixture::envelope({{0, 40}, {10, 0}}, engine::ENVELOPE_ON);
    xmb::setCell(m, 0, 0, 0, xmb::note(C4, 1));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(1);
    const engine::Channel& c = s.channel(0);
    EXPECT_EQ(c.instrument, 0);
    EXPECT_EQ(c.note, 48);
    EXPECT_EQ(c.realNote, 48);
    EXPECT_EQ(c.period, 4608);
    EXPECT_EQ(c.notePeriod, 4608);
    EXPECT_EQ(c.volume, 48);
    EXPECT_EQ(c.pan, 100);
    // Masking checks that these four flags are set and ignores any other flag the strike may also
    // set.
    EXPECT_EQ(c.updateFlags & (engine::TRIGGER | engine::FREQUENCY | engine::VOLUME | engine::PAN),
              engine::TRIGGER | engine::FREQUENCY | engine::VOLUME | engine::PAN);
    EXPECT_EQ(c.volumeEnvelopeValue, 40) << "the envelope starts at its first point on this tick";
    // A fresh trigger points the channel's voice at the instrument's first sample and starts it at
    // frame 0.
    EXPECT_EQ(s.voice(0).sample, s.sample(0));
    EXPECT_EQ(s.voice(0).position, 0);
}

// Row 0 strikes C-4 with instrument 1 (volume 48, pan 100, period 4608); row 1
// holds the cell under test without note; the check reads the state after
// row 1's first tick.
struct FirstTickCase {
    // Shown by SCOPED_TRACE, so a failing case names itself.
    const char* name;
    // The cell placed on row 1, after the C-4 strike on row 0.
    xmb::Cell cell;
    // Reads the one value under test, either from the channel or from the player. The result is
    // widened to int32_t so that flags and byte fields compare alike.
    std::function<int32_t(const engine::Channel&, const engine::Player&)> field;
    int32_t expected;
};

// Each case plays two rows at speed 1: row 0 strikes the note and row 1 runs only its first tick.
// Per-tick slides therefore show their memory but not their movement.
TEST(Row, FirstTickActionsOfTheEffects) {
    // The ch and player helpers adapt a one-argument reader to the two-argument field signature,
    // so a table entry only names the struct it reads.
    auto ch = [](auto f) { return [f](const engine::Channel& c, const engine::Player&) { return int32_t(f(c)); }; };
    auto player = [](auto f) { return [f](const engine::Channel&, const engine::Player& p) { return int32_t(f(p)); }; };
    // Worked values from the table. 4xy and 7xy split the parameter into a high-nibble speed and a
    // low-nibble depth (0x3F gives 3 and 15). E1x and E2x move the period by 4 per unit (E13 gives
    // -12), while X1x and X2x move it by 1. EAx and EBx move the volume by x (48+5=53). T12 gives
    // on 2 and off 3, one more than each nibble. 9xx gives 256 per unit, so 0x04 is 1024. EE2 at
    // speed 1 gives 2 delay ticks. C and G both cap at 64.
    const std::vector<FirstTickCase> cases = {
        {"1xx remembers, period waits", xmb::effect(0x1, 0x12), ch([](auto& c) { return c.portaUpMemory; }), 0x12},
        {"1xx leaves the period on tick 0", xmb::effect(0x1, 0x12), ch([](auto& c) { return c.period; }), 4608},
        {"2xx remembers", xmb::effect(0x2, 0x34), ch([](auto& c) { return c.portaDownMemory; }), 0x34},
        {"4xy speed", xmb::effect(0x4, 0x3F), ch([](auto& c) { return c.vibratoSpeed; }), 3},
        {"4xy depth", xmb::effect(0x4, 0x3F), ch([](auto& c) { return c.vibratoDepth; }), 15},
        {"4xy no phase advance", xmb::effect(0x4, 0x3F), ch([](auto& c) { return c.vibratoPosition; }), 0},
        {"6xy remembers the slide", xmb::effect(0x6, 0x21), ch([](auto& c) { return c.volumeSlideMemory; }), 0x21},
        {"7xy speed", xmb::effect(0x7, 0x5A), ch([](auto& c) { return c.tremoloSpeed; }), 5},
        {"7xy depth", xmb::effect(0x7, 0x5A), ch([](auto& c) { return c.tremoloDepth; }), 10},
        {"8xx pan", xmb::effect(0x8, 0xC0), ch([](auto& c) { return c.pan; }), 0xC0},
        {"8xx sets PAN", xmb::effect(0x8, 0xC0), ch([](auto& c) { return c.updateFlags & engine::PAN; }), engine::PAN},
        {"9xx without note leaves the offset for the next trigger", xmb::effect(0x9, 0x04),
         [](const engine::Channel& c, const engine::Player&) { return c.voice->startOffset; }, 1024},
        {"Axy remembers", xmb::effect(0xA, 0x0F), ch([](auto& c) { return c.volumeSlideMemory; }), 0x0F},
        {"C20 sets 32", xmb::effect(0xC, 0x20), ch([](auto& c) { return c.volume; }), 32},
        {"C50 caps at 64", xmb::effect(0xC, 0x50), ch([](auto& c) { return c.volume; }), 64},
        {"E13 fine porta up", xmb::effect(0xE, 0x13), ch([](auto& c) { return c.period; }), 4608 - 12},
        {"E22 fine porta down", xmb::effect(0xE, 0x22), ch([](auto& c) { return c.period; }), 4608 + 8},
        {"E42 vibrato waveform", xmb::effect(0xE, 0x42), ch([](auto& c) { return c.waveControl; }), 0x02},
        {"E75 tremolo waveform", xmb::effect(0xE, 0x75), ch([](auto& c) { return c.waveControl; }), 0x50},
        {"E8C pan", xmb::effect(0xE, 0x8C), ch([](auto& c) { return c.pan; }), 192},
        {"EA5 fine volume up", xmb::effect(0xE, 0xA5), ch([](auto& c) { return c.volume; }), 53},
        {"EAF adds 15", xmb::effect(0xE, 0xAF), ch([](auto& c) { return c.volume; }), 63},
        {"EB5 fine volume down", xmb::effect(0xE, 0xB5), ch([](auto& c) { return c.volume; }), 43},
        {"EE2 delays by two rows of the speed", xmb::effect(0xE, 0xE2),
         player([](auto& p) { return p.patternDelayTicks; }), 2},
        {"F1F speed 31", xmb::effect(0xF, 0x1F), player([](auto& p) { return p.speed; }), 31},
        {"F20 tempo 32", xmb::effect(0xF, 0x20), player([](auto& p) { return p.samplesPerTick; }), 3445},
        {"F00 speed 0", xmb::effect(0xF, 0x00), player([](auto& p) { return p.speed; }), 0},
        {"G7F caps at 64", xmb::effect(16, 0x7F), player([](auto& p) { return p.globalVolume; }), 64},
        {"G20", xmb::effect(16, 0x20), player([](auto& p) { return p.globalVolume; }), 32},
        {"H remembers in the player", xmb::effect(17, 0x30),
         player([](auto& p) { return p.globalVolumeSlideMemory; }), 0x30},
        {"K releases the key whatever the parameter", xmb::effect(20, 0x33), ch([](auto& c) { return c.keyOff; }), 1},
        {"P remembers", xmb::effect(25, 0x0F), ch([](auto& c) { return c.panSlideMemory; }), 0x0F},
        {"R mode", xmb::effect(27, 0x63), ch([](auto& c) { return c.retrigVolumeMode; }), 6},
        {"R interval", xmb::effect(27, 0x63), ch([](auto& c) { return c.retrigInterval; }), 3},
        {"T on ticks", xmb::effect(29, 0x12), ch([](auto& c) { return c.tremorOnTicks; }), 2},
        {"T off ticks", xmb::effect(29, 0x12), ch([](auto& c) { return c.tremorOffTicks; }), 3},
        {"T runs one tremor tick", xmb::effect(29, 0x12), ch([](auto& c) { return c.tremorCounter; }), 1},
        {"X13 extra-fine up", xmb::effect(33, 0x13), ch([](auto& c) { return c.period; }), 4608 - 3},
        {"X23 extra-fine down", xmb::effect(33, 0x23), ch([](auto& c) { return c.period; }), 4608 + 3},
        {"X33 does nothing", xmb::effect(33, 0x33), ch([](auto& c) { return c.period; }), 4608},
        {"unknown effect 19 does nothing", xmb::effect(19, 0xFF), ch([](auto& c) { return c.volume; }), 48},
    };
    // Every case builds a fresh module and player, so no case inherits memory from another. An
    // ASSERT failure inside the loop stops the whole test.
    for (const FirstTickCase& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = onChannel0(oneTickRows(), {xmb::note(C4, 1), k.cell});
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        // The first tick plays row 0 (the strike), the second plays row 1's first tick with the
        // cell under test.
        s.ticks(2);
        EXPECT_EQ(k.field(s.channel(0), *s.player), k.expected);
    }
}

// A parameter of 0 repeats the last non-zero one: row 1 sets the memory,
// row 2 uses it with 0.
TEST(Row, EffectMemoriesRepeatTheLastParameter) {
    // A case holds two effect cells, for rows 1 and 2, after the strike on row 0.
    struct Case {
        const char* name;
        xmb::Cell first, second;
        std::function<int32_t(const engine::Channel&)> field;
        int32_t expected;
    };
    // Worked values. E13 then E10 applies 12 twice, giving -24. EA3 then EB0 goes up 3 and then
    // down 3 from the shared memory, back to 48. X15 then X10 gives -5 twice. R92 then R00 keeps
    // mode 9 and interval 2. T31 then T00 keeps on 4 and off 2, each one more than its nibble. A
    // 5xy cell leaves the portamento speed set by 3xx in place.
    const std::vector<Case> cases = {
        {"E1 twice", xmb::effect(0xE, 0x13), xmb::effect(0xE, 0x10), [](auto& c) { return c.period; }, 4608 - 24},
        {"E2 twice", xmb::effect(0xE, 0x22), xmb::effect(0xE, 0x20), [](auto& c) { return c.period; }, 4608 + 16},
        {"EA then EB0 share the memory", xmb::effect(0xE, 0xA3), xmb::effect(0xE, 0xB0),
         [](auto& c) { return c.volume; }, 48},
        {"X1 twice", xmb::effect(33, 0x15), xmb::effect(33, 0x10), [](auto& c) { return c.period; }, 4608 - 10},
        {"X2 twice", xmb::effect(33, 0x25), xmb::effect(33, 0x20), [](auto& c) { return c.period; }, 4608 + 10},
        {"R00 keeps mode and interval", xmb::effect(27, 0x92), xmb::effect(27, 0x00),
         [](auto& c) { return c.retrigVolumeMode * 16 + c.retrigInterval; }, 0x92},
        {"T00 keeps the cycle", xmb::effect(29, 0x31), xmb::effect(29, 0x00),
         [](auto& c) { return c.tremorOnTicks * 16 + c.tremorOffTicks; }, 0x42},
        {"P00 keeps the memory", xmb::effect(25, 0x40), xmb::effect(25, 0x00),
         [](auto& c) { return c.panSlideMemory; }, 0x40},
        {"300 keeps the speed", xmb::effect(0x3, 0x20), xmb::effect(0x3, 0x00),
         [](auto& c) { return c.portaSpeed; }, 0x20},
        {"5xy keeps the portamento speed", xmb::effect(0x3, 0x20), xmb::effect(0x5, 0x04),
         [](auto& c) { return c.portaSpeed; }, 0x20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Three rows at speed 1, so channelAfter(m, 3) reads the state after row 2's first tick.
        xmb::Module m = onChannel0(oneTickRows(), {xmb::note(C4, 1), k.first, k.second});
        EXPECT_EQ(k.field(channelAfter(m, 3)), k.expected);
    }
}

// A file may give a sample a volume above 64. The slides are bounded on their
// own side only: down from 100 goes to 95, up from 100 is held at 64.
TEST(Row, SlidesFromASampleVolumeAbove64) {
    // The volume expected on channel 0 after row 1's first tick.
    struct Case {
        const char* name;
        xmb::Cell cell;
        int32_t volume;
    };
    // Volume-column slides 0x6x and 0x8x go down and 0x7x and 0x9x go up, by x, like EBx and EAx.
    // Only the upward direction is clamped to 64.
    const std::vector<Case> cases = {
        {"EB5", xmb::effect(0xE, 0xB5), 95},
        {"EA5", xmb::effect(0xE, 0xA5), 64},
        {"column 0x65", xmb::note(0, 0, 0x65), 95},
        {"column 0x85", xmb::note(0, 0, 0x85), 95},
        {"column 0x75", xmb::note(0, 0, 0x75), 64},
        {"column 0x95", xmb::note(0, 0, 0x95), 64},
        {"no slide keeps 100", xmb::Cell{}, 100},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = onChannel0(oneTickRows(), {xmb::note(C4, 1), k.cell});
        // Set before channelAfter builds the player, so the strike on row 0 starts at volume 100,
        // as the no-slide case shows.
        m.instruments[0].samples[0].volume = 100;
        EXPECT_EQ(channelAfter(m, 2).volume, k.volume);
    }
}

// Fine and extra-fine portamento have no bound of their own: long runs of them
// stop at the int32 limits instead of overflowing.
TEST(Row, FinePortamentoStopsAtTheInt32Limits) {
    struct Case {
        const char* name;
        xmb::Cell cell;
        int32_t start, expected;
    };
    const std::vector<Case> cases = {
        {"E2F", xmb::effect(0xE, 0x2F), INT32_MAX - 30, INT32_MAX},
        {"E1F", xmb::effect(0xE, 0x1F), INT32_MIN + 30, INT32_MIN},
        {"X2F", xmb::effect(33, 0x2F), INT32_MAX - 5, INT32_MAX},
        {"X1F", xmb::effect(33, 0x1F), INT32_MIN + 5, INT32_MIN},
        {"E2F short of the limit", xmb::effect(0xE, 0x2F), INT32_MAX - 60, INT32_MAX},
        {"E1F short of the limit", xmb::effect(0xE, 0x1F), INT32_MIN + 61, INT32_MIN + 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The same cell sits on rows 1 and 2, so the period is pushed toward the limit twice.
        xmb::Module m = onChannel0(oneTickRows(), {xmb::note(C4, 1), k.cell, k.cell});
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        // Row 0's strike has to run before the period is overwritten, or the trigger would replace
        // the planted start value.
        s.ticks(1);
        // The channel is written directly to plant a period near the int32 limit. Reaching it
        // through notes is not possible.
        s.channel(0).period = k.start;
        // Worked values. E2F adds 15 * 4 = 60, so INT32_MAX - 30 would pass the limit and stops at
        // INT32_MAX. E1F from INT32_MIN + 61 lands on INT32_MIN + 1, which is still within range.
        s.ticks(1);
        EXPECT_EQ(s.channel(0).period, k.expected);
        // Row 2 applies the slide again from at or near the limit. The result must stay pinned on
        // the side the start value was on.
        s.ticks(1);
        EXPECT_EQ(s.channel(0).period, k.start > 0 ? INT32_MAX : INT32_MIN) << "and stays there";
    }
}

TEST(Row, SampleOffset) {
    // 4000 frames, loop 1000..2000: data goes on after the loop end.
    xmb::Module m = oneTickRows();
    // The sample is grown to 4000 frames, each new frame holding 5, so offsets 1024 and 2048 both
    // fall inside the data.
    m.instruments[0].samples[0].frames.resize(4000, 5);
    // The arguments of note() are the note, instrument, volume column, effect and parameter. 0x04
    // times 256 gives offset 1024.
    xmb::setCell(m, 0, 0, 0, xmb::note(C4, 1, 0, 0x9, 0x04));   // 1024: starts there
    // The note without an instrument still retriggers, and 900 takes the remembered 1024.
    xmb::setCell(m, 0, 1, 0, xmb::note(C4, 0, 0, 0x9, 0x00));   // memory: 1024 again
    // 0x08 gives 2048, past the loop end of 2000.
    xmb::setCell(m, 0, 3, 0, xmb::note(C4, 0, 0, 0x9, 0x08));   // 2048: beyond the loop end
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(1);
    EXPECT_EQ(s.voice(0).position, 1024);
    // The offset is stored in the voice and cleared once a trigger has consumed it.
    EXPECT_EQ(s.voice(0).startOffset, 0) << "the trigger uses the offset up";
    s.ticks(1);
    EXPECT_EQ(s.voice(0).position, 1024);
    s.ticks(1);  // row 2 lets the voice run on
    // The voice's address is kept to prove that row 3 reuses the same voice instead of switching.
    const engine::Voice* before = &s.voice(0);
    // Row 3's offset lies beyond the loop end. The test expects no trigger, a REWIND flag and a
    // position of 0 on the same voice.
    s.ticks(1);
    const engine::Channel& c = s.channel(0);
    EXPECT_EQ(c.updateFlags & engine::TRIGGER, 0);
    EXPECT_EQ(c.updateFlags & engine::REWIND, engine::REWIND);
    EXPECT_EQ(&s.voice(0), before) << "no trigger, no move to the partner voice";
    EXPECT_EQ(s.voice(0).position, 0) << "rewound";
}

// Row 0 plays C-4 with instrument 1 (relative note 0, volume 48). Row 1 holds
// C-5 with instrument 2 (relative note 12, volume 20) on a portamento cell.
TEST(Row, PortamentoCellsKeepNoteInstrumentAndPeriod) {
    struct Case {
        const char* name;
        xmb::Cell cell;
        // The portamento speed the channel must hold after row 1.
        uint8_t portaSpeed;
    };
    // Effect 5 with no earlier 3xx leaves the speed at 0. Volume column F3 gives 3 * 16 = 48.
    const std::vector<Case> cases = {
        {"effect 3", xmb::note(C5, 2, 0, 0x3, 0x10), 0x10},
        {"effect 5", xmb::note(C5, 2, 0, 0x5, 0x00), 0},
        {"volume column F3", xmb::note(C5, 2, 0xF3, 0, 0), 48},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = onChannel0(oneTickRows(), {xmb::note(C4, 1), k.cell});
        // The second instrument's sample, whose relative note of 12 would shift any note it
        // played.
        xmb::Sample other = fixture::loopedSample(20, 30);
        other.relativeNote = 12;
        // The new sample becomes instrument 2, which the row 1 cell names.
        xmb::addInstrument(m, other);
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        s.ticks(1);
        // The address of row 0's voice, compared after row 1 to prove no new voice is taken.
        const engine::Voice* first = &s.voice(0);
        s.ticks(1);
        const engine::Channel& c = s.channel(0);
        EXPECT_EQ(c.note, 48);
        EXPECT_EQ(c.instrument, 0);
        EXPECT_EQ(c.period, 4608);
        // C-5 is 60. Adding the old sample's relative note of 0, rather than instrument 2's 12,
        // gives 60 instead of 72.
        EXPECT_EQ(c.realNote, 60) << "the new note with the sample the old note maps to";
        EXPECT_EQ(c.notePeriod, linearPeriod(60));
        EXPECT_EQ(c.portaTarget, linearPeriod(60));
        EXPECT_EQ(c.portaSpeed, k.portaSpeed);
        EXPECT_EQ(c.updateFlags & engine::TRIGGER, 0);
        // The volume is reset from the old sample's 48 rather than the new instrument's 20,
        // although the instrument byte is present.
        EXPECT_EQ(c.volume, 48) << "reset from the resolved (old) sample";
        EXPECT_EQ(c.pan, 100);
        EXPECT_EQ(&s.voice(0), first);
    }
}

TEST(Row, KeyOff) {
    struct Case {
        const char* name;
        xmb::Cell cell;
    };
    const std::vector<Case> cases = {
        {"key-off note", xmb::note(xmb::kKeyOff)},
        {"effect K00", xmb::effect(20, 0x00)},
        {"effect K with a parameter", xmb::effect(20, 0x7F)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = onChannel0(oneTickRows(), {xmb::note(C4, 1), k.cell});
        m.instruments[0].fadeout = 2048;  // 4096 per tick once loaded
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        s.ticks(1);
        const engine::Voice* first = &s.voice(0);
        s.ticks(1);
        const engine::Channel& c = s.channel(0);
        EXPECT_EQ(c.keyOff, 1);
        EXPECT_EQ(c.note, 48);
        EXPECT_EQ(c.updateFlags & engine::TRIGGER, 0);
        // This module gives the instrument no volume envelope, so the release drops the envelope
        // value to 0 on the same tick.
        EXPECT_EQ(c.volumeEnvelopeValue, 0) << "no volume envelope: silent at once";
        // One tick of fade after the release: 65536 minus 4096.
        EXPECT_EQ(c.fadeoutVolume, 65536 - 4096);
        EXPECT_EQ(&s.voice(0), first);
    }
}

TEST(Row, NewNoteWithoutInstrumentStaysReleased) {
    // Rows: strike, key off, C-5 without an instrument, then C-5 with instrument 1.
    xmb::Module m = onChannel0(oneTickRows(), {xmb::note(C4, 1), xmb::note(xmb::kKeyOff), xmb::note(C5),
                                               xmb::note(C5, 1)});
    m.instruments[0].fadeout = 2048;
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    // After row 2 the note retriggers, as the TRIGGER flag shows, but stays released. The fade has
    // run on rows 1 and 2, giving 65536 - 8192.
    s.ticks(3);
    EXPECT_EQ(s.channel(0).keyOff, 1);
    EXPECT_EQ(s.channel(0).fadeoutVolume, 65536 - 2 * 4096);
    EXPECT_EQ(s.channel(0).volumeEnvelopeValue, 0);
    EXPECT_NE(s.channel(0).updateFlags & engine::TRIGGER, 0);
    // Row 3 carries an instrument byte, which restores full fade volume and the envelope-off value
    // of 64.
    s.ticks(1);
    EXPECT_EQ(s.channel(0).keyOff, 0) << "only an instrument byte clears the key off";
    EXPECT_EQ(s.channel(0).fadeoutVolume, 65536);
    EXPECT_EQ(s.channel(0).volumeEnvelopeValue, 64);
}

TEST(Row, TremoloLevelIsKeptWhenTheNextRowHasAnotherEffect) {
    // The following row's cell and the channel volume expected after that row's first tick.
    struct Case {
        const char* name;
        xmb::Cell next;
        int32_t volume;
    };
    // Volume 20, tremolo speed 4 depth 4 at speed 6: the offsets of ticks 1..5
    // are 0, 6, 11, 14, 15; the last one becomes the volume.
    const std::vector<Case> cases = {
        {"another effect", xmb::effect(0xA, 0x00), 35},
        {"no effect at all", xmb::Cell{}, 35},
        {"tremolo again", xmb::effect(0x7, 0x00), 20},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The volume column 0x10 + 20 sets volume 20. The tremolo parameter 0x44 gives speed 4 and
        // depth 4.
        xmb::Module m = onChannel0(fixture::basicModule(), {xmb::note(C4, 1, 0x10 + 20, 0x7, 0x44), k.next});
        // Seven ticks: all six ticks of row 0, then row 1's first tick. The result is 20 + 15 = 35
        // unless row 1 repeats the tremolo.
        EXPECT_EQ(channelAfter(m, 7).volume, k.volume);
    }
}

TEST(Row, NoteDelayRestoresTheOldNoteOnTheFirstTick) {
    struct Case {
        const char* name;
        xmb::Cell cell;
    };
    // ED0 has delay 0, and ED3 also carries a volume-column effect. In both cases volume, pan and
    // period must stay as row 0 left them.
    const std::vector<Case> cases = {
        {"ED0 with note, instrument and volume", xmb::note(C5, 1, 0x10 + 16, 0xE, 0xD0)},
        {"ED3 with a pan effect in the column", xmb::note(C5, 1, 0xC2, 0xE, 0xD3)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Row 0 sets volume 40 (0x10 + 40) and pan 0x50. These are the values the delayed row must
        // keep on its first tick.
        xmb::Module m = onChannel0(fixture::basicModule(), {xmb::note(C4, 1, 0x10 + 40, 0x8, 0x50), k.cell});
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        // Six ticks play all of row 0 at this module's speed, so the next tick is row 1's first.
        s.ticks(6);
        const engine::Voice* old = &s.voice(0);
        // The voice volume is kept so the check after row 1's first tick can prove the voice was
        // not touched either.
        int32_t oldVoiceVolume = old->volume;
        s.ticks(1);
        const engine::Channel& c = s.channel(0);
        EXPECT_EQ(c.volume, 40);
        EXPECT_EQ(c.pan, 0x50);
        EXPECT_EQ(c.period, 4608);
        // The note and note period take the new C-5 at once, while volume, pan and period keep the
        // old values.
        EXPECT_EQ(c.note, 60) << "everything else the cell changed stays";
        EXPECT_EQ(c.notePeriod, linearPeriod(60));
        EXPECT_EQ(c.updateFlags & (engine::VOLUME | engine::PAN | engine::TRIGGER), 0);
        EXPECT_EQ(&s.voice(0), old);
        EXPECT_EQ(s.voice(0).volume, oldVoiceVolume);
    }
}

TEST(Row, NoteDelayZeroNeverStartsTheNote) {
    // The C-5 on row 1 carries ED0.
    xmb::Module m = onChannel0(fixture::basicModule(), {xmb::note(C4, 1), xmb::note(C5, 1, 0, 0xE, 0xD0)});
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(6);
    const engine::Voice* old = &s.voice(0);
    // All six ticks of row 1 pass without the C-5 ever sounding. The period stays at C-4's 4608
    // and the voice is never replaced.
    s.ticks(6);
    EXPECT_EQ(s.channel(0).period, 4608);
    EXPECT_EQ(&s.voice(0), old);
}

// E5x retunes the sample, not just the channel: every later note of it on
// any channel of this player takes the new finetune. The loaded sample and
// other players of the same song are untouched.
TEST(Row, SetFinetuneRetunesTheSampleForThisPlayer) {
    // Two patterns of 4 rows each, played in order 0 then 1, at one tick per row.
    xmb::Module m = oneTickRows(4);
    xmb::addPattern(m, 4);
    m.orders = {0, 1};
    // E5F on the strike itself; the same sample is struck later on channel 1, again on channel 0,
    // and in pattern 1.
    xmb::setCell(m, 0, 0, 0, xmb::note(C4, 1, 0, 0xE, 0x5F));
    xmb::setCell(m, 0, 1, 1, xmb::note(C4, 1));
    xmb::setCell(m, 0, 2, 0, xmb::note(C4, 1));
    xmb::setCell(m, 1, 0, 0, xmb::note(C4, 1));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(1);
    EXPECT_EQ(s.channel(0).period, linearPeriod(48, 0)) << "the row's own note keeps the old finetune";
    // The finetune is kept per player and per sample, apart from the loaded sample data.
    EXPECT_EQ(engine::sampleFinetune(s.player, s.sample(0)), 15) << "stored unscaled";
    EXPECT_EQ(s.sample(0)->finetune, 0) << "the loaded sample stays as loaded";
    s.ticks(1);
    EXPECT_EQ(s.channel(1).period, linearPeriod(48, 15)) << "other channels playing the sample too";
    s.ticks(1);
    // Row 2 on channel 0 gives 4608 - 7, the same period channel 1 got from linearPeriod(48, 15).
    EXPECT_EQ(s.channel(0).period, 4608 - 7);

    // A second player of the song, started at order 1, past the E5F.
    engine::Player* other = engine::createPlayer(s.song, engine::kDefaultRate, engine::PLAYBACK_DEFAULT);
    ASSERT_NE(other, nullptr);
    engine::resetPlayback(other, 1);
    engine::songTick(other);
    EXPECT_EQ(other->channels[0].period, 4608) << "another player hears the sample as loaded";
    EXPECT_EQ(engine::sampleFinetune(other, s.sample(0)), 0);
    // The second player is freed before the first one goes on, so the two never tick in
    // interleaved order.
    engine::freePlayer(other);

    // Rows 2 and 3 of pattern 0 have run. These two ticks play row 3 and then row 0 of pattern 1.
    s.ticks(2);  // the first player reaches order 1 as well
    EXPECT_EQ(s.player->order, 1);
    EXPECT_EQ(s.channel(0).period, 4608 - 7) << "and this one still hears it retuned";

    // A restart from the start replays the E5F on row 0, which stores finetune 15 again.
    s.reset();
    s.ticks(1);
    EXPECT_EQ(engine::sampleFinetune(s.player, s.sample(0)), 15);
    s.ticks(1);
    EXPECT_EQ(s.channel(1).period, 4608 - 7) << "E5F again after the restart";
    // Restarting at order 1 skips the E5F, and the expected 4608 shows the restart has dropped the
    // earlier retuning.
    s.reset(1);
    s.ticks(1);
    EXPECT_EQ(s.channel(0).period, 4608) << "a restart plays the samples as loaded";
}

TEST(Row, SetFinetuneOnANoteThatPlaysNothingRetunesNothing) {
    xmb::Module m = oneTickRows();
    // Instrument 9 does not exist in a one-instrument module, so the voice gets the shared empty
    // sample.
    xmb::setCell(m, 0, 0, 0, xmb::note(C4, 9, 0, 0xE, 0x57));  // no instrument 9
    xmb::setCell(m, 0, 1, 1, xmb::note(C4, 1));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(1);
    EXPECT_EQ(s.voice(0).sample, &engine::emptySample);
    // The E5 on that row must change neither the empty sample's finetune nor any real sample's.
    EXPECT_EQ(engine::sampleFinetune(s.player, &engine::emptySample), 0);
    EXPECT_EQ(engine::sampleFinetune(s.player, s.sample(0)), 0);
    s.ticks(1);
    // Channel 1 then strikes the real instrument at its loaded tuning.
    EXPECT_EQ(s.channel(1).period, 4608);
}

TEST(Row, SetEnvelopePosition) {
    struct Case {
        const char* name;
        uint8_t flags;
        uint8_t param;
        // Expected envelope state after row 1's first tick: value, tick, current point index and
        // done flag.
        int32_t value, tick, point, done;
        // The envelope value one tick later, showing where stepping resumes.
        int32_t nextValue;
    };
    // Points (0, 64) and (10, 0): 64, 57, 51, 44, 38, 32, 25, ... when stepped from the strike.
    const std::vector<Case> cases = {
        {"inside the segment", engine::ENVELOPE_ON, 5, 32, 5, 1, 0, 25},
        {"on the last point's tick stays in the segment", engine::ENVELOPE_ON, 10, 0, 10, 1, 0, 0},
        {"beyond the last point", engine::ENVELOPE_ON, 20, 0, 2, 1, 1, 0},
        {"envelope off changes nothing", 0, 5, 64, 0, 0, 0, 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = onChannel0(oneTickRows(), {xmb::note(C4, 1), xmb::effect(21, k.param)});
        m.instruments[0].volumeEnvelope = fixture::envelope({{0, 64}, {10, 0}}, k.flags);
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        // Row 0 strikes and row 1 applies effect 21 on its first tick.
        s.ticks(2);
        const engine::Channel& c = s.channel(0);
        EXPECT_EQ(c.volumeEnvelopeValue, k.value);
        EXPECT_EQ(c.volumeEnvelopeTick, k.tick);
        EXPECT_EQ(c.volumeEnvelopePoint, k.point);
        EXPECT_EQ(c.volumeEnvelopeDone, k.done);
        // `c` is a reference to the live channel, so this read sees the state after the extra
        // tick.
        s.ticks(1);
        EXPECT_EQ(c.volumeEnvelopeValue, k.nextValue);
    }
}

TEST(Row, InstrumentBeyondTheCountPlaysNothing) {
    // Instrument 2 is past the module's single instrument.
    xmb::Module m = onChannel0(oneTickRows(), {xmb::note(C4, 1), xmb::note(C4, 2)});  // one instrument only
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(2);
    const engine::Channel& c = s.channel(0);
    // The out-of-range instrument is still stored, zero-based, as 1.
    EXPECT_EQ(c.instrument, 1);
    // With no sample to reset from, volume and pan come from emptySample and end up 0.
    EXPECT_EQ(c.volume, 0) << "reset from emptySample";
    EXPECT_EQ(c.pan, 0);
    EXPECT_EQ(s.voice(0).sample, &engine::emptySample);
}

TEST(Row, NotesBeyondTheNoteMapPlayTheEmptySample) {
    // Amiga table, with an arpeggio of 15 semitones on top on the later ticks.
    for (uint8_t cellNote : {uint8_t(98), uint8_t(100), uint8_t(200), uint8_t(254)}) {
        SCOPED_TRACE(cellNote);
        xmb::Module m = fixture::basicModule();
        m.linear = false;
        // Notes 98 and above lie past the note map. Arpeggio 0xFF adds up to 15 semitones on later
        // ticks without bringing any sample back.
        xmb::setCell(m, 0, 0, 0, xmb::note(cellNote, 1, 0, 0x0, 0xFF));
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        s.ticks(6);
        // The channel stores the note one lower than the cell byte, zero-based, even when it is
        // out of range.
        EXPECT_EQ(s.channel(0).note, cellNote - 1);
        EXPECT_EQ(s.voice(0).sample, &engine::emptySample);
    }
}

// --- Flow: B, D and E6 within a row -------------------------------------------

TEST(Row, PatternBreakTargets) {
    struct Case {
        uint8_t param;
        int32_t row;
    };
    // The D parameter is read as two decimal digits: 0x32 goes to row 32 and 0x63 to row 63, the
    // last row of a 64-row pattern. 0x64 (row 100) and 0xFF fall outside and go to row 0.
    const std::vector<Case> cases = {{0x32, 32}, {0x64, 0}, {0xFF, 0}, {0x00, 0}, {0x63, 63}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.param);
        xmb::Module m = oneTickRows(4);
        xmb::addPattern(m, 64);
        m.orders = {0, 1};
        xmb::setCell(m, 0, 0, 0, xmb::effect(0xD, k.param));
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        // Each entry of Rows is an order position and a row. Two rows are enough to see where the
        // break lands.
        EXPECT_EQ(fixture::rowsPlayed(s, 2), (Rows{{0, 0}, {1, k.row}}));
    }
}

TEST(Row, JumpAndBreakInOneRow) {
    struct Case {
        const char* name;
        int jumpChannel, breakChannel;
        Rows expected;
    };
    const std::vector<Case> cases = {
        {"B05 on channel 0, D10 on channel 3", 0, 3, {{0, 0}, {5, 10}}},
        {"D10 on channel 0, B05 on channel 3", 3, 0, {{0, 0}, {5, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = oneTickRows(4, 4);
        xmb::addPattern(m, 64);
        // Order 5 exists so that B05 jumps inside the song.
        m.orders = {0, 1, 1, 1, 1, 1, 1};
        xmb::setCell(m, 0, 0, k.jumpChannel, xmb::effect(0xB, 0x05));
        xmb::setCell(m, 0, 0, k.breakChannel, xmb::effect(0xD, 0x10));
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        EXPECT_EQ(fixture::rowsPlayed(s, 2), k.expected);
    }
}

TEST(Row, JumpsBeyondTheSongContinueAtTheStart) {
    struct Case {
        const char* name;
        int pattern;
        xmb::Cell cell;
        Rows expected;
    };
    // Two orders (patterns 0 and 1, 4 rows each), restart position 1.
    const std::vector<Case> cases = {
        {"D on the last order ignores the restart position", 1, xmb::effect(0xD, 0x02),
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {0, 2}}},
        {"B beyond the song length", 0, xmb::effect(0xB, 0x07), {{0, 0}, {0, 0}, {0, 0}}},
        {"B to the last order", 0, xmb::effect(0xB, 0x01), {{0, 0}, {1, 0}, {1, 1}}},
        {"the last row continues at the restart position", 1, xmb::Cell{},
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        xmb::Module m = oneTickRows(4);
        xmb::addPattern(m, 4);
        m.orders = {0, 1};
        // The restart position used only when play runs past the last row of the last order.
        m.restart = 1;
        xmb::setCell(m, k.pattern, 0, 0, k.cell);
        PlayingSong s(m);
        ASSERT_TRUE(s.loaded());
        EXPECT_EQ(fixture::rowsPlayed(s, static_cast<int>(k.expected.size())), k.expected);
    }
}

TEST(Row, PatternLoopPlaysTheRowsThreeTimes) {
    xmb::Module m = oneTickRows(16);
    // E60 marks row 4 as the loop start and E62 on row 9 jumps back twice, so rows 4 to 9 play
    // three times in all.
    xmb::setCell(m, 0, 4, 0, xmb::effect(0xE, 0x60));
    xmb::setCell(m, 0, 9, 0, xmb::effect(0xE, 0x62));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    Rows expected;
    for (int r = 0; r < 4; ++r) expected.emplace_back(0, r);
    for (int pass = 0; pass < 3; ++pass)
        for (int r = 4; r <= 9; ++r) expected.emplace_back(0, r);
    expected.emplace_back(0, 10);
    expected.emplace_back(0, 11);
    EXPECT_EQ(fixture::rowsPlayed(s, static_cast<int>(expected.size())), expected);
}

TEST(Row, PatternLoopOnALaterChannelReplacesTheBreak) {
    xmb::Module m = oneTickRows(8);
    xmb::addPattern(m, 8);
    m.orders = {0, 1};
    // The loop start on channel 1 at row 1.
    xmb::setCell(m, 0, 1, 1, xmb::effect(0xE, 0x60));
    xmb::setCell(m, 0, 3, 0, xmb::effect(0xD, 0x05));
    // On row 3, D05 on channel 0 moves to the next order, and the later E61 on channel 1 replaces
    // the break's row 5 with the loop row 1.
    xmb::setCell(m, 0, 3, 1, xmb::effect(0xE, 0x61));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    // The loop sets the pending row; the break's order position stays.
    EXPECT_EQ(fixture::rowsPlayed(s, 6), (Rows{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}}));
}

TEST(Row, PatternDelayUsesTheSpeedAtItsChannel) {
    xmb::Module m = fixture::basicModule(4, 2);
    // E E2 on channel 0 reads the speed before channel 1's F03 on the same row changes it.
    xmb::setCell(m, 0, 0, 0, xmb::effect(0xE, 0xE2));
    xmb::setCell(m, 0, 0, 1, xmb::effect(0xF, 0x03));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(1);
    // 2 rows times the old speed of 6 gives 12.
    EXPECT_EQ(s.player->patternDelayTicks, 12);
    EXPECT_EQ(s.player->speed, 3);
    int ticks = 1;
    // The loop counts ticks until the tick counter wraps to the next row.
    while (s.player->tick != 0) {
        s.ticks(1);
        ++ticks;
    }
    EXPECT_EQ(ticks, 15) << "speed 3 plus the 12 ticks of the delay";
}

TEST(Row, GlobalVolumeReachesLaterChannelsAtOnce) {
    xmb::Module m = oneTickRows(4, 3);
    // Volume column 0x50 gives each channel volume 64 (0x10 + 0x40).
    xmb::setCell(m, 0, 0, 0, xmb::note(C4, 1, 0x50));
    // Channel 1 also sets global volume 32 with G20, in the middle of the channel order.
    xmb::setCell(m, 0, 0, 1, xmb::note(C4, 1, 0x50, 16, 0x20));
    xmb::setCell(m, 0, 0, 2, xmb::note(C4, 1, 0x50));
    PlayingSong s(m);
    ASSERT_TRUE(s.loaded());
    s.ticks(1);
    // Channel 0 is handled before the G, so its voice uses the old global volume on this tick.
    EXPECT_EQ(s.voice(0).volume, 127) << "before the G: the old global volume";
    EXPECT_EQ(s.voice(2).volume, 63) << "after the G: half";
    s.ticks(1);
    // From the next tick on, channel 0 hears the new global volume too.
    EXPECT_EQ(s.voice(0).volume, 63);
}

}  // namespace
