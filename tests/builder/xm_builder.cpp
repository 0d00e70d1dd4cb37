/*
 * Turns a Module description into XM file bytes. It writes a fixed 60-byte preamble (17-byte
 * signature, 20-byte name, 0x1a, 20-byte tracker name, version), then a sized header block holding
 * the counts and the order table. After that it writes the patterns, the instrument and sample
 * headers and the sample data, in an order chosen by the version. Each optional *Field value, when
 * set, is stored in place of the computed one, while the encoding itself still follows the real
 * data. When a Layout is passed, the writers append each part's offset just before writing it.
 * pack() is shared by build() and packedFrames(), so tests can predict what a packed sample
 * decodes to.
 */
#include "tests/builder/xm_builder.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

namespace xmb {

namespace {

using Bytes = std::vector<uint8_t>;

void put8(Bytes& out, uint8_t v) { out.push_back(v); }
// Little-endian, low byte first: 0x1234 is written as 34 12.
void put16(Bytes& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
    put16(out, uint16_t(v));
    put16(out, uint16_t(v >> 16));
}
// A fixed-width text field, zero-padded.
void putText(Bytes& out, const std::string& text, size_t width) {
    // Text longer than width is cut to width; shorter text is padded with zero bytes.
    for (size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

// Used only to decide whether a packed pattern may be stored with no data at all.
bool isEmpty(const Cell& c) {
    return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.effect == 0 && c.param == 0;
}

// FT2's packing: a cell with all five fields (and a note below 0x80) stays
// plain; any other cell gets a mask byte and only its non-zero fields.
void packCell(Bytes& out, const Cell& c) {
    // A plain cell needs every field non-zero, and a note below 0x80 so that its first byte cannot
    // be read as a mask. Example: note(49, 1) has no volume, so it is written as mask 0x83, then
    // 49, then 1. An all-zero cell is the single byte 0x80.
    bool all = c.note && c.instrument && c.volume && c.effect && c.param;
    if (all && c.note < 0x80) {
        out.insert(out.end(), {c.note, c.instrument, c.volume, c.effect, c.param});
        return;
    }
    uint8_t mask = 0x80;
    if (c.note) mask |= 1;
    if (c.instrument) mask |= 2;
    if (c.volume) mask |= 4;
    if (c.effect) mask |= 8;
    if (c.param) mask |= 16;
    out.push_back(mask);
    if (c.note) out.push_back(c.note);
    if (c.instrument) out.push_back(c.instrument);
    if (c.volume) out.push_back(c.volume);
    if (c.effect) out.push_back(c.effect);
    if (c.param) out.push_back(c.param);
}

Bytes encodeCells(const Pattern& p, int channels) {
    Bytes data;
    // Raw data is returned as given, ignoring packed and omitEmpty.
    if (p.rawData) return *p.rawData;
    bool allEmpty = true;
    // Negative rows or channels count as 0. Cells past cells.size() are encoded as empty, and
    // cells past rows x channels are never written.
    size_t count = size_t(std::max(p.rows, 0)) * size_t(std::max(channels, 0));
    static const Cell kEmpty{};
    for (size_t i = 0; i < count; ++i) {
        const Cell& c = i < p.cells.size() ? p.cells[i] : kEmpty;
        if (!isEmpty(c)) allEmpty = false;
        if (p.packed)
            packCell(data, c);
        else
            data.insert(data.end(), {c.note, c.instrument, c.volume, c.effect, c.param});
    }
    // Only a packed pattern can be emptied; an unpacked all-empty pattern keeps its 5 bytes per
    // cell.
    if (p.packed && allEmpty && p.omitEmpty) data.clear();
    return data;
}

// In 1.02 and 1.03 every instrument header comes before the patterns, and all sample data comes
// after them.
bool samplesLast(const Module& m) { return m.version == kVersion102 || m.version == kVersion103; }

// 1.02's header is 8 bytes: its row count is one byte holding rows - 1.
void writePattern(Bytes& out, const Pattern& p, int channels, uint16_t version) {
    Bytes data = encodeCells(p, channels);
    const bool shortHeader = version == kVersion102;
    const size_t start = out.size();
    // The default lengths match the fields written here: 4+1+2+2 = 9, or 4+1+1+2 = 8 when the row
    // count is one byte.
    put32(out, p.headerLengthField.value_or(shortHeader ? 8 : 9));
    put8(out, p.packingTypeField.value_or(0));
    if (shortHeader)
        put8(out, uint8_t(p.rowCountField.value_or(uint16_t(p.rows - 1))));
    else
        put16(out, p.rowCountField.value_or(uint16_t(p.rows)));
    // The data size is cut to 16 bits, so cell data over 65535 bytes stores only its low 16 bits.
    put16(out, p.packedSizeField.value_or(uint16_t(data.size())));
    // A larger header length puts the cells further on.
    if (p.headerLengthField && *p.headerLengthField > out.size() - start)
        out.resize(start + *p.headerLengthField, 0);
    out.insert(out.end(), data.begin(), data.end());
}

// Always 12 points (48 bytes), whatever the point count: missing points are zero and points past
// 12 are dropped.
void writeEnvelopePoints(Bytes& out, const Envelope& e) {
    for (size_t i = 0; i < 12; ++i) {
        EnvelopePoint p = i < e.points.size() ? e.points[i] : EnvelopePoint{};
        put16(out, p.tick);
        put16(out, p.value);
    }
}

// The stored count is capped at 12 unless it is overridden, so it never claims more points than
// were written.
uint8_t pointCount(const Envelope& e) {
    return e.pointCountField.value_or(uint8_t(std::min<size_t>(e.points.size(), 12)));
}

uint32_t bytesPerFrame(const Sample& s) { return s.sixteenBit ? 2 : 1; }

constexpr uint8_t kPackedMark = 0xad;

// ModPlug's packing of an 8-bit sample: 16 deltas, then a nibble per frame
// (low nibble first) naming the delta added to the running 8-bit value.
struct Packing {
    // Filled from the sample's own distinct steps when there are at most 16; slots left over stay
    // 0.
    std::array<int8_t, 16> table{};
    std::vector<uint8_t> nibbles;
    std::vector<int16_t> decoded;  // what the packing plays
};

// The first pass collects the distinct 8-bit steps between frames, starting from 0, with
// wrap-around. Example: frames {0, 10, 20} give steps 0, 10 and 10, so the table is {0, 10, 0,
// ...} and the decode is exact. With more than 16 distinct steps a fixed table of powers of two is
// used instead.
Packing pack(const Sample& s) {
    Packing p;
    std::vector<int8_t> steps;
    uint8_t previous = 0;
    for (int16_t v : s.frames) {
        // Only the low byte of a frame counts: 100 followed by -100 (byte 156) is a step of 56.
        steps.push_back(int8_t(uint8_t(uint8_t(v) - previous)));
        previous = uint8_t(v);
    }
    std::sort(steps.begin(), steps.end());
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    if (steps.size() <= p.table.size())
        std::copy(steps.begin(), steps.end(), p.table.begin());
    else
        p.table = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
    uint8_t value = 0;
    // Greedy encoding: each frame picks the entry that lands the running value nearest its target,
    // so any error carries into later frames.
    for (int16_t v : s.frames) {
        size_t best = 0;
        int bestError = 256;
        for (size_t k = 0; k < p.table.size(); ++k) {
            // The error is measured with wrap-around through int8, so 255 against 0 is off by 1.
            // Starting bestError at 256 makes the first entry always accepted, and ties keep the
            // lowest index.
            int error = std::abs(int(int8_t(uint8_t(uint8_t(v) - uint8_t(value + p.table[k])))));
            if (error < bestError) {
                best = k;
                bestError = error;
            }
        }
        value = uint8_t(value + p.table[best]);
        p.nibbles.push_back(uint8_t(best));
        p.decoded.push_back(int8_t(value));
    }
    return p;
}

// An empty sample gets no bytes at all, not even the table. Otherwise the 16 table bytes come
// first, then two nibbles per byte: 3 frames take 16 + 2 = 18 bytes, with the last high nibble 0.
Bytes packedData(const Sample& s) {
    Bytes data;
    if (s.frames.empty()) return data;
    Packing p = pack(s);
    for (int8_t d : p.table) put8(data, uint8_t(d));
    for (size_t i = 0; i < p.nibbles.size(); i += 2)
        put8(data, uint8_t(p.nibbles[i] | (i + 1 < p.nibbles.size() ? p.nibbles[i + 1] << 4 : 0)));
    return data;
}

void writeSampleHeader(Bytes& out, const Sample& s) {
    uint32_t bpf = bytesPerFrame(s);
    // Sizes are stored in bytes: a 16-bit sample of 100 frames is stored with length 200. Override
    // values are written unscaled.
    put32(out, s.lengthField.value_or(uint32_t(s.frames.size()) * bpf));
    put32(out, s.loopStartField.value_or(s.loopStart * bpf));
    put32(out, s.loopLengthField.value_or(s.loopLength * bpf));
    put8(out, s.volume);
    put8(out, uint8_t(s.finetune));
    put8(out, s.typeField.value_or(uint8_t(s.loop | (s.sixteenBit ? 16 : 0))));
    put8(out, s.panning);
    put8(out, uint8_t(s.relativeNote));
    // The mark goes into the reserved byte even for a 16-bit sample, whose data is then written
    // plain.
    put8(out, s.adpcm ? kPackedMark : 0);  // reserved
    putText(out, s.name, 22);
}

Bytes sampleData(const Sample& s) {
    Bytes data;
    // Packing applies to 8-bit samples only. dataBytes cuts or zero-pads the encoded bytes
    // afterwards.
    if (s.adpcm && !s.sixteenBit) {
        data = packedData(s);
        if (s.dataBytes) data.resize(*s.dataBytes, 0);
        return data;
    }
    int16_t previous = 0;
    for (int16_t v : s.frames) {
        // Each stored value is the difference from the previous frame, with 16-bit wrap, and 8-bit
        // samples keep only its low byte. Example: frames {0, 10, 20} are stored as 0, 10, 10.
        int16_t stored = s.deltaCode ? int16_t(uint16_t(v) - uint16_t(previous)) : v;
        previous = v;
        if (s.sixteenBit)
            put16(data, uint16_t(stored));
        else
            put8(data, uint8_t(stored));
    }
    if (s.dataBytes) data.resize(*s.dataBytes, 0);
    return data;
}

// The instrument header and its sample headers.
void writeInstrumentHeaders(Bytes& out, const Instrument& ins, Layout* layout) {
    size_t start = out.size();
    if (layout) layout->instruments.push_back(start);
    // 29 bytes covers the size field, name, type and sample count (4+22+1+2). The fields written
    // below end at 241 bytes, so 263 adds 22 zero bytes.
    uint32_t headerSize = ins.headerSize.value_or(ins.samples.empty() ? 29 : 263);

    Bytes h;
    put32(h, headerSize);
    putText(h, ins.name, 22);
    put8(h, ins.type);
    put16(h, ins.sampleCountField.value_or(uint16_t(ins.samples.size())));
    put32(h, ins.sampleHeaderSizeField.value_or(40));
    h.insert(h.end(), ins.noteSampleMap.begin(), ins.noteSampleMap.end());
    writeEnvelopePoints(h, ins.volumeEnvelope);
    writeEnvelopePoints(h, ins.panEnvelope);
    put8(h, pointCount(ins.volumeEnvelope));
    put8(h, pointCount(ins.panEnvelope));
    put8(h, ins.volumeEnvelope.sustain);
    put8(h, ins.volumeEnvelope.loopStart);
    put8(h, ins.volumeEnvelope.loopEnd);
    put8(h, ins.panEnvelope.sustain);
    put8(h, ins.panEnvelope.loopStart);
    put8(h, ins.panEnvelope.loopEnd);
    put8(h, ins.volumeEnvelope.flags);
    put8(h, ins.panEnvelope.flags);
    put8(h, ins.vibratoType);
    put8(h, ins.vibratoSweep);
    put8(h, ins.vibratoDepth);
    put8(h, ins.vibratoRate);
    put16(h, ins.fadeout);
    // A size below 241 drops every field past that point, yet the sample headers are still written
    // right after.
    h.resize(headerSize, 0);  // reserved bytes, or a cut header
    out.insert(out.end(), h.begin(), h.end());

    std::vector<size_t> headers;
    for (const Sample& s : ins.samples) {
        headers.push_back(out.size());
        writeSampleHeader(out, s);
    }
    // An entry is pushed even for an instrument without samples, so the outer index always matches
    // the instrument index.
    if (layout) layout->sampleHeaders.push_back(headers);
}

void writeSampleData(Bytes& out, const Instrument& ins, Layout* layout) {
    std::vector<size_t> data;
    for (const Sample& s : ins.samples) {
        data.push_back(out.size());
        Bytes d = sampleData(s);
        out.insert(out.end(), d.begin(), d.end());
    }
    if (layout) layout->sampleData.push_back(data);
}

}  // namespace

std::vector<uint8_t> build(const Module& m, Layout* layout) {
    // The layout is reset, so offsets from an earlier build never mix with this one.
    if (layout) *layout = Layout{};
    Bytes out;
    out.reserve(60 + 276);  // the module header, written field by field
    static const char kSignature[] = "Extended Module: ";
    if (m.signature)
        out.insert(out.end(), m.signature->begin(), m.signature->end());
    else
        out.insert(out.end(), kSignature, kSignature + 17);
    putText(out, m.name, 20);
    put8(out, 0x1a);
    putText(out, m.tracker, 20);
    put16(out, m.version);

    // 276 is the size field (4), eight 16-bit fields (16) and the 256-byte order table.
    uint32_t headerSize = m.headerSize.value_or(276);
    Bytes h;
    put32(h, headerSize);
    put16(h, m.songLengthField.value_or(uint16_t(m.orders.size())));
    put16(h, m.restart);
    // Only the stored value changes; the patterns are still encoded with m.channels.
    put16(h, m.channelsField.value_or(m.channels));
    put16(h, m.patternCountField.value_or(uint16_t(m.patterns.size())));
    put16(h, m.instrumentCountField.value_or(uint16_t(m.instruments.size())));
    put16(h, m.flagsField.value_or(m.linear ? 1 : 0));
    put16(h, m.speed);
    put16(h, m.bpm);
    // Orders past 256 are dropped; the song length still counts them unless it is overridden.
    for (size_t i = 0; i < 256; ++i) put8(h, i < m.orders.size() ? m.orders[i] : 0);
    // The header counts its own size field, so H = 100 keeps only the first 80 orders.
    h.resize(headerSize, 0);
    out.insert(out.end(), h.begin(), h.end());

    const auto writePatterns = [&] {
        for (const Pattern& p : m.patterns) {
            if (layout) layout->patterns.push_back(out.size());
            writePattern(out, p, m.channels, m.version);
        }
    };
    // The patterns are written in one place and called from both branches, so their offsets are
    // recorded the same way in either layout.
    if (samplesLast(m)) {
        for (const Instrument& ins : m.instruments) writeInstrumentHeaders(out, ins, layout);
        writePatterns();
        for (const Instrument& ins : m.instruments) writeSampleData(out, ins, layout);
    } else {
        writePatterns();
        for (const Instrument& ins : m.instruments) {
            writeInstrumentHeaders(out, ins, layout);
            writeSampleData(out, ins, layout);
        }
    }
    // Trailing bytes come after everything else, including the last sample's data.
    out.insert(out.end(), m.trailing.begin(), m.trailing.end());
    if (layout) layout->end = out.size();
    return out;
}

Cell note(uint8_t n, uint8_t instrument, uint8_t volume, uint8_t effect, uint8_t param) {
    return Cell{n, instrument, volume, effect, param};
}

Cell effect(uint8_t effect, uint8_t param) { return Cell{0, 0, 0, effect, param}; }

int addPattern(Module& m, int rows) {
    Pattern p;
    p.rows = rows;
    // Cells are sized for the channel count at this call; changing channels later makes row *
    // channels point at other cells.
    p.cells.resize(size_t(std::max(rows, 0)) * m.channels);
    m.patterns.push_back(std::move(p));
    return int(m.patterns.size()) - 1;
}

void setCell(Module& m, int pattern, int row, int channel, const Cell& cell) {
    // Missing patterns are created with their defaults (64 rows, no cells), so a cell can be set
    // in a pattern that was never added.
    if (size_t(pattern) >= m.patterns.size()) m.patterns.resize(size_t(pattern) + 1);
    Pattern& p = m.patterns[size_t(pattern)];
    size_t index = size_t(row) * m.channels + size_t(channel);
    if (p.cells.size() <= index) p.cells.resize(index + 1);
    p.cells[index] = cell;
}

const Cell& getCell(const Module& m, int pattern, int row, int channel) {
    static const Cell kEmpty{};
    // at() throws for a pattern that does not exist; a cell past the list returns a shared empty
    // cell.
    const Pattern& p = m.patterns.at(size_t(pattern));
    size_t index = size_t(row) * m.channels + size_t(channel);
    return index < p.cells.size() ? p.cells[index] : kEmpty;
}

int addInstrument(Module& m, const Sample& sample) {
    return addInstrument(m, std::vector<Sample>{sample});
}

int addInstrument(Module& m, const std::vector<Sample>& samples) {
    Instrument ins;
    ins.samples = samples;
    m.instruments.push_back(std::move(ins));
    // The size after the push is the new instrument's 1-based number. The note map is
    // zero-initialized, so every note plays sample 0.
    return int(m.instruments.size());
}

Sample sample8(std::vector<int16_t> frames) {
    Sample s;
    s.frames = std::move(frames);
    return s;
}

Sample sample16(std::vector<int16_t> frames) {
    Sample s;
    s.frames = std::move(frames);
    s.sixteenBit = true;
    return s;
}

// Uses the same pack() as build(), so the result is exactly what the packed bytes decode to.
std::vector<int16_t> packedFrames(const Sample& sample) { return pack(sample).decoded; }

Module smallModule() {
    Module m;
    m.channels = 2;
    m.orders = {0};
    addPattern(m, 4);
    setCell(m, 0, 0, 0, note(49, 1));
    std::vector<int16_t> frames;
    // The frames run -64, -56, ... 56 in equal steps of 8, so the packed form of this sample
    // decodes exactly.
    for (int i = 0; i < 16; ++i) frames.push_back(int16_t(i * 8 - 64));
    Sample s = sample8(frames);
    s.loop = LOOP_FORWARD;
    s.loopStart = 4;
    s.loopLength = 12;
    addInstrument(m, s);
    return m;
}

void patch8(std::vector<uint8_t>& bytes, size_t offset, uint8_t value) {
    // Writing past the end grows the bytes with zeros, so a patch can also extend the file.
    if (bytes.size() < offset + 1) bytes.resize(offset + 1, 0);
    bytes[offset] = value;
}

void patch16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    patch8(bytes, offset, uint8_t(value));
    patch8(bytes, offset + 1, uint8_t(value >> 8));
}

void patch32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    patch16(bytes, offset, uint16_t(value));
    patch16(bytes, offset + 2, uint16_t(value >> 16));
}

void patchBytes(std::vector<uint8_t>& bytes, size_t offset, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); ++i) patch8(bytes, offset + i, data[i]);
}

std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t size) {
    // A size at or above the current length leaves the bytes unchanged.
    if (bytes.size() > size) bytes.resize(size);
    return bytes;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty vector writes an empty file without calling fwrite.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked as well, because a buffered write can fail only when the file is closed.
    return std::fclose(f) == 0 && ok;
}

}  // namespace xmb
