// Writes XM module bytes from a plain description, for tests and tools.
//
// A description is a Module record: header fields, an order list, patterns of
// rows x channels cells, instruments with envelopes and samples. build() turns
// it into the bytes FastTracker 2 would write (delta coding, packed cells,
// 16-bit data as bytes), in the layout of the module's format version: 1.04,
// or the older 1.03 and 1.02 ones (all instruments first, then the patterns,
// then every sample's data; 1.02 with 8-byte pattern headers). Samples can be
// stored in ModPlug's 4-bit packing. Every count and size field the file stores can be
// overridden to make malformed variants; build() can also report where each
// part landed so a test can patch single bytes or cut the file short.
//
//   xmb::Module m;
//   m.channels = 2;
//   m.orders = {0};
//   xmb::addPattern(m, 4);
//   xmb::setCell(m, 0, 0, 1, xmb::note(49, 1));        // C-4, instrument 1
//   xmb::addInstrument(m, xmb::sample8({0, 10, 20}));
//   std::vector<uint8_t> bytes = xmb::build(m);
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xmb {

constexpr uint8_t kKeyOff = 97;  // the note value FT2 stores for key off

// One cell as it is meant, before packing.
struct Cell {
    uint8_t note = 0;        // 0 none, 1..96, 97 key off (any byte is written as given)
    uint8_t instrument = 0;  // 0 none, 1..128
    uint8_t volume = 0;      // volume-column byte
    uint8_t effect = 0;
    uint8_t param = 0;
};

struct Pattern {
    int rows = 64;             // rows encoded; also the stored row count unless overridden
    std::vector<Cell> cells;   // rows x channels, row-major; missing cells are empty
    bool packed = true;        // false: every cell as five plain bytes (note first)
    bool omitEmpty = true;     // an all-empty packed pattern is stored with data size 0

    // Malformed variants: the stored value instead of the computed one.
    std::optional<uint32_t> headerLengthField;  // default 9 (8 in 1.02); the cells follow
                                                // the header's start plus this when larger
    std::optional<uint8_t> packingTypeField;    // default 0
    std::optional<uint16_t> rowCountField;      // default rows (1.02: one byte, rows - 1)
    std::optional<uint16_t> packedSizeField;    // default the size of the cell data
    std::optional<std::vector<uint8_t>> rawData;  // written instead of the encoded cells
};

struct EnvelopePoint {
    uint16_t tick = 0;
    uint16_t value = 0;
};

struct Envelope {
    std::vector<EnvelopePoint> points;  // at most 12 are written
    uint8_t sustain = 0;                // point indices
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t flags = 0;                  // 1 on, 2 sustain, 4 loop
    std::optional<uint8_t> pointCountField;  // default points.size()
};

enum LoopType : uint8_t { LOOP_NONE = 0, LOOP_FORWARD = 1, LOOP_PINGPONG = 2 };

struct Sample {
    // Frames as values. With 8-bit storage only the low byte of each value is
    // written (-128..127 keep their meaning).
    std::vector<int16_t> frames;
    bool sixteenBit = false;
    uint32_t loopStart = 0;   // frames
    uint32_t loopLength = 0;  // frames
    LoopType loop = LOOP_NONE;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    std::string name;
    bool deltaCode = true;  // false: the frames are written as plain values
    // ModPlug's packing: reserved byte 0xAD, a table of 16 deltas, a nibble per
    // frame. Exact when the 8-bit frames step by at most 16 different amounts
    // (see packedFrames). A 16-bit sample gets the mark but plain data.
    bool adpcm = false;

    // Malformed variants, in the file's units (bytes).
    std::optional<uint32_t> lengthField;      // default frames x bytes per frame
    std::optional<uint32_t> loopStartField;   // default loopStart x bytes per frame
    std::optional<uint32_t> loopLengthField;  // default loopLength x bytes per frame
    std::optional<uint8_t> typeField;         // default loop | 16 for 16-bit
    std::optional<size_t> dataBytes;          // bytes of data written (cut or zero-padded)
};

struct Instrument {
    std::string name;
    uint8_t type = 0;
    std::array<uint8_t, 96> noteSampleMap{};  // 0-based note -> sample slot
    Envelope volumeEnvelope;
    Envelope panEnvelope;
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;  // as stored; the loader doubles it
    std::vector<Sample> samples;

    // The header size S. The header is written with exactly S bytes (cut or
    // zero-padded), so a small S gives the layout a short-header writer makes.
    // Default 263 (FT2), or 29 for an instrument without samples. For a value
    // the layout does not follow, patch32 at Layout::instruments[i].
    std::optional<uint32_t> headerSize;
    std::optional<uint16_t> sampleCountField;       // default samples.size()
    std::optional<uint32_t> sampleHeaderSizeField;  // default 40
};

constexpr uint16_t kVersion102 = 0x0102;
constexpr uint16_t kVersion103 = 0x0103;
constexpr uint16_t kVersion104 = 0x0104;

struct Module {
    std::string name = "builder module";
    std::string tracker = "xm_builder";
    uint16_t version = kVersion104;  // 1.02 and 1.03 are written in their own layouts
    uint16_t channels = 4;
    uint16_t restart = 0;
    bool linear = true;
    uint16_t speed = 6;   // ticks per row
    uint16_t bpm = 125;
    std::vector<uint8_t> orders = {0};  // song length = orders.size() unless overridden
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments;
    std::vector<uint8_t> trailing;  // bytes after the last instrument

    // The header size H counted from offset 60. The header is written with
    // exactly H bytes: the order table is cut (or padded) to H - 20 bytes.
    // For a value the layout does not follow, patch32(bytes, 60, value).
    std::optional<uint32_t> headerSize;  // default 276
    std::optional<uint16_t> songLengthField;
    std::optional<uint16_t> channelsField;
    std::optional<uint16_t> patternCountField;
    std::optional<uint16_t> instrumentCountField;
    std::optional<uint16_t> flagsField;
    std::optional<std::array<char, 17>> signature;  // default "Extended Module: "
};

// Where build() put things, as byte offsets into its result.
struct Layout {
    size_t headerStart = 60;                     // the header size field
    std::vector<size_t> patterns;                // each pattern's header
    std::vector<size_t> instruments;             // each instrument's header
    std::vector<std::vector<size_t>> sampleHeaders;  // [instrument][sample]
    std::vector<std::vector<size_t>> sampleData;     // [instrument][sample]
    size_t end = 0;                              // total size
};

std::vector<uint8_t> build(const Module& module, Layout* layout = nullptr);

// --- Convenience ------------------------------------------------------------

Cell note(uint8_t note, uint8_t instrument = 0, uint8_t volume = 0, uint8_t effect = 0,
          uint8_t param = 0);
Cell effect(uint8_t effect, uint8_t param);  // no note, no instrument

// Appends an empty pattern of the given rows (cells sized for module.channels)
// and returns its index.
int addPattern(Module& module, int rows);
// Sets one cell, growing the pattern's cell list if needed.
void setCell(Module& module, int pattern, int row, int channel, const Cell& cell);
const Cell& getCell(const Module& module, int pattern, int row, int channel);

// Appends an instrument whose note map plays sample 0 for every note and
// returns its 1-based instrument number.
int addInstrument(Module& module, const Sample& sample);
int addInstrument(Module& module, const std::vector<Sample>& samples);

Sample sample8(std::vector<int16_t> frames);
Sample sample16(std::vector<int16_t> frames);

// The 8-bit frames (-128..127) a packed sample decodes to: its own frames
// when they step by at most 16 different amounts, the nearest the packing
// comes otherwise.
std::vector<int16_t> packedFrames(const Sample& sample);

// A small module that loads: 2 channels, one 4-row pattern with a note, one
// instrument with one 8-bit sample of 16 frames with a forward loop.
Module smallModule();

// --- Malformed variants -----------------------------------------------------

void patch8(std::vector<uint8_t>& bytes, size_t offset, uint8_t value);
void patch16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void patch32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
void patchBytes(std::vector<uint8_t>& bytes, size_t offset, const std::vector<uint8_t>& data);
std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t size);

// Writes bytes to a file; false on failure.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace xmb
