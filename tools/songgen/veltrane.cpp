#include "tools/songgen/veltrane.h"

#include <string>

#include "tools/songgen/instruments.h"
#include "tools/songgen/score.h"

namespace songgen {

namespace {

// Channels, left to right in the pattern editor.
enum Channel : int {
    CH_LEAD = 0,
    CH_ECHO = 1,  // the lead three rows later, quieter, on the other side
    CH_BASS = 2,
    CH_PAD1 = 3,
    CH_PAD2 = 4,
    CH_PAD3 = 5,
    CH_PLUCK = 6,
    CH_CHIP = 7,
    CH_KICK = 8,
    CH_SNARE = 9,
    CH_HATS = 10,
    CH_FX = 11,
    kChannels = 12,
};

const int C4 = noteNumber("C4");
const int C5 = noteNumber("C5");

// --- Harmony -----------------------------------------------------------------

using Progression = std::vector<std::string>;
const Progression kIntroChords = {"Am", "F", "C", "G", "Am", "F", "G", "E"};
const Progression kVerseChords = {"Am", "F", "C", "G", "Am", "F", "G", "E"};
const Progression kBridgeChords = {"Dm", "G", "C", "Am", "Dm", "G", "E", "E"};
const Progression kBreakChords = {"F", "G", "Em", "Am", "F", "G", "Am", "E"};
const Progression kOutroChords = {"Am", "F", "G", "E"};

// --- Melodies (see writeLine for the notation) --------------------------------

// The theme: a falling answer to a rising fifth, twice, the second time
// turning towards the dominant.
const std::string kThemeA =
    "E5:4 A5:4^ G5:2 E5:2 D5:2 E5:2 "
    "C5:6 A4:2 C5:2 D5:2 E5:4 "
    "G5:4 E5:2 C5:2 D5:4 E5:2 G5:2 "
    "D5:12~ B4:2 C5:2 "
    "E5:4 A5:4 G5:2 E5:2 D5:2 E5:2 "
    "C5:6 A4:2 C5:2 D5:2 F5:4 "
    "E5:4 D5:2 B4:2 D5:4 G5:2 F5:2 "
    "E5:10~ D5:2 C5:2 B4:2";

// The theme an octave of excitement higher: it climbs to C-6 and lands on E.
const std::string kThemeB =
    "E5:4 A5:4 B5:2 C6:2 B5:2 A5:2 "
    "A5:6 G5:2 F5:2@ E5:2 F5:2 A5:2 "
    "G5:6 E5:2' C5:2 E5:2' G5:2 C6:2 "
    "B5:8~ A5:2 G5:2 D5:4 "
    "E5:4 A5:4 B5:2 C6:2 B5:2 A5:2 "
    "C6:6 A5:2 F5:2 A5:2 C6:4 "
    "B5:4 G5:2 D5:2 G5:2 A5:2 B5:4 "
    "B5:6 G#5:2 E5:8~";

// The bridge: longer notes, slides, a suspended C over the E chord.
const std::string kBridgeA =
    "F5:6 E5:2 D5:4 A5:4 "
    "G5:8> F5:2 E5:2 D5:4 "
    "E5:6 D5:2 C5:4 G5:4 "
    "A5:12~ G5:2 E5:2 "
    "F5:6 E5:2 D5:4 F5:4 "
    "G5:6 A5:2 B5:4 D6:4 "
    "C6:8~ B5:4 G#5:4 "
    "B5:12~\\ -:4";

const std::string kBridgeB =
    "A5:6 G5:2 F5:4 D6:4 "
    "B5:8> A5:2 G5:2 D5:4 "
    "E5:6 G5:2 C6:4 B5:4 "
    "A5:12~ B5:2 C6:2 "
    "D6:6 C6:2 A5:4 F5:4 "
    "G5:6 A5:2 B5:4 D6:4 "
    "C6:4 B5:4 A5:4 G#5:4 "
    "B5:16~";

// The bell answers the lead where it holds a note: the fourth and eighth
// bars of each bridge.
const std::string kBridgeAnswerA = ".:4 C6:2 B5:2 A5:2 E5:6";
const std::string kBridgeAnswerB = ".:4 G#5:2 A5:2 B5:2 E6:6";

// Bell motifs over the intro's second half and the breakdown.
const std::string kIntroBell =
    "E5:4 A5:4 G5:4 E5:4 "
    "C5:8 A4:8 "
    "D5:4 B4:4 G4:8 "
    "G#4:8 B4:4 E5:4";

const std::string kBreakBell =
    "A5:8 C6:4 A5:4 "
    "B5:8 G5:8 "
    "G5:6 E5:2 B4:4 E5:4 "
    "C5:8 A4:8";

// The lead's return in the second half of the breakdown, long and sung.
const std::string kBreakLead =
    "C6:8~ A5:8~ "
    "D6:8~ B5:8~ "
    "C6:4 B5:4 A5:8~ "
    "G#5:8 B5:8";

const std::string kOutroLead =
    "E5:4 A5:4 G5:2 E5:2 D5:2 E5:2 "
    "C5:8~ A4:4 C5:4 "
    "B4:6 D5:2 G5:4 F5:4 "
    "E5:8~ G#4:4 B4:4";

// --- Drum and bass figures, one character per row ------------------------------

const std::vector<HitKind> kKickKinds = {{'x', C4, 62}, {'o', C4, 42}};
const std::vector<HitKind> kSnareKinds = {{'x', C4, 54}, {'g', C4, 20}, {'f', C4, 36}};
const std::vector<HitKind> kHatKinds = {
    {'C', C4, 30}, {'h', C4, 20}, {'s', C4, 12}, {'O', C5, 26}, {'o', C5, 16}};

const char* const kKick[4] = {"x.....x.x.......", "x.....x.x.......",
                              "x.....x.x.......", "x.....x.x.x....o"};
const char* const kSnare[4] = {"....x.......x...", "....x.......x..g",
                               "....x.......x...", "....x..g....x.ff"};
const char* const kHats16 = "hsCshsCshsCshsOs";
const char* const kHats8 = "h.C.h.C.h.C.h.C.";

const char* const kBassVerse[4] = {"R.-R.-R-O.-R.-o-", "R.-R.-R-O.-R.-o-",
                                   "R.-R.-R-O.-R.-o-", "R.-R.-R-O.-F.-o/"};
const char* const kBassBridge[4] = {"R..R..O.R.rR..O-", "R..R..O.R.rR..O-",
                                    "R..R..O.R.rR..O-", "R..R..O.R.rO.F./"};

// --- Helpers -------------------------------------------------------------------

const Chord& chordAt(const Progression& p, int bar) { return chord(p[size_t(bar) % p.size()]); }

// Song-wide commands (speed, tempo, global volume, jumps) go into the first of
// these channels whose effect column is free on that row.
void putControl(Timeline& t, int row, uint8_t effect, uint8_t param) {
    static const int kOrder[] = {CH_FX, CH_ECHO, CH_PAD3, CH_PAD2, CH_PAD1, CH_KICK, CH_BASS};
    for (int ch : kOrder) {
        xmb::Cell& c = cellAt(t, row, ch);
        if (c.effect == 0 && c.param == 0) {
            c.effect = effect;
            c.param = param;
            return;
        }
    }
}

// Pads: three channels hold the chord tones; a tone common to two chords
// keeps sounding instead of being struck again.
void writePads(Timeline& t, int row, const Progression& chords, int volume) {
    for (int b = 0; b < int(chords.size()); ++b) {
        const Chord& c = chordAt(chords, b);
        for (int v = 0; v < 3; ++v) {
            const bool same = b > 0 && chordAt(chords, b - 1).pad[v] == c.pad[v];
            if (!same) putNote(t, row + b * kRowsPerBar, CH_PAD1 + v, c.pad[v], INS_PAD, volume);
        }
    }
}

// The pads duck on every beat and come back within it, as if the kick
// pressed them down: the groove breathes.
void pumpPads(Timeline& t, int row, int bars, int volume) {
    const int dip[4] = {10, 6, 3, 0};
    for (int r = 0; r < bars * kRowsPerBar; ++r)
        for (int v = 0; v < 3; ++v) putVolume(t, row + r, CH_PAD1 + v, vcVolume(volume - dip[r % 4]));
}

void writeBass(Timeline& t, int row, const Progression& chords, const char* const figures[4],
               int volume, const std::string& nextChord) {
    const int bars = int(chords.size());
    for (int b = 0; b < bars; ++b) {
        const Chord& next = b + 1 < bars ? chordAt(chords, b + 1) : chord(nextChord);
        writeBassBar(t, CH_BASS, row + b * kRowsPerBar, figures[b % 4], chordAt(chords, b), next,
                     INS_BASS, volume);
    }
}

void writeArps(Timeline& t, int row, const Progression& chords, const char* figure, int octaveShift,
               int volume) {
    for (int b = 0; b < int(chords.size()); ++b)
        writeArpBar(t, CH_PLUCK, row + b * kRowsPerBar, figure, chordAt(chords, b), octaveShift,
                    INS_PLUCK, volume);
}

// The chip holds each chord's root and spins it into the chord with the
// arpeggio effect; `stabs` plays it short on beats two and four instead.
void writeChipArps(Timeline& t, int row, const Progression& chords, int volume, bool stabs) {
    for (int b = 0; b < int(chords.size()); ++b) {
        const Chord& c = chordAt(chords, b);
        const uint8_t arp = c.major ? 0x47 : 0x37;
        const int root = c.bassRoot + 36;
        const int r = row + b * kRowsPerBar;
        if (stabs) {
            for (int beat : {4, 12}) {
                putNote(t, r + beat, CH_CHIP, root, INS_CHIP, volume);
                putEffect(t, r + beat, CH_CHIP, xm::engine::EFFECT_ARPEGGIO, arp);
                putEffect(t, r + beat + 1, CH_CHIP, xm::engine::EFFECT_EXTENDED, extended(xm::engine::EXTENDED_NOTE_CUT, 3));
            }
        } else {
            putNote(t, r, CH_CHIP, root, INS_CHIP, volume);
            for (int i = 0; i < kRowsPerBar; ++i) putEffect(t, r + i, CH_CHIP, xm::engine::EFFECT_ARPEGGIO, arp);
        }
    }
}

void writeDrums(Timeline& t, int row, int bars, const char* hats, bool fillAtEnd) {
    for (int b = 0; b < bars; ++b) {
        const int r = row + b * kRowsPerBar;
        const bool last = b == bars - 1;
        writeHits(t, CH_KICK, r, kKick[b % 4], INS_KICK, kKickKinds);
        writeHits(t, CH_SNARE, r, last && fillAtEnd ? "....x...g...xfxx" : kSnare[b % 4],
                  INS_SNARE, kSnareKinds);
        writeHits(t, CH_HATS, r, hats, INS_HATS, kHatKinds);
        for (int i = 0; i < kRowsPerBar; ++i) {
            // Ghost snares start past the stick's attack: softer, all rattle.
            const xmb::Cell& s = cellAt(t, r + i, CH_SNARE);
            if (s.note && s.volume == vcVolume(20))
                putEffect(t, r + i, CH_SNARE, xm::engine::EFFECT_SAMPLE_OFFSET, 0x03);
            // The softest hats fall a tick late: the groove's swing.
            const xmb::Cell& h = cellAt(t, r + i, CH_HATS);
            if (h.note && h.volume == vcVolume(12))
                putEffect(t, r + i, CH_HATS, xm::engine::EFFECT_EXTENDED, extended(xm::engine::EXTENDED_NOTE_DELAY, 1));
        }
        if (last && fillAtEnd) {
            // A rolled open hat into the next section.
            putNote(t, r + 15, CH_HATS, C5, INS_HATS, 22);
            putEffect(t, r + 15, CH_HATS, xm::engine::EFFECT_EXTENDED, extended(xm::engine::EXTENDED_RETRIGGER, 2));
        }
    }
}

void writeLead(Timeline& t, int row, const std::string& line, int volume, int echoVolume,
               bool volumeColumnVibrato = false) {
    LineStyle lead;
    lead.instrument = INS_LEAD;
    lead.volume = volume;
    lead.vibratoInVolumeColumn = volumeColumnVibrato;
    writeLine(t, CH_LEAD, row, line, lead);
    if (echoVolume <= 0) return;
    // The echo: a dotted eighth later, plain, quieter and panned aside.
    LineStyle echo = lead;
    echo.volume = echoVolume;
    echo.keepEffects = false;
    const int end = writeLine(t, CH_ECHO, row + 3, line, echo);
    for (int r = row + 3; r < end; ++r)
        if (cellAt(t, r, CH_ECHO).instrument) putEffect(t, r, CH_ECHO, xm::engine::EFFECT_SET_PANNING, 0xB0);
}

// Leaves the instrument byte on the first note of the channel between the
// two rows only: later notes keep the channel's pan and volume settings.
void strikeOnce(Timeline& t, int channel, int from, int to) {
    bool first = true;
    for (int r = from; r < to; ++r) {
        xmb::Cell& c = cellAt(t, r, channel);
        if (!c.note || c.note == xmb::kKeyOff) continue;
        if (!first) c.instrument = 0;
        first = false;
    }
}

// A crash at the sample's own volume, placed left or right of the middle.
void crash(Timeline& t, int row, bool left) {
    putNote(t, row, CH_FX, C4, INS_CRASH);
    putVolume(t, row, CH_FX, vcPan(left ? 5 : 11));
}

// --- Sections --------------------------------------------------------------------

// Eight bars: wind and pads out of silence while the global volume rises, the
// string arpeggio joins, then bass, bell and hats.
void intro(Timeline& t) {
    const int row = addSection(t, 64, 64);
    addSection(t, 64, 64);
    putNote(t, row, CH_FX, noteNumber("C5"), INS_WIND, 22);
    putKeyOff(t, row + 7 * kRowsPerBar, CH_FX);
    writePads(t, row, kIntroChords, 26);
    // Pluck from bar 3, one octave up, gently panned side to side.
    for (int b = 2; b < 8; ++b)
        writeArpBar(t, CH_PLUCK, row + b * kRowsPerBar, "0.1.2.3.4.3.2.1.",
                    chordAt(kIntroChords, b), 1, INS_PLUCK, b < 4 ? 14 : 20);
    for (int b = 2; b < 8; ++b)
        for (int i = 0; i < kRowsPerBar; i += 2)
            putEffect(t, row + b * kRowsPerBar + i, CH_PLUCK, xm::engine::EFFECT_PANNING_SLIDE, b % 2 ? 0x01 : 0x10);
    strikeOnce(t, CH_PLUCK, row, row + 8 * kRowsPerBar);
    // Bass in whole notes, the bell with the theme's outline.
    for (int b = 4; b < 8; ++b)
        putNote(t, row + b * kRowsPerBar, CH_BASS, chordAt(kIntroChords, b).bassRoot, INS_BASS, 40);
    LineStyle bell;
    bell.instrument = INS_BELL;
    bell.volume = 30;
    writeLine(t, CH_CHIP, row + 4 * kRowsPerBar, kIntroBell, bell);
    writeHits(t, CH_HATS, row + 6 * kRowsPerBar, "h...C...h...C...", INS_HATS, kHatKinds);
    writeHits(t, CH_HATS, row + 7 * kRowsPerBar, "h.C.h.C.h.C.hCCC", INS_HATS, kHatKinds);
    writeHits(t, CH_KICK, row + 7 * kRowsPerBar, "x.......x.......", INS_KICK, kKickKinds);
    writeHits(t, CH_SNARE, row + 7 * kRowsPerBar, "........f.f.xfxx", INS_SNARE, kSnareKinds);
    // Fade in: from 8/64 up by 5 a row on every other row of the first bars.
    putControl(t, row, xm::engine::EFFECT_SET_GLOBAL_VOLUME, 0x08);
    for (int r = 2; r <= 24; r += 2) putControl(t, row + r, xm::engine::EFFECT_GLOBAL_VOLUME_SLIDE, 0x10);
}

enum ChipPart { CHIP_NONE, CHIP_STABS, BELL_DOUBLE };

// Eight bars of the theme over the full groove.
void verse(Timeline& t, const std::string& theme, int echoVolume, ChipPart chip,
           const std::string& nextChord, bool restartPoint) {
    const int row = addSection(t, 64, 64);
    addSection(t, 64, 64);
    crash(t, row, restartPoint);
    writePads(t, row, kVerseChords, 24);
    if (!restartPoint) pumpPads(t, row, 8, 24);
    writeBass(t, row, kVerseChords, kBassVerse, 40, nextChord);
    writeDrums(t, row, 8, echoVolume > 0 ? kHats16 : kHats8, true);
    writeArps(t, row, kVerseChords, "0..2..4..3..2.1.", 1, 20);
    writeLead(t, row, theme, 42, echoVolume);
    if (chip == CHIP_STABS) writeChipArps(t, row, kVerseChords, 16, true);
    if (chip == BELL_DOUBLE) {
        // The bell doubles the theme an octave up.
        LineStyle doubled;
        doubled.instrument = INS_BELL;
        doubled.volume = 18;
        doubled.transpose = 12;
        doubled.keepEffects = false;
        writeLine(t, CH_CHIP, row, theme, doubled);
    }
    if (restartPoint) {
        // The loop comes back here from the outro, whose last echo would
        // otherwise hang on through this echo-less verse.
        putKeyOff(t, row, CH_ECHO);
        // State the song's settings again.
        putControl(t, row, xm::engine::EFFECT_SET_GLOBAL_VOLUME, 0x40);
        putControl(t, row, xm::engine::EFFECT_SPEED_OR_TEMPO, 0x06);
        putControl(t, row, xm::engine::EFFECT_SPEED_OR_TEMPO, 125);
    }
}

// Eight bars in the subdominant: slides, the chip's arpeggio shimmer.
void bridge(Timeline& t, const std::string& line, bool second, const std::string& nextChord) {
    const int row = addSection(t, 64, 64);
    addSection(t, 64, 64);
    crash(t, row, !second);
    writePads(t, row, kBridgeChords, 24);
    if (second) pumpPads(t, row, 8, 24);
    writeBass(t, row, kBridgeChords, kBassBridge, 40, nextChord);
    writeDrums(t, row, 8, kHats16, true);
    writeArps(t, row, kBridgeChords, "3.4.5.4.3.2.1.2.", 0, second ? 16 : 12);
    writeChipArps(t, row, kBridgeChords, second ? 12 : 10, false);
    writeLead(t, row, line, 42, 16, second);
    LineStyle bell;
    bell.instrument = INS_BELL;
    bell.volume = second ? 24 : 20;
    writeLine(t, CH_FX, row + 3 * kRowsPerBar, kBridgeAnswerA, bell);
    writeLine(t, CH_FX, row + 7 * kRowsPerBar, kBridgeAnswerB, bell);
}

// Drums out. Four bars whose first two play twice (a pattern loop), tremolo on
// the pads, the bell; then the lead returns over a half-time beat and the
// tempo holds back into the build.
void breakdown(Timeline& t) {
    const int row = addSection(t, 64, 64);
    const Progression first(kBreakChords.begin(), kBreakChords.begin() + 4);
    const Progression second(kBreakChords.begin() + 4, kBreakChords.end());
    writePads(t, row, first, 28);
    for (int r = 0; r < 64; ++r)
        for (int v = 0; v < 3; ++v) putEffect(t, row + r, CH_PAD1 + v, xm::engine::EFFECT_TREMOLO, 0x63);
    for (int b = 0; b < 4; ++b) {
        writeArpBar(t, CH_PLUCK, row + b * kRowsPerBar, "5.3.4.2.3.1.2.0.", chordAt(first, b), 1,
                    INS_PLUCK, 22);
        for (int i = 0; i < kRowsPerBar; i += 2)
            putEffect(t, row + b * kRowsPerBar + i, CH_PLUCK, xm::engine::EFFECT_PANNING_SLIDE, b % 2 ? 0x02 : 0x20);
        putNote(t, row + b * kRowsPerBar, CH_BASS, chordAt(first, b).bassRoot, INS_BASS, 34);
    }
    strikeOnce(t, CH_PLUCK, row, row + 4 * kRowsPerBar);
    LineStyle bell;
    bell.instrument = INS_BELL;
    bell.volume = 28;
    writeLine(t, CH_CHIP, row, kBreakBell, bell);
    putNote(t, row, CH_FX, noteNumber("A4"), INS_WIND, 16);
    putEffect(t, row, CH_FX, xm::engine::EFFECT_EXTENDED, extended(xm::engine::EXTENDED_PATTERN_LOOP, 0));
    putEffect(t, row + 31, CH_FX, xm::engine::EFFECT_EXTENDED, extended(xm::engine::EXTENDED_PATTERN_LOOP, 1));
    putKeyOff(t, row + 48, CH_FX);

    const int row2 = addSection(t, 64, 64);
    writePads(t, row2, second, 22);
    for (int b = 0; b < 4; ++b) {
        writeArpBar(t, CH_PLUCK, row2 + b * kRowsPerBar, "5.3.4.2.3.1.2.0.", chordAt(second, b),
                    1, INS_PLUCK, 18);
        writeHits(t, CH_KICK, row2 + b * kRowsPerBar, "x.......x.......", INS_KICK, kKickKinds);
        writeHits(t, CH_SNARE, row2 + b * kRowsPerBar, b % 2 ? "............x..." : "................",
                  INS_SNARE, kSnareKinds);
        writeHits(t, CH_HATS, row2 + b * kRowsPerBar, kHats8, INS_HATS, kHatKinds);
    }
    writeBass(t, row2, second, kBassVerse, 40, "E");
    writeLead(t, row2, kBreakLead, 40, 16);
    // The last note lifts away while the tempo eases off.
    for (int r = 60; r < 64; ++r) putEffect(t, row2 + r, CH_LEAD, xm::engine::EFFECT_PORTAMENTO_UP, 0x06);
    const int tempos[4] = {122, 118, 114, 110};
    for (int i = 0; i < 4; ++i)
        putControl(t, row2 + 48 + 4 * i, xm::engine::EFFECT_SPEED_OR_TEMPO, uint8_t(tempos[i]));
}

// Two bars on the dominant: a snare roll that doubles its rate, a noise
// riser sliding up, and the second bar at double speed. The pattern breaks
// off after 48 rows, two rows of silence before the drop.
void build(Timeline& t) {
    const int row = addSection(t, 64, 48);
    const Chord& e = chord("E");
    putKeyOff(t, row, CH_LEAD);
    putKeyOff(t, row + 2, CH_ECHO);
    putControl(t, row, xm::engine::EFFECT_SPEED_OR_TEMPO, 125);
    for (int v = 0; v < 3; ++v) {
        putNote(t, row, CH_PAD1 + v, e.pad[v], INS_PAD, 18);
        for (int r = 4; r < 44; r += 4) putEffect(t, row + r, CH_PAD1 + v, xm::engine::EFFECT_VOLUME_SLIDE, 0x10);
        putKeyOff(t, row + 44, CH_PAD1 + v);
    }
    // Riser: wind pitched up all the way, growing louder.
    putNote(t, row, CH_FX, noteNumber("C4"), INS_WIND, 10);
    for (int r = 1; r < 46; ++r) putEffect(t, row + r, CH_FX, xm::engine::EFFECT_PORTAMENTO_UP, 0x03);
    for (int r = 4; r < 46; r += 4) putVolume(t, row + r, CH_FX, vcSlideUp(2));
    putEffect(t, row + 46, CH_FX, xm::engine::EFFECT_EXTENDED, extended(xm::engine::EXTENDED_NOTE_CUT, 1));
    // The snare roll speeds up: eighths and sixteenths in bar one at speed 6,
    // then at speed 3 sixteenths, thirty-seconds and, for the last rows, a
    // retrigger on every tick, louder each time.
    for (int r = 0; r < 46; ++r) {
        const int every = r < 8 ? 2 : r < 16 ? 1 : r < 32 ? 2 : 1;
        if (r % every) continue;
        putNote(t, row + r, CH_SNARE, C4, INS_SNARE, 16 + r * 40 / 46);
        if (r >= 42) putEffect(t, row + r, CH_SNARE, xm::engine::EFFECT_MULTI_RETRIGGER, 0x91);
    }
    writeHits(t, CH_KICK, row, "x...x...x...x...", INS_KICK, kKickKinds);
    for (int r = 0; r < 16; r += 2) putNote(t, row + r, CH_BASS, e.bassRoot + (r % 4 ? 12 : 0), INS_BASS, 40);
    putControl(t, row + 16, xm::engine::EFFECT_SPEED_OR_TEMPO, 0x03);
    for (int r = 16; r < 46; ++r) {
        if (r % 8 == 0) putNote(t, row + r, CH_KICK, C4, INS_KICK, 50);
        if (r % 2 == 0) putNote(t, row + r, CH_BASS, e.bassRoot + (r % 4 ? 12 : 0), INS_BASS, 40);
    }
    putKeyOff(t, row + 46, CH_BASS);
    writeChipArps(t, row, {"E"}, 10, false);
    for (int r = 16; r < 46; ++r) putEffect(t, row + r, CH_CHIP, xm::engine::EFFECT_ARPEGGIO, 0x47);
    putKeyOff(t, row + 46, CH_CHIP);
    putControl(t, row + 47, xm::engine::EFFECT_PATTERN_BREAK, 0x00);
}

// Four bars that turn the theme back towards its beginning; the position
// jump returns to the first verse.
void outro(Timeline& t, int restartOrder) {
    const int row = addSection(t, 64, 64);
    crash(t, row, false);
    writePads(t, row, kOutroChords, 24);
    pumpPads(t, row, 4, 24);
    writeBass(t, row, kOutroChords, kBassVerse, 40, "Am");
    writeDrums(t, row, 4, kHats16, true);
    writeArps(t, row, kOutroChords, "0..2..4..3..2.1.", 1, 20);
    writeLead(t, row, kOutroLead, 42, 16);
    writeChipArps(t, row, kOutroChords, 12, true);
    putControl(t, row + 63, xm::engine::EFFECT_POSITION_JUMP, uint8_t(restartOrder));
}

}  // namespace

xmb::Module composeVeltrane() {
    xmb::Module m;
    m.name = "Veltrane";
    m.tracker = "Veltrane songgen";
    m.channels = kChannels;
    m.linear = true;
    m.speed = 6;
    m.bpm = 125;
    m.orders.clear();
    addInstruments(m);

    Timeline t;
    t.module = &m;
    intro(t);
    const int restartOrder = int(m.orders.size());
    verse(t, kThemeA, 0, CHIP_NONE, "Am", true);
    verse(t, kThemeB, 15, CHIP_STABS, "Dm", false);
    bridge(t, kBridgeA, false, "F");
    breakdown(t);
    build(t);
    // After the speed-3 bar the drop restates speed 6.
    const int drop = t.totalRows;
    verse(t, kThemeA, 15, BELL_DOUBLE, "Dm", false);
    putControl(t, drop, xm::engine::EFFECT_SPEED_OR_TEMPO, 0x06);
    bridge(t, kBridgeB, true, "Am");
    outro(t, restartOrder);
    m.restart = uint16_t(restartOrder);
    return m;
}

std::vector<uint8_t> veltraneBytes() { return xmb::build(composeVeltrane()); }

}  // namespace songgen
