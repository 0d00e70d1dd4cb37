/*
 * Turns what the module and the player report into text lines for xm-play: pattern cells in
 * tracker columns, a channel view, a pattern view around the heard row, and the module's
 * information. Each view asks xmplayer_module_info for the counts it loops over, then queries each
 * channel or cell, and returns new strings; nothing is kept between calls. The helpers in the
 * anonymous namespace build the volume column, the effect column and the level bar, which cellText
 * and channelView join. Names taken from the module pass through printable before they are shown.
 */
#include "views.h"

#include <algorithm>
#include <cstdio>

namespace play {

namespace {

// The volume column's ranges by their high nibble: 1..5 set the volume, the
// rest are effects written as a letter or sign and the low nibble.
enum : uint8_t {
    // The two set bounds are whole bytes compared with the volume byte, the rest are high nibbles
    // compared with volume >> 4; 0x50, for instance, shows as "40".
    VOLUME_SET_FIRST = 0x10,
    VOLUME_SET_LAST = 0x50,
    VOLUME_SLIDE_DOWN = 0x6,
    VOLUME_SLIDE_UP = 0x7,
    VOLUME_FINE_DOWN = 0x8,
    VOLUME_FINE_UP = 0x9,
    VOLUME_VIBRATO_SPEED = 0xA,
    VOLUME_VIBRATO = 0xB,
    VOLUME_SET_PANNING = 0xC,
    VOLUME_PANNING_LEFT = 0xD,
    VOLUME_PANNING_RIGHT = 0xE,
    VOLUME_TONE_PORTAMENTO = 0xF,
};

// 35 is 10 + 25, so effects 10..35 map onto 'A'..'Z'.
constexpr int32_t kLastEffect = 35;  // Z: effects are 0..9, then A..Z
constexpr int32_t kBarWidth = 16;
// The width of cellText: "C-4 01 40 A0F" is 3+1+2+1+2+1+3 = 13 characters; patternView pads
// headings to it and divides the width by it plus one separator.
constexpr int32_t kCellColumns = 13;

// High nibbles with no effect here, such as 0 from the bytes 0x01..0x0F or 5 from 0x51..0x5F, come
// out as '?'.
char volumeEffectSign(uint8_t highNibble) {
    switch (highNibble) {
        case VOLUME_SLIDE_DOWN: return '-';
        case VOLUME_SLIDE_UP: return '+';
        case VOLUME_FINE_DOWN: return 'D';
        case VOLUME_FINE_UP: return 'U';
        case VOLUME_VIBRATO_SPEED: return 'S';
        case VOLUME_VIBRATO: return 'V';
        case VOLUME_SET_PANNING: return 'P';
        case VOLUME_PANNING_LEFT: return 'L';
        case VOLUME_PANNING_RIGHT: return 'R';
        case VOLUME_TONE_PORTAMENTO: return 'M';
        default: return '?';
    }
}

// Always two characters: 0x10 gives "00", 0x6A gives "-A"; three bytes with the terminator fit
// text.
std::string volumeText(uint8_t volume) {
    char text[4];
    if (volume == 0) return "..";
    if (volume >= VOLUME_SET_FIRST && volume <= VOLUME_SET_LAST) {
        std::snprintf(text, sizeof text, "%02X", unsigned(volume - VOLUME_SET_FIRST));
    } else {
        std::snprintf(text, sizeof text, "%c%X", volumeEffectSign(uint8_t(volume >> 4)), unsigned(volume & 15));
    }
    return text;
}

// Only effect 0 with parameter 0 is dots, so an arpeggio with a parameter still shows, as "037";
// effect 10 with parameter 0x0F gives "A0F", and effects above 35 get '?'.
std::string effectText(uint8_t effect, uint8_t parameter) {
    if (effect == 0 && parameter == 0) return "...";
    const char letter = effect <= 9 ? char('0' + effect) : effect <= kLastEffect ? char('A' + effect - 10) : '?';
    char text[4];
    std::snprintf(text, sizeof text, "%c%02X", letter, unsigned(parameter));
    return text;
}

std::string bar(float level) {
    // Rounds to the nearest character and clamps: level 0.5 gives 8.5, so 8 of 16 filled; levels
    // below 0 or above 1 give an empty or full bar.
    const int32_t filled = std::clamp(int32_t(level * float(kBarWidth) + 0.5f), 0, kBarWidth);
    return std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), '-');
}

}  // namespace

// Keeps only bytes 0x20..0x7E; control characters and bytes with the high bit set (negative where
// char is signed) become '?'. The text must be NUL-terminated.
std::string printable(const char* text) {
    std::string out;
    for (const char* c = text; *c; c++) out += (*c >= 0x20 && *c < 0x7F) ? *c : '?';
    return out;
}

// 96 notes make octaves 0..7; note 49 is names[1] with octave 4, "C#4".
std::string noteName(int32_t note) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note < 0 || note >= 96) return "...";
    return names[note % 12] + std::to_string(note / 12);
}

std::string cellNote(uint8_t note) {
    if (note == 0) return "...";
    if (note == XMPLAYER_KEY_OFF) return "===";
    if (note > XMPLAYER_KEY_OFF) return "???";
    return noteName(note - 1);
}

std::string cellText(const xmplayer_cell& cell) {
    // Instrument 0 means none; otherwise two hex digits, which a uint8_t always fits.
    char instrument[4] = "..";
    if (cell.instrument) std::snprintf(instrument, sizeof instrument, "%02X", unsigned(cell.instrument));
    return cellNote(cell.note) + " " + instrument + " " + volumeText(cell.volume) + " " +
           effectText(cell.effect, cell.parameter);
}

// A negative first starts at channel 0; lines of 0 or less give an empty view.
std::vector<std::string> channelView(const xmplayer_module* module, uint32_t muted, int32_t first, int32_t lines) {
    xmplayer_info info;
    xmplayer_module_info(module, &info);
    std::vector<std::string> view;
    for (int32_t channel = std::max(first, 0); channel < info.channels && int32_t(view.size()) < lines; channel++) {
        xmplayer_channel_info state;
        xmplayer_playing_channel(channel, &state);
        // An active channel at level 0 shows no note, instrument or name, and an empty bar.
        const bool sounds = state.active && state.level > 0.0f;
        char text[160];
        char number[12] = "  ";
        // Shown from 1 in hex, as in the pattern cells; a negative instrument leaves two spaces.
        if (sounds && state.instrument >= 0) std::snprintf(number, sizeof number, "%02X", unsigned(state.instrument + 1));
        const std::string name = sounds ? printable(xmplayer_instrument_name(module, state.instrument)) : "";
        // %-22.22s pads or cuts the name to 22 columns so the bars line up. The c_str()
        // temporaries live until the end of the full expression, through the snprintf call.
        std::snprintf(text, sizeof text, "%2d %c %s %s %-22.22s %s", int(channel + 1), (muted >> channel & 1) ? 'M' : ' ',
                      sounds ? noteName(state.note).c_str() : "   ", number, name.c_str(),
                      bar(sounds ? state.level : 0.0f).c_str());
        view.push_back(text);
    }
    return view;
}

std::vector<std::string> patternView(const xmplayer_module* module, const xmplayer_song_position& heard,
                                     uint32_t muted, int32_t first, int32_t around, int32_t columns) {
    xmplayer_info info;
    xmplayer_module_info(module, &info);
    // Keeps first on a channel that exists, or 0 when the song has none.
    first = std::clamp(first, 0, std::max(info.channels - 1, 0));
    // Four columns go to the row number and each channel takes a cell plus its '|'; 80 columns
    // give (80-4)/14 = 5 channels. At least one channel even when too narrow, at most those from
    // first on.
    const int32_t shown = std::clamp((columns - 4) / (kCellColumns + 1), 1, std::max(info.channels - first, 1));
    std::vector<std::string> view;
    std::string heading = "    ";
    for (int32_t channel = first; channel < first + shown; channel++) {
        char text[24];
        // %-*s pads to the cell width without cutting, so "12 muted" fits within the 13 columns.
        std::snprintf(text, sizeof text, "|%-*s", kCellColumns,
                      ((muted >> channel & 1) ? std::to_string(channel + 1) + " muted" : std::to_string(channel + 1)).c_str());
        heading += text;
    }
    view.push_back(heading);
    const int32_t rows = xmplayer_pattern_rows(module, heard.pattern);
    // Always 2 * around + 1 rows after the heading: with around 3 at heard row 1, rows -2..4 are
    // asked for and the two before row 0 come out empty.
    for (int32_t row = heard.row - around; row <= heard.row + around; row++) {
        if (row < 0 || row >= rows) {
            view.push_back("");  // the block keeps its height
            continue;
        }
        char text[16];
        // Four columns, marker and a right-aligned row number, matching the heading's leading
        // spaces.
        std::snprintf(text, sizeof text, "%c%3d", row == heard.row ? '>' : ' ', int(row));
        std::string line = text;
        for (int32_t channel = first; channel < first + shown; channel++) {
            xmplayer_cell cell;
            xmplayer_pattern_cell(module, heard.pattern, row, channel, &cell);
            line += '|';
            line += cellText(cell);
        }
        view.push_back(line);
    }
    return view;
}

// Instruments are numbered from 1 in hex as in the cells, samples from 1 in decimal; a sample
// whose name is empty is left out, an instrument line never is. A tracker field that starts with
// NUL reads "an unnamed tracker".
std::string moduleInfo(const xmplayer_module* module) {
    xmplayer_info info;
    xmplayer_module_info(module, &info);
    char text[320];
    // The printable() temporaries live until the call returns; text longer than the buffer is cut
    // by snprintf.
    std::snprintf(text, sizeof text,
                  "\"%s\", written by %s\n%d channels, %d order positions, %d patterns, %d instruments, %d samples;\n"
                  "speed %d, %d bpm, %s frequencies\n",
                  printable(info.title).c_str(), *info.tracker ? printable(info.tracker).c_str() : "an unnamed tracker",
                  int(info.channels), int(info.orders), int(info.patterns), int(info.instruments), int(info.samples),
                  int(info.speed), int(info.bpm), info.linear_frequencies ? "linear" : "Amiga");
    std::string out = text;
    for (int32_t instrument = 0; instrument < info.instruments; instrument++) {
        const std::string name = printable(xmplayer_instrument_name(module, instrument));
        std::snprintf(text, sizeof text, "  %02X %s\n", unsigned(instrument + 1), name.c_str());
        out += text;
        for (int32_t sample = 0; sample < xmplayer_instrument_samples(module, instrument); sample++) {
            const std::string sampleName = printable(xmplayer_sample_name(module, instrument, sample));
            if (sampleName.empty()) continue;
            std::snprintf(text, sizeof text, "       %2d %s\n", int(sample + 1), sampleName.c_str());
            out += text;
        }
    }
    return out;
}

}  // namespace play
