/*
 * Builds a song on one row timeline that spans several XM patterns. addSection appends a pattern
 * and its order entry and records where it starts, and every writer goes through cellAt to map a
 * timeline row and channel to a pattern cell. writeLine reads a small text notation of
 * pitch:length tokens with marks. writeHits, writeBassBar and writeArpBar place drum hits, bass
 * figures and arpeggios from one character per row, using pitches that chord supplies. Sections
 * must be added before anything is written into their rows, since rows outside every section land
 * in a throwaway cell.
 */
#include "tools/songgen/score.h"

#include <cstdlib>
#include <stdexcept>

namespace songgen {

// The timeline advances by played, not by rows, so a pattern longer than played keeps its tail
// rows out of the timeline, where cellAt never reaches them. Returns the section's first timeline
// row.
int addSection(Timeline& t, int rows, int played) {
    const int pattern = xmb::addPattern(*t.module, rows);
    t.patterns.push_back(pattern);
    t.startRows.push_back(t.totalRows);
    t.playedRows.push_back(played);
    t.module->orders.push_back(uint8_t(pattern));
    const int start = t.totalRows;
    t.totalRows += played;
    return start;
}

// Searches the sections in order and returns the first one whose played span holds the row. A row
// before the first section or past the last gets a static scratch cell that is cleared on each
// miss, so writes there vanish, and a reference from an earlier miss is wiped by the next miss.
xmb::Cell& cellAt(Timeline& t, int row, int channel) {
    static xmb::Cell scratch;
    for (size_t i = 0; i < t.patterns.size(); ++i) {
        const int local = row - t.startRows[i];
        if (local >= 0 && local < t.playedRows[i]) {
            xmb::Pattern& p = t.module->patterns[size_t(t.patterns[i])];
            return p.cells[size_t(local) * t.module->channels + size_t(channel)];
        }
    }
    scratch = xmb::Cell{};
    return scratch;
}

// Turns a name like C4, G#3 or Bb2 into a 1-based XM note: octave times 12, plus the semitone,
// plus 1. So C4 gives 49 and G#3 gives 3*12+8+1 = 45. Only a lowercase b is a flat, and missing
// digits read as octave 0.
int noteNumber(const std::string& name) {
    static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        throw std::invalid_argument("bad note name: " + name);
    int semitone = kSemitone[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') {
        ++semitone;
        ++i;
    } else if (name[i] == 'b') {
        --semitone;
        ++i;
    }
    const int octave = std::atoi(name.c_str() + i);
    return octave * 12 + semitone + 1;
}

void putNote(Timeline& t, int row, int channel, int note, int instrument, int volume) {
    xmb::Cell& c = cellAt(t, row, channel);
    c.note = uint8_t(note);
    c.instrument = uint8_t(instrument);
    // A negative volume leaves the volume column as it was, and anything above 64 is clamped to
    // 64.
    if (volume >= 0) c.volume = vcVolume(volume > 64 ? 64 : volume);
}

void putKeyOff(Timeline& t, int row, int channel) {
    xmb::Cell& c = cellAt(t, row, channel);
    c.note = xmb::kKeyOff;
    // The instrument byte is cleared so the cell carries only the key-off.
    c.instrument = 0;
}

void putVolume(Timeline& t, int row, int channel, uint8_t volumeColumn) {
    cellAt(t, row, channel).volume = volumeColumn;
}

void putEffect(Timeline& t, int row, int channel, uint8_t effect, uint8_t param) {
    xmb::Cell& c = cellAt(t, row, channel);
    c.effect = effect;
    c.param = param;
}

namespace {

bool hasEffect(Timeline& t, int row, int channel) {
    const xmb::Cell& c = cellAt(t, row, channel);
    // A cell counts as occupied when either the effect or its parameter is nonzero.
    return c.effect != 0 || c.param != 0;
}

void putEffectIfFree(Timeline& t, int row, int channel, uint8_t effect, uint8_t param) {
    // Lets optional marks yield to an effect already placed on the row, such as a slide's tone
    // portamento.
    if (!hasEffect(t, row, channel)) putEffect(t, row, channel, effect, param);
}

}  // namespace

// Tokens are pitch:length followed by marks, separated by spaces. '.' rests and '-' keys off for
// length rows, and any other pitch is a note shifted by style.transpose. Throws on a token without
// a colon. Returns the row after the last token, so calls can be chained.
int writeLine(Timeline& t, int channel, int row, const std::string& text, const LineStyle& style) {
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        if (pos >= text.size()) break;
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        const std::string token = text.substr(pos, end - pos);
        pos = end;

        const size_t colon = token.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("bad token: " + token);
        const std::string pitch = token.substr(0, colon);
        char* marksStart = nullptr;
        // strtol leaves marksStart on the first character after the length, so C4:4!~ yields
        // length 4 and marks !~.
        const int length = int(std::strtol(token.c_str() + colon + 1, &marksStart, 10));
        const std::string marks(marksStart);
        auto has = [&](char m) { return marks.find(m) != std::string::npos; };

        if (pitch == ".") {
            row += length;
            continue;
        }
        if (pitch == "-") {
            putKeyOff(t, row, channel);
            row += length;
            continue;
        }
        const int note = noteNumber(pitch) + style.transpose;
        // Phrasing: notes on the bar and the beat a little stronger, those
        // between the eighths a little softer.
        const int inBar = row % kRowsPerBar;
        // inBar 0 gives +4, other multiples of 4 give +2, any odd row gives -3, and other even
        // rows give 0. With style.volume 40, a '!' note on bar row 3 plays at 40-3+10 = 47.
        const int lean = inBar == 0 ? 4 : inBar % 4 == 0 ? 2 : inBar % 2 ? -3 : 0;
        int volume = style.volume + lean + (has('!') ? 10 : 0);
        // A slide needs keepEffects, and the volume computed above is not written for it.
        if (has('>') && style.keepEffects) {
            // A slide keeps the sounding note: no instrument byte, which would
            // restart the envelopes halfway through.
            xmb::Cell& c = cellAt(t, row, channel);
            c.note = uint8_t(note);
            putEffect(t, row, channel, xm::engine::EFFECT_TONE_PORTAMENTO, style.slide);
        } else if (has('^') && style.keepEffects && length >= 2) {
            putNote(t, row, channel, note - 1, style.instrument, volume);
            xmb::Cell& c = cellAt(t, row + 1, channel);
            c.note = uint8_t(note);
            putEffect(t, row + 1, channel, xm::engine::EFFECT_TONE_PORTAMENTO, 0x20);
        } else {
            putNote(t, row, channel, note, style.instrument, volume);
        }
        // Marks only act with keepEffects. Delay and cut give way to an effect already on the row,
        // such as a scoop or slide.
        if (style.keepEffects) {
            if (has('@'))
                putEffectIfFree(t, row, channel, xm::engine::EFFECT_EXTENDED, extended(xm::engine::EXTENDED_NOTE_DELAY, 2));
            if (has('\''))
                putEffectIfFree(t, row, channel, xm::engine::EFFECT_EXTENDED, extended(xm::engine::EXTENDED_NOTE_CUT, 3));
            // Vibrato covers rows 3 to length-1 of the note, leaving the attack plain. The
            // volume-column form keeps only the low four bits of style.vibrato and overwrites any
            // volume there.
            if (has('~')) {
                for (int k = 3; k < length; ++k) {
                    if (style.vibratoInVolumeColumn)
                        putVolume(t, row + k, channel, vcVibratoDepth(style.vibrato & 15));
                    else
                        putEffectIfFree(t, row + k, channel, xm::engine::EFFECT_VIBRATO, style.vibrato);
                }
            }
            // The fall overwrites the effect and volume column on the note's last two rows, so it
            // replaces any vibrato placed there.
            if (has('\\') && length >= 3) {
                for (int k = length - 2; k < length; ++k) {
                    putEffect(t, row + k, channel, xm::engine::EFFECT_PORTAMENTO_DOWN, style.fall);
                    putVolume(t, row + k, channel, vcSlideDown(5));
                }
            }
        }
        row += length;
    }
    return row;
}

void writeHits(Timeline& t, int channel, int row, const std::string& pattern, int instrument,
               const std::vector<HitKind>& kinds) {
    // One character per row, starting at row. '.' and space are empty, the first kind with a
    // matching symbol wins, and unknown symbols are skipped.
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '.' || pattern[i] == ' ') continue;
        for (const HitKind& k : kinds) {
            if (k.symbol == pattern[i]) {
                putNote(t, row + int(i), channel, k.note, instrument, k.volume);
                break;
            }
        }
    }
}

// A linear lookup in a fixed table built on first use that throws on an unknown name. For example,
// Am's bass root A1 is note 1*12+9+1 = 22.
const Chord& chord(const std::string& name) {
    static const Chord kChords[] = {
        {"Am", noteNumber("A1"), {noteNumber("A3"), noteNumber("C4"), noteNumber("E4")}, false},
        {"F", noteNumber("F1"), {noteNumber("A3"), noteNumber("C4"), noteNumber("F4")}, true},
        {"C", noteNumber("C2"), {noteNumber("G3"), noteNumber("C4"), noteNumber("E4")}, true},
        {"G", noteNumber("G1"), {noteNumber("G3"), noteNumber("B3"), noteNumber("D4")}, true},
        {"E", noteNumber("E1"), {noteNumber("G#3"), noteNumber("B3"), noteNumber("E4")}, true},
        {"Dm", noteNumber("D2"), {noteNumber("A3"), noteNumber("D4"), noteNumber("F4")}, false},
        {"Em", noteNumber("E1"), {noteNumber("G3"), noteNumber("B3"), noteNumber("E4")}, false},
    };
    for (const Chord& c : kChords)
        if (name == c.name) return c;
    throw std::invalid_argument("unknown chord: " + name);
}

void writeBassBar(Timeline& t, int channel, int row, const std::string& figure,
                  const Chord& c, const Chord& next, int instrument, int volume) {
    // One figure character per row. R, O and F play the chord's root, its octave and its fifth,
    // and lowercase plays them as ghosts at two thirds volume (48 becomes 32). '-' keys off, '/'
    // glides, and anything else leaves the row alone.
    for (size_t i = 0; i < figure.size(); ++i) {
        const int r = row + int(i);
        const char f = figure[i];
        int note = 0;
        switch (f) {
            case 'R': case 'r': note = c.bassRoot; break;
            case 'O': case 'o': note = c.bassRoot + 12; break;
            case 'F': case 'f': note = c.bassRoot + 7; break;
            case '-': putKeyOff(t, r, channel); continue;
            case '/': {
                // Glide into the next chord's root, arriving on the bar line.
                xmb::Cell& cell = cellAt(t, r, channel);
                cell.note = uint8_t(next.bassRoot);
                // The note goes in with no instrument byte, and the volume column carries the tone
                // portamento, so the sounding bass slides toward next.bassRoot.
                cell.volume = vcTonePorta(6);
                continue;
            }
            default: continue;
        }
        const bool ghost = f >= 'a' && f <= 'z';
        putNote(t, r, channel, note, instrument, ghost ? volume * 2 / 3 : volume);
    }
}

void writeArpBar(Timeline& t, int channel, int row, const std::string& figure,
                 const Chord& c, int octaveShift, int instrument, int volume) {
    // Indices 0-2 are the chord's pad tones moved by octaveShift octaves, and 3-5 are the same
    // tones an octave higher. For Am with shift 0, figure 0 gives A3 and 5 gives E5.
    int tones[6];
    for (int i = 0; i < 3; ++i) {
        tones[i] = c.pad[i] + 12 * octaveShift;
        tones[i + 3] = tones[i] + 12;
    }
    for (size_t i = 0; i < figure.size(); ++i) {
        const char f = figure[i];
        // Only digits 0 to 5 place a note, and any other character is a rest.
        if (f < '0' || f > '5') continue;
        putNote(t, row + int(i), channel, tones[f - '0'], instrument, volume);
    }
}

}  // namespace songgen
