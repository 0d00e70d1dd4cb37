// The FastTracker 2 playback mode beside the default one. Each case is one
// small module played in both modes; what each mode gives is worked out by
// hand, FT2's from FT2's rules (the 1/16-semitone period table, its arpeggio
// table and down-counter, its order of work on a row's first tick, ...), the
// default's from the player's own. The default column shows that choosing
// the mode per song leaves the other songs as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "player/rules/envelopes.h"
#include "player/rules/ft2/envelopes.h"
#include "tests/song_fixture.h"

namespace {

using fixture::C4;
using fixture::C5;

constexpr uint8_t kKeyOff = xmb::kKeyOff;
constexpr uint8_t C0 = 1;
constexpr uint8_t F7 = 90;
constexpr uint8_t B7 = 96;

// A song and a player of it in the given mode, reset the way playback starts.
using ModeSong = fixture::PlayingSong;

using Reading = std::function<int64_t(ModeSong&)>;

struct Case {
    const char* name;
    xmb::Module module;
    int ticks;                      // ticks played before the first reading
    Reading reading;
    std::vector<int64_t> ft2;       // after those ticks, then after each further tick
    std::vector<int64_t> standard;  // the same in the default mode
};

void expectBothModes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        for (engine::PlaybackMode mode : {engine::PLAYBACK_FT2, engine::PLAYBACK_DEFAULT}) {
            const bool ft2 = mode == engine::PLAYBACK_FT2;
            const std::vector<int64_t>& expected = ft2 ? c.ft2 : c.standard;
            ModeSong s(c.module, mode);
            ASSERT_TRUE(s.loaded()) << c.name;
            s.ticks(c.ticks);
            std::vector<int64_t> got{c.reading(s)};
            while (got.size() < expected.size()) {
                s.ticks(1);
                got.push_back(c.reading(s));
            }
            EXPECT_EQ(got, expected) << c.name << (ft2 ? " (FT2 mode)" : " (default mode)");
        }
    }
}

// --- Readings ----------------------------------------------------------------

// The pitch channel 0's voice plays, to the nearest Hz.
int64_t hz(ModeSong& s) {
    const engine::Voice& v = s.voice(0);
    return std::llround((v.step + v.stepFrac / 4294967296.0) * s.player->rate);
}
// 1 while channel 0's voice holds a sample with frames.
int64_t playing(ModeSong& s) {
    const engine::Sample* sample = s.voice(0).sample;
    return sample != nullptr && sample->length > 0;
}
int64_t sounding(ModeSong& s) { return s.voice(0).leftVolume > 0; }
int64_t leftGain(ModeSong& s) { return s.voice(0).leftVolume; }
int64_t voicePan(ModeSong& s) { return s.voice(0).pan; }
int64_t volume(ModeSong& s) { return s.channel(0).volume; }
int64_t pan(ModeSong& s) { return s.channel(0).pan; }
int64_t period(ModeSong& s) { return s.channel(0).period; }
int64_t keyOff(ModeSong& s) { return s.channel(0).keyOff; }
int64_t triggered(ModeSong& s) { return s.channel(0).updateFlags & engine::TRIGGER; }
int64_t offsetMemory(ModeSong& s) { return s.channel(0).sampleOffsetMemory; }
// 0..64; FT2 mode keeps the envelope as a level in 1/256 steps.
int64_t volumeEnvelope(ModeSong& s) {
    return engine::isFt2(s.player) ? engine::volumeEnvelopeValueFt2(s.channel(0)) : s.channel(0).volumeEnvelopeValue;
}
int64_t row(ModeSong& s) { return s.player->row; }
int64_t order(ModeSong& s) { return s.player->order; }

// --- Modules -----------------------------------------------------------------

// Instrument 1 plays fixture::loopedSample() (volume 48, pan 100, no
// envelope, no fadeout); `cells` go on rows 0, 1, 2, ... of channel 0.
xmb::Module song(int speed, const std::vector<xmb::Cell>& cells, int rows = 16, int channels = 2) {
    xmb::Module m = fixture::basicModule(rows, channels);
    m.speed = static_cast<uint16_t>(speed);
    for (size_t r = 0; r < cells.size(); ++r) xmb::setCell(m, 0, static_cast<int>(r), 0, cells[r]);
    return m;
}

xmb::Module withSample(xmb::Module m, const std::function<void(xmb::Sample&)>& change) {
    change(m.instruments[0].samples[0]);
    return m;
}

xmb::Module onChannel1(xmb::Module m, int row, const xmb::Cell& cell) {
    xmb::setCell(m, 0, row, 1, cell);
    return m;
}

xmb::Cell cell(uint8_t note, uint8_t instrument, uint8_t volume, uint8_t effect, uint8_t param) {
    return xmb::note(note, instrument, volume, effect, param);
}
xmb::Cell fx(uint8_t effect, uint8_t param) { return xmb::effect(effect, param); }
xmb::Cell noteOf(uint8_t note, uint8_t instrument = 1) { return xmb::note(note, instrument); }
xmb::Cell empty() { return xmb::Cell{}; }

// --- Cases -------------------------------------------------------------------

TEST(Ft2Mode, NotesInstrumentsAndFinetune) {
    xmb::Module quiet = song(1, {noteOf(C4), noteOf(0, 2)});
    xmb::addInstrument(quiet, fixture::loopedSample(20));
    expectBothModes({
        // F-7 + 30 is real note 120, past B-9: FT2 does not play it.
        {"a real note past B-9 is not played",
         withSample(song(1, {noteOf(F7)}), [](xmb::Sample& s) { s.relativeNote = 30; }), 1, playing, {0}, {1}},
        // Only the upper five bits of the finetune count: 7 plays as 0.
        {"finetunes 1..7 play as 0", withSample(song(1, {noteOf(C4)}), [](xmb::Sample& s) { s.finetune = 7; }),
         1, hz, {8363}, {8385}},
        // E5F: 15 x 16 - 128 = 112, period 4608 - 4 x 14 = 4552.
        {"E5x tunes the note beside it", song(1, {cell(C4, 1, 0, 0xE, 0x5F)}), 1, hz, {8797}, {8363}},
        // The next C-4: FT2 takes the sample's own finetune again; the default
        // retuned the sample, 4608 - 7 (8363 x 2^(7 / 768) Hz).
        {"E5x and the next note", song(1, {cell(C4, 1, 0, 0xE, 0x5F), noteOf(C4)}), 2, hz, {8363}, {8416}},
        {"a note before any instrument number plays nothing", song(1, {noteOf(C4, 0)}), 1, playing, {0}, {1}},
        // Instrument 2's sample has volume 20; FT2 restores the playing sample's 48.
        {"an instrument number alone keeps the playing sample", quiet, 2, volume, {48}, {20}},
    });
}

TEST(Ft2Mode, SampleOffset) {
    expectBothModes({
        // 0x08 x 256 = 2048 frames, past the 2000-frame sample: FT2 stops the
        // voice, the default rewinds the note that plays.
        {"9xx past the end stops the note", song(1, {noteOf(C4), cell(C4, 1, 0, 9, 0x08)}), 2, playing, {0}, {1}},
        {"9xx beside a volume-column portamento is not remembered",
         song(1, {noteOf(C4), cell(C5, 0, 0xF1, 9, 0x04), cell(C4, 1, 0, 9, 0)}), 3, offsetMemory, {0}, {4}},
    });
}

TEST(Ft2Mode, ArpeggioVibratoAndGlissando) {
    // 037: C-4 (8363 Hz), +3 semitones (9945 Hz), +7 (12530 Hz).
    expectBothModes({
        // Speed 6, ticks 1..5: FT2 reads its table with the down-counter 5..1.
        {"arpeggio order", song(6, {cell(C4, 1, 0, 0, 0x37)}), 2, hz, {12530, 9945, 8363, 12530, 9945},
         {9945, 12530, 8363, 9945, 12530}},
        // Speed 18, tick 1: counter 17 reads the vibrato table's 24, the high step.
        {"arpeggio above 16 ticks per row", song(18, {cell(C4, 1, 0, 0, 0x37)}), 2, hz, {12530}, {9945}},
        // 41F, tick 2: FT2's table gives 24 x 15 >> 5 = 11 period units; the
        // default's sine 25 x 15 >> 5 = 11 is cut to a multiple of 4 (and the
        // default takes whole Hz, rounded down).
        {"vibrato depth from the sine table", song(6, {cell(C4, 1, 0, 4, 0x1F)}), 3, hz, {8280}, {8302}},
        // E31, then 302 toward C-5: 4600 after one tick, rounded back to C-4.
        {"glissando rounds the portamento", song(6, {cell(C4, 1, 0, 0xE, 0x31), cell(C5, 0, 0, 3, 0x02)}), 8,
         hz, {8363}, {8423}},
    });
}

TEST(Ft2Mode, Portamento) {
    expectBothModes({
        // C-5 3FF reaches its target from above, 210 pushes the period to 3904,
        // 301 then snaps straight back to 3840 in FT2 (its direction stays "up").
        {"tone portamento keeps its direction",
         song(2, {noteOf(C4), cell(C5, 0, 0, 3, 0xFF), fx(2, 0x10), fx(3, 0x01)}), 8, period, {3840}, {3900}},
        // F2 beside 3FF: the column's speed (32, 128 units a tick) stepped twice.
        {"column and effect portamento in one cell",
         song(6, {noteOf(C4), cell(C5, 0, 0xF2, 3, 0xFF)}), 8, period, {4352}, {3840}},
        // B-7 (1600) less 1020 a tick: FT2 stops at 1, the default at 56.
        {"portamento up stops at period 1", song(6, {cell(B7, 1, 0, 1, 0xFF)}), 3, period, {1}, {56}},
        // C-0 (7680) plus 1020 a tick for 24 ticks: FT2 holds 31999.
        {"portamento down stops at 31999", song(31, {cell(C0, 1, 0, 2, 0xFF)}), 25, period, {31999}, {32160}},
    });
}

TEST(Ft2Mode, NoteDelayAndRetrigger) {
    expectBothModes({
        {"ED0 plays its note at once", song(6, {cell(C4, 1, 0, 0xE, 0xD0)}), 1, playing, {1}, {0}},
        // ED3 with a fine slide down by 2 in the volume column: FT2 runs none of
        // the column on the first tick nor on the delayed one.
        {"a note delay skips the volume column", song(6, {noteOf(C4), cell(0, 0, 0x82, 0xE, 0xD3)}), 10, volume,
         {48}, {46}},
        // Speed 3 with EE1 on channel 1: ED4 is past the speed, and FT2 never
        // plays it; the default counts the row's 6 ticks.
        {"a note delay past the speed never plays",
         onChannel1(song(3, {noteOf(C4), cell(C5, 1, 0, 0xE, 0xD4)}), 1, fx(0xE, 0xE1)), 9, hz, {8363}, {16726}},
        // ED2 under EE1 at speed 3, ticks 1..5 of the row: FT2 plays the note
        // again in the repeat.
        {"a note delay repeats with the pattern delay",
         onChannel1(song(3, {noteOf(C4), cell(C5, 1, 0, 0xE, 0xD2)}), 1, fx(0xE, 0xE1)), 5, triggered,
         {0, 8, 0, 0, 8}, {0, 8, 0, 0, 0}},
        {"E90 retriggers on the first tick", song(6, {noteOf(C4), fx(0xE, 0x90)}), 7, triggered, {8}, {0}},
        // R82, ticks 1..5: with an empty volume column FT2 counts tick 0 too.
        {"multi-retrigger counts from the first tick", song(6, {cell(C4, 1, 0, 27, 0x82)}), 2, triggered,
         {8, 0, 8, 0, 8}, {0, 8, 0, 8, 0}},
        // T12, ticks 1..5: FT2 starts counting on the first later tick.
        {"tremor", song(6, {cell(C4, 1, 0, 29, 0x12)}), 2, sounding, {1, 1, 0, 0, 0}, {1, 0, 0, 0, 1}},
    });
}

TEST(Ft2Mode, KeyOffAndVolumes) {
    expectBothModes({
        // Without a volume envelope FT2's key-off sets the volume to 0; the
        // volume column's 32 on the next row brings the note back (127 x
        // T[156] >> 17 = 49 at pan 100), where the default stays silent.
        {"key-off without envelope, then a volume command",
         song(1, {noteOf(C4), noteOf(kKeyOff, 0), cell(0, 0, 0x30, 0, 0)}), 2, leftGain, {0, 49}, {0, 0}},
        {"K00 ignores the note beside it", song(1, {noteOf(C4), cell(C5, 1, 0, 20, 0)}), 2, hz, {8363}, {16726}},
        {"K03 releases on tick 3", song(6, {cell(C4, 1, 0, 20, 0x03)}), 1, keyOff, {0, 0, 0, 1}, {1, 1, 1, 1}},
        // 32, EA4, EB2, EA0: FT2's EA0 repeats EA's 4, the default's the last 2.
        {"EAx and EBx keep their own memories",
         song(1, {cell(C4, 1, 0x30, 0, 0), fx(0xE, 0xA4), fx(0xE, 0xB2), fx(0xE, 0xA0)}), 4, volume, {38}, {36}},
    });
}

TEST(Ft2Mode, Panning) {
    auto centred = [](xmb::Sample& s) {
        s.panning = 128;
        s.volume = 64;
    };
    auto right = [](xmb::Sample& s) {
        s.panning = 255;
        s.volume = 64;
    };
    // Volume envelope with sustain (so L moves the panning envelope too), and
    // a panning envelope from hard left at tick 0 to hard right at tick 16.
    xmb::Module lxx = withSample(song(1, {noteOf(C4), fx(21, 0x08)}), centred);
    lxx.instruments[0].volumeEnvelope =
        fixture::envelope({{0, 64}, {10, 64}}, engine::ENVELOPE_ON | engine::ENVELOPE_SUSTAIN);
    lxx.instruments[0].panEnvelope = fixture::envelope({{0, 0}, {16, 64}}, engine::ENVELOPE_ON);
    expectBothModes({
        // FT2's final volume 255 x T[128] = 46341 >> 17 = 90; the default's 127 x 127 / 255 = 63.
        {"the centre is 0.707 on both sides", withSample(song(1, {noteOf(C4)}), centred), 1, leftGain, {90},
         {63}},
        // 255 x T[1] = 4096 >> 17 = 7: FT2 has no hard right.
        {"pan 255 still leaves a sixteenth on the left", withSample(song(1, {noteOf(C4)}), right), 1, leftGain,
         {7}, {0}},
        // L08 puts FT2's panning envelope at tick 8 (centre: 128); the
        // default leaves it at tick 1 (value 4: 128 + 4 x (4 - 32) = 16).
        {"L moves the panning envelope when the volume envelope sustains", lxx, 2, voicePan, {128}, {16}},
        // Volume column D0: FT2 puts the pan hard left from tick 1 on.
        {"volume-column D0 on the later ticks", withSample(song(2, {cell(C4, 1, 0xD0, 0, 0)}), centred), 1, pan,
         {128, 0}, {128, 128}},
    });
}

TEST(Ft2Mode, Envelopes) {
    // Points (0,64) (2,32) (4,0), loop from point 0 to point 1, sustain on
    // point 1 (the loop end); key-off on row 3 at speed 1.
    xmb::Module m = song(1, {noteOf(C4), empty(), empty(), noteOf(kKeyOff, 0)});
    xmb::Envelope& e = m.instruments[0].volumeEnvelope;
    e = fixture::envelope({{0, 64}, {2, 32}, {4, 0}},
                          engine::ENVELOPE_ON | engine::ENVELOPE_SUSTAIN | engine::ENVELOPE_LOOP);
    e.sustain = 1;
    e.loopStart = 0;
    e.loopEnd = 1;
    expectBothModes({
        // After ticks 5..8: once released FT2 no longer loops at a sustain
        // point on the loop end and runs on to the last point.
        {"a released sustain on the loop end runs on", m, 5, volumeEnvelope, {32, 16, 0, 0}, {64, 48, 64, 48}},
    });
}

TEST(Ft2Mode, SongPosition) {
    // Pattern 0 loops rows 1 and 2 once; pattern 1 follows.
    xmb::Module loop = song(1, {empty(), fx(0xE, 0x60), fx(0xE, 0x61)}, 4);
    xmb::addPattern(loop, 4);
    loop.orders = {0, 1};
    // Pattern 0 holds nothing in its 4 rows.
    xmb::Module blank = song(1, {}, 4);
    xmb::addPattern(blank, 4);
    xmb::setCell(blank, 1, 0, 0, noteOf(C4));
    blank.orders = {0, 1};
    expectBothModes({
        // Rows 0 1 2 1 2 3, then pattern 1: FT2 starts it at the loop's row 1.
        {"a pattern loop's row starts the next pattern", loop, 7, row, {1}, {0}},
        {"F00 stands the song still", song(1, {fx(0xF, 0x00)}), 10, row, {0}, {9}},
        {"a pattern without cells plays 64 rows", blank, 5, order, {0}, {1}},
    });
}

}  // namespace
