#include "player/module/parser.h"

#include <cstdlib>
#include <cstring>

namespace xm::engine {

namespace {

// Where the reason for a failure goes: the caller's buffer, cut to fit.
struct ErrorText {
    char* text;  // null: the caller does not want it
    size_t size;
};

// Appends text to the message at length, truncating it to the buffer; the new length.
size_t appendError(const ErrorText& error, size_t length, const char* text) {
    if (error.text == nullptr || error.size == 0) return length;
    while (*text && length + 1 < error.size) error.text[length++] = *text++;
    error.text[length] = '\0';
    return length;
}


constexpr int32_t kMaxChannels = 32;       // the channel pool
constexpr int32_t kMaxOrders = 256;        // entries of orderTable
constexpr int32_t kMaxPatterns = 256;      // an order entry is one byte
constexpr int32_t kMaxRows = 256;
constexpr int32_t kMaxInstruments = 128;   // a cell names 1..128
constexpr int32_t kEmptyPatternRows = 64;  // rows of a pattern the file does not store
constexpr int16_t kFallbackBpm = 125;

// Zero-filled storage for count records; never null for a count of 0, so a
// null result always means the allocation failed.
template <class T>
T* zeroAlloc(size_t count) {
    return static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
}

// The file's bytes, so that every claim the file makes can be checked
// against the bytes that are really there. Past the end the file reads as if
// it went on with zeros: a module cut short loads with its missing bytes as
// 0, and the position keeps counting what the headers say lies there.
struct Reader {
    const uint8_t* data;
    int64_t size;      // bytes in the file
    int64_t position;  // where the file's layout has got to; beyond size past the end
    int64_t furthest;  // the furthest position reached
    bool headersCut;   // a header lay past the end: what it announced is unknown
    ErrorText error;   // why the load failed
};

bool fail(Reader& in, const char* reason) {
    appendError(in.error, 0, reason);
    return false;
}

// A reason with a number in it, "too many channels (33)". Written out by hand:
// a formatter would bring a printf implementation into every program.
bool failWithNumber(Reader& in, const char* before, uint32_t number, const char* after) {
    char digits[11];
    char* p = digits + sizeof digits - 1;
    *p = '\0';
    do *--p = char('0' + number % 10);
    while ((number /= 10) != 0);
    appendError(in.error, appendError(in.error, appendError(in.error, 0, before), p), after);
    return false;
}

int64_t remaining(const Reader& in) { return in.size > in.position ? in.size - in.position : 0; }
bool atEnd(const Reader& in) { return in.position >= in.size; }

// Moves to `offset` (never before the start).
void moveTo(Reader& in, int64_t offset) {
    in.position = offset > 0 ? offset : 0;
    if (in.position > in.furthest) in.furthest = in.position;
}

// A header or cell read; its bytes past the end read as 0.
void readBytes(Reader& in, void* buffer, int32_t length) {
    if (length <= 0) return;
    const int64_t there = remaining(in);
    const int32_t got = there < length ? int32_t(there) : length;
    if (got > 0) std::memcpy(buffer, in.data + in.position, size_t(got));
    if (got < length) {
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, size_t(length - got));
        in.headersCut = true;
        moveTo(in, in.position + length);
        return;
    }
    in.position += length;
    if (in.position > in.furthest) in.furthest = in.position;
}

uint8_t read8(Reader& in) {
    uint8_t v = 0;
    readBytes(in, &v, 1);
    return v;
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }

uint16_t read16(Reader& in) {
    uint8_t b[2];
    readBytes(in, b, 2);
    return le16(b);
}

uint32_t read32(Reader& in) {
    uint8_t b[4];
    readBytes(in, b, 4);
    return le32(b);
}

// Absolute seek to where the file says the next part starts, also beyond the
// end (a header size of 4 GB).
void seekTo(Reader& in, int64_t offset) {
    if (offset > in.size) in.headersCut = true;
    moveTo(in, offset);
}

void skip(Reader& in, int64_t count) { seekTo(in, in.position + count); }

// A 22-byte name, kept as text (the programs show none: they only skip it).
void readName(Reader& in, char (&name)[23]) {
#ifdef XM_PROGRAM_MODE
    (void)name;
    skip(in, 22);
#else
    char stored[22];
    readBytes(in, stored, 22);
    storedName(stored, sizeof stored, name);
#endif
}

// --- Header ----------------------------------------------------------------

// Files of format versions 1.02 and 1.03 hold all instrument and sample
// headers first, then the patterns, then the data of every sample; 1.02 also
// has an 8-byte pattern header whose row count is one byte holding rows - 1.
constexpr uint16_t kVersion102 = 0x0102;
constexpr uint16_t kVersion103 = 0x0103;

struct Header {
    uint16_t version;         // offset 58
    uint32_t headerSize;      // H, from offset 60
    uint16_t storedPatterns;  // P
};

bool samplesLast(const Header& header) {
    return header.version == kVersion102 || header.version == kVersion103;
}

bool readHeader(Song* song, Reader& in, Header& header) {
    seekTo(in, 58);
    header.version = read16(in);
    header.headerSize = read32(in);
    uint8_t b[6];
    readBytes(in, b, 6);
    uint16_t songLength = le16(b);
    uint16_t restart = le16(b + 2);
    uint16_t channels = le16(b + 4);
    header.storedPatterns = read16(in);
    uint8_t h[264];
    readBytes(in, h, 264);
    uint16_t instruments = le16(h);
    song->flags = le16(h + 2);
    song->defaultSpeed = int16_t(le16(h + 4));
    song->defaultBpm = int16_t(le16(h + 6));
    std::memcpy(song->orderTable, h + 8, 256);

    if (channels > kMaxChannels) return failWithNumber(in, "too many channels (", channels, ")");
    song->numChannels = int16_t(channels);
    // Order positions beyond the table do not exist.
    song->songLength = int16_t(songLength > kMaxOrders ? kMaxOrders : songLength);
    // Playback goes on at the restart position; one past the song starts over.
    song->restartPosition = int16_t(restart < song->songLength ? restart : 0);
    // More than 128 cannot be named by a cell; the file after them is not needed.
    song->numInstruments = int16_t(instruments > kMaxInstruments ? kMaxInstruments : instruments);
    // A tempo of 0 (or a negative one) would make ticks endless.
    if (song->defaultBpm < 1) song->defaultBpm = kFallbackBpm;
    seekTo(in, 60 + int64_t(header.headerSize));
    return true;
}

// --- Patterns --------------------------------------------------------------

void decodeCell(Reader& in, PatternCell& cell) {
    uint8_t b = read8(in);
    if (b & 0x80) {
        cell.note = (b & 1) ? read8(in) : 0;
        cell.instrument = (b & 2) ? read8(in) : 0;
        cell.volumeColumn = (b & 4) ? read8(in) : 0;
        cell.effect = (b & 8) ? read8(in) : 0;
        cell.effectParam = (b & 16) ? read8(in) : 0;
    } else {
        uint8_t rest[4];
        readBytes(in, rest, 4);
        cell = PatternCell{b, rest[0], rest[1], rest[2], rest[3]};
    }
    if (cell.note == 97) cell.note = 255;
    if (cell.instrument > 128) cell.instrument = 0;
}

// Decodes rows x channels cells; cells past the first `keptRows` rows, or all
// of them when `cells` is null, are read past so the stream stays in step.
// Stops at the end of the file: the missing bytes would only give empty cells.
void decodeCells(Reader& in, PatternCell* cells, int32_t rows, int32_t keptRows, int32_t channels) {
    PatternCell scratch{};
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < channels; ++c) {
            if (atEnd(in)) return;
            bool kept = cells && r < keptRows;
            PatternCell& cell = kept ? cells[int64_t(r) * channels + c] : scratch;
            decodeCell(in, cell);
        }
    }
}

struct PatternHeader {
    int32_t rows;
    bool hasData;     // packed data size above 0
    int64_t dataEnd;  // where the packed data size says the cells end
};

// Leaves the stream at the cells: the header's start plus its length field,
// which is 9 (8 in 1.02 files) in every file FastTracker 2 writes. A field
// smaller than the header cannot be right; the cells then follow the bytes read.
PatternHeader readPatternHeader(Reader& in, uint16_t version) {
    const int64_t start = in.position;
    const bool shortHeader = version == kVersion102;
    uint8_t h[9];
    readBytes(in, h, shortHeader ? 8 : 9);
    const uint32_t length = le32(h);
    PatternHeader header{};
    header.rows = shortHeader ? h[5] + 1 : le16(h + 5);
    const uint16_t packedSize = shortHeader ? le16(h + 6) : le16(h + 7);
    header.hasData = packedSize != 0;
    if (length > in.position - start) seekTo(in, start + length);
    header.dataEnd = in.position + packedSize;
    return header;
}

// True when an order position within the song plays pattern `number`.
bool isPlayed(const Song* song, int32_t number) {
    // With a song length of 0 the first order entry still plays.
    int32_t positions = song->songLength > 0 ? song->songLength : 1;
    for (int32_t i = 0; i < positions; ++i)
        if (song->orderTable[i] == number) return true;
    return false;
}

// A pattern the file does not hold: 64 empty rows. Cell storage only when the
// song can play it, so order entries alone never make the loader allocate
// megabytes.
bool makeEmptyPattern(Song* song, int32_t number) {
    Pattern& pattern = song->patterns[number];
    pattern.rowCount = kEmptyPatternRows;
    if (!isPlayed(song, number)) return true;
    pattern.cells = zeroAlloc<PatternCell>(size_t(kEmptyPatternRows) * song->numChannels);
    return pattern.cells != nullptr;
}

bool readPatterns(Song* song, Reader& in, const Header& header) {
    int32_t numPatterns = 0;
    for (int32_t i = 0; i < song->songLength; ++i)
        if (song->orderTable[i] >= numPatterns) numPatterns = song->orderTable[i] + 1;
    song->numPatterns = numPatterns;

    int32_t stored = header.storedPatterns;
    int32_t kept = stored > kMaxPatterns ? kMaxPatterns : stored;
    int32_t allocated = kept > numPatterns ? kept : numPatterns;
    // With a song length of 0 the first order entry is still where playback starts.
    if (song->songLength == 0 && song->orderTable[0] >= allocated)
        allocated = song->orderTable[0] + 1;
    song->numPatternsAllocated = allocated;
    song->patterns = zeroAlloc<Pattern>(size_t(allocated));
    if (!song->patterns) return fail(in, "out of memory");

    const int32_t channels = song->numChannels;
    for (int32_t i = 0; i < stored; ++i) {
        if (atEnd(in)) {
            // The file ends before this pattern: it and the rest are not stored.
            in.headersCut = true;
            for (int32_t j = i; j < kept; ++j)
                if (!makeEmptyPattern(song, j)) return fail(in, "out of memory");
            break;
        }
        const PatternHeader h = readPatternHeader(in, header.version);
        // Cells that run into the end of the file end where their size says.
        const auto endCells = [&] {
            if (atEnd(in) && h.dataEnd > in.position) moveTo(in, h.dataEnd);
        };
        if (i >= kMaxPatterns) {  // no order entry can name it
            if (h.hasData) decodeCells(in, nullptr, h.rows, 0, channels);
            endCells();
            continue;
        }
        Pattern& pattern = song->patterns[i];
        // Beyond 256 rows the format has no meaning; 0 rows play as an empty pattern.
        int32_t keptRows = h.rows > kMaxRows ? kMaxRows : h.rows == 0 ? kEmptyPatternRows : h.rows;
        pattern.cells = zeroAlloc<PatternCell>(size_t(keptRows) * channels);
        if (!pattern.cells) return fail(in, "out of memory");
        pattern.rowCount = keptRows;
        if (h.hasData) decodeCells(in, pattern.cells, h.rows, keptRows, channels);
        endCells();
    }
    for (int32_t i = kept; i < allocated; ++i)
        if (!makeEmptyPattern(song, i)) return fail(in, "out of memory");
    return true;
}

// --- Instruments -----------------------------------------------------------

// Point counts beyond the 12 stored points, and feature points at or beyond
// the count, would make the envelope read points that do not exist.
void limitEnvelope(uint8_t& count, uint8_t& flags, uint8_t sustain, uint8_t loopStart,
                   uint8_t loopEnd) {
    if (count > kMaxEnvelopePoints) count = kMaxEnvelopePoints;
    if (count < 2) {
        flags = 0;
        return;
    }
    if (sustain >= count) flags &= uint8_t(~ENVELOPE_SUSTAIN);
    if (loopStart >= count || loopEnd >= count) flags &= uint8_t(~ENVELOPE_LOOP);
}

void readEnvelope(const uint8_t* p, EnvelopePoint* points) {
    for (int i = 0; i < kMaxEnvelopePoints; ++i)
        points[i] = EnvelopePoint{le16(p + i * 4), le16(p + i * 4 + 2)};
}

// Offsets 29..240 of an instrument header with samples.
void readInstrumentBody(Instrument& ins, Reader& in) {
    read32(in);  // sample header size: always taken as 40
    readBytes(in, ins.noteSampleMap, 96);
    uint8_t points[96];
    readBytes(in, points, 96);
    readEnvelope(points, ins.volumeEnvelope);
    readEnvelope(points + 48, ins.panEnvelope);
    uint8_t b[16];
    readBytes(in, b, 16);
    ins.volumePointCount = b[0];
    ins.panPointCount = b[1];
    ins.volumeSustainPoint = b[2];
    ins.volumeLoopStart = b[3];
    ins.volumeLoopEnd = b[4];
    ins.panSustainPoint = b[5];
    ins.panLoopStart = b[6];
    ins.panLoopEnd = b[7];
    ins.volumeEnvelopeFlags = b[8];
    ins.panEnvelopeFlags = b[9];
    ins.autoVibratoType = b[10];
    ins.autoVibratoSweep = b[11];
    ins.autoVibratoDepth = b[12];
    ins.autoVibratoRate = b[13];
    ins.fadeout = uint16_t(le16(b + 14) * 2);  // 16-bit wrap, as stored values double
    limitEnvelope(ins.volumePointCount, ins.volumeEnvelopeFlags, ins.volumeSustainPoint,
                  ins.volumeLoopStart, ins.volumeLoopEnd);
    limitEnvelope(ins.panPointCount, ins.panEnvelopeFlags, ins.panSustainPoint,
                  ins.panLoopStart, ins.panLoopEnd);
}

// ModPlug's 4-bit packing of 8-bit samples, marked by this value in the
// reserved byte of the sample header: a table of 16 signed deltas, then one
// nibble per frame (low nibble first) that picks the delta to add.
constexpr uint8_t kPackedSampleMark = 0xad;
constexpr int32_t kPackedTableBytes = 16;

// What the sample headers of an instrument say about its data: the slots
// whose data is packed, one bit per slot, and the bytes of the samples the
// instrument does not keep, which are read past.
struct SampleLayout {
    uint32_t packed[kMaxSamplesPerInstrument / 32];
    int64_t droppedBytes;
};

bool isPacked(const SampleLayout& layout, int32_t slot) { return layout.packed[slot / 32] >> (slot % 32) & 1; }

// Returns whether the data is packed.
bool readSampleHeader(Sample& s, Reader& in) {
    uint8_t b[14];
    readBytes(in, b, 14);
    s.length = le32(b);
    s.loopStart = le32(b + 4);
    s.loopLength = le32(b + 8);
    s.volume = b[12];
    s.finetune = int8_t(b[13]);
    s.loopMode = LOOP_NONE;
    s.bits = 8;
    uint8_t type = read8(in);
    if (type & 1) s.loopMode = LOOP_FORWARD;
    if (type & 2) s.loopMode = LOOP_PINGPONG;
    if (type & 16) s.bits = 16;
    if (s.loopMode == LOOP_NONE) {
        s.loopStart = 0;
        s.loopLength = s.length;
    }
    if (s.bits == 16) {
        s.length /= 2;
        s.loopStart /= 2;
        s.loopLength /= 2;
    }
    if (s.loopLength == 0) {
        s.loopStart = 0;
        s.loopLength = s.length;
        s.loopMode = LOOP_NONE;
    }
    s.panning = read8(in);
    s.relativeNote = int8_t(read8(in));
    const uint8_t reserved = read8(in);
    readName(in, s.name);
    return reserved == kPackedSampleMark && s.bits == 8;
}

// The loop always ends inside the sample, so the guard frame at its end lies
// within the spare frames. A loop left empty makes a sample without loop.
void fitLoop(Sample& s) {
    if (s.loopMode != LOOP_NONE && s.loopStart < s.length) {
        if (s.loopLength > s.length - s.loopStart) s.loopLength = s.length - s.loopStart;
        if (s.loopLength > 0) return;
    }
    s.loopStart = 0;
    s.loopLength = s.length;
    s.loopMode = LOOP_NONE;
}

// Bytes a sample of `frames` frames occupies in the file.
int64_t storedBytes(const Sample& s, uint32_t frames, bool packed) {
    if (packed) return frames ? kPackedTableBytes + (int64_t(frames) + 1) / 2 : 0;
    return int64_t(frames) * (s.bits / 8);
}

// Frames of the sample that the rest of the file holds.
uint32_t framesThere(const Sample& s, const Reader& in, bool packed) {
    const int64_t left = remaining(in);
    const int64_t frames = packed ? 2 * (left > kPackedTableBytes ? left - kPackedTableBytes : 0)
                                  : left / (s.bits / 8);
    return frames < int64_t(s.length) ? uint32_t(frames) : s.length;
}

// Reads the packed data of `length` frames and writes them, as plain 8-bit
// values, to the start of `buffer` ((length + kSpareFrames) x 2 bytes).
void readPacked(Reader& in, uint8_t* buffer, uint32_t length) {
    int8_t table[kPackedTableBytes];
    readBytes(in, table, kPackedTableBytes);
    // The nibbles go behind the frames they become: frame i never overtakes
    // the byte (length + i / 2) it comes from.
    uint8_t* nibbles = buffer + length;
    readBytes(in, nibbles, int32_t((length + 1) / 2));
    uint8_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t pair = nibbles[i / 2];
        value = uint8_t(value + uint8_t(table[i & 1 ? pair >> 4 : pair & 15]));
        buffer[i] = value;
    }
}

#ifndef XM_PROGRAM_MODE
// The largest magnitude of the frames, for level meters.
uint16_t peakOf(const int16_t* frames, uint32_t length) {
    int32_t peak = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const int32_t magnitude = frames[i] < 0 ? -int32_t(frames[i]) : frames[i];
        if (magnitude > peak) peak = magnitude;
    }
    return uint16_t(peak);
}
#endif

// The `length` frames of a sample whose data is there, made 16-bit and
// plain (not delta-coded), with the guard frame at the loop end.
bool loadFrames(Song* song, Sample& s, Reader& in, bool packed, int32_t instrumentIndex,
                int32_t sampleIndex) {
    const int32_t byteCount = int32_t(storedBytes(s, s.length, packed));
    size_t bufferBytes = (size_t(s.length) + kSpareFrames) * 2;
    auto* buffer = zeroAlloc<uint8_t>(bufferBytes);
    if (!buffer) return fail(in, "out of memory");
    if (song->sampleLoadCallback) {
        song->sampleLoadCallback(buffer, int32_t(s.length * (s.bits / 8)), s.bits, instrumentIndex,
                                 sampleIndex);
        skip(in, byteCount);
    } else if (packed) {
        readPacked(in, buffer, s.length);
    } else {
        readBytes(in, buffer, byteCount);
    }

    int16_t* frames;
    if (s.bits == 8) {
        frames = zeroAlloc<int16_t>(size_t(s.length) + kSpareFrames);
        if (!frames) {
            std::free(buffer);
            return fail(in, "out of memory");
        }
        for (uint32_t i = 0; i < s.length; ++i) frames[i] = int16_t(uint16_t(buffer[i] << 8));
        std::free(buffer);
        s.bits = 16;
    } else {
        frames = reinterpret_cast<int16_t*>(buffer);
        if (!song->sampleLoadCallback)  // the file is little-endian whatever the host is
            for (uint32_t i = 0; i < s.length; ++i) frames[i] = int16_t(le16(buffer + 2 * i));
    }
    s.data = frames;

    if (!song->sampleLoadCallback && !packed) {
        uint16_t sum = 0;
        for (uint32_t i = 0; i < s.length; ++i) {
            sum = uint16_t(sum + uint16_t(frames[i]));
            frames[i] = int16_t(sum);
        }
    }
#ifndef XM_PROGRAM_MODE
    s.peak = peakOf(frames, s.length);  // for level meters, which the programs have none of
#endif
    uint32_t loopEnd = s.loopStart + s.loopLength;  // at most length, see fitLoop
    if (s.loopMode == LOOP_PINGPONG) frames[loopEnd] = frames[loopEnd - 1];
    if (s.loopMode == LOOP_FORWARD) frames[loopEnd] = frames[s.loopStart];
    return true;
}

bool loadSampleData(Song* song, Sample& s, Reader& in, bool packed, int32_t instrumentIndex,
                    int32_t sampleIndex) {
    // A sample longer than the rest of the file is cut to the frames there
    // are; the next part starts where the whole sample would have ended.
    const int64_t end = in.position + storedBytes(s, s.length, packed);
    s.length = framesThere(s, in, packed);
    fitLoop(s);
    const bool ok = s.length == 0 || loadFrames(song, s, in, packed, instrumentIndex, sampleIndex);
    if (in.position < end) moveTo(in, end);
    return ok;
}

// Of the `count` samples an instrument stores, the ones it keeps: the first
// 16, as FastTracker 2 does, and beyond them every one the keymap names
// (other trackers write more than 16). The rest no note can play.
int32_t samplesKept(const Instrument& ins, uint16_t count) {
    int32_t kept = kFt2SamplesPerInstrument;
    for (uint8_t slot : ins.noteSampleMap)
        if (slot >= kept) kept = slot + 1;
    return kept < count ? kept : count;
}

// The instrument header and its sample headers; the stream is left where the
// first sample's data would follow in a 1.04 file.
bool readInstrumentHeaders(Song* song, Reader& in, int32_t index, SampleLayout& layout) {
    Instrument& ins = song->instruments[index];
    const int64_t start = in.position;
    uint32_t headerSize = read32(in);
    readName(in, ins.name);
    skip(in, 1);  // type
    uint16_t count = read16(in);
    if (count == 0) {
        seekTo(in, start + headerSize);
        return true;
    }
    readInstrumentBody(ins, in);
    seekTo(in, start + headerSize);

    const int32_t kept = samplesKept(ins, count);
    const Sample** slots = zeroAlloc<const Sample*>(size_t(kept));
    if (!slots) return fail(in, "out of memory");
    ins.samples = slots;
    // numSamples counts only samples that exist, so a failure here leaves
    // the instrument releasable.
    for (int32_t i = 0; i < kept; ++i) {
        Sample* sample = zeroAlloc<Sample>(1);
        if (!sample) return fail(in, "out of memory");
        slots[i] = sample;
        sample->number = ++song->numSamples;
        ins.numSamples = i + 1;
        if (readSampleHeader(*sample, in)) layout.packed[i / 32] |= 1u << (i % 32);
    }
    // The headers of the samples left out still say how much data to read past.
    for (int32_t i = kept; i < count; ++i) {
        Sample dropped{};
        const bool packed = readSampleHeader(dropped, in);
        layout.droppedBytes += storedBytes(dropped, dropped.length, packed);
    }
    return true;
}

bool readInstrumentSamples(Song* song, Reader& in, int32_t index, const SampleLayout& layout) {
    Instrument& ins = song->instruments[index];
    for (int32_t i = 0; i < ins.numSamples; ++i)
        // The loader's own samples, still being filled.
        if (!loadSampleData(song, *const_cast<Sample*>(ins.samples[i]), in, isPacked(layout, i), index, i))
            return false;
    // Data past the end of the file is missing data, as for a kept sample.
    moveTo(in, in.position + layout.droppedBytes);
    return true;
}

// In 1.04 files each instrument's sample data follows its headers; in older
// ones it all comes after the patterns, and `layouts` keeps what the headers said.
bool readInstruments(Song* song, Reader& in, bool withData, SampleLayout* layouts) {
    song->instruments = zeroAlloc<Instrument>(size_t(song->numInstruments));
    if (!song->instruments) return fail(in, "out of memory");
    for (int32_t i = 0; i < song->numInstruments; ++i) {
        if (!readInstrumentHeaders(song, in, i, layouts[i])) return false;
        if (withData && !readInstrumentSamples(song, in, i, layouts[i])) return false;
    }
    return true;
}

bool anySampleFrames(const Song* song) {
    for (int32_t i = 0; i < song->numInstruments; ++i)
        for (int32_t s = 0; s < song->instruments[i].numSamples; ++s)
            if (song->instruments[i].samples[s]->length > 0) return true;
    return false;
}


bool parseParts(Song* song, Reader& in, const Header& header) {
    static_assert(sizeof(SampleLayout) * kMaxInstruments <= 8192, "kept on the stack");
    SampleLayout layouts[kMaxInstruments] = {};
    if (!samplesLast(header))
        return readPatterns(song, in, header) && readInstruments(song, in, true, layouts);
    if (!readInstruments(song, in, false, layouts) || !readPatterns(song, in, header)) return false;
    for (int32_t i = 0; i < song->numInstruments; ++i)
        if (!readInstrumentSamples(song, in, i, layouts[i])) return false;
    return true;
}

}  // namespace

bool parseSong(Song* song, const uint8_t* data, int64_t size, char* error, size_t errorSize) {
    if (error != nullptr && errorSize > 0) error[0] = '\0';
    Reader in{data, data != nullptr && size > 0 ? size : 0, 0, 0, false, {error, errorSize}};
    if (!song) return fail(in, "no song");

    static const char kSignature[17] = {'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ',
                                        'M', 'o', 'd', 'u', 'l', 'e', ':', ' '};
    if (in.size < 17 || std::memcmp(in.data, kSignature, 17) != 0) return fail(in, "not an XM module");
    in.position = in.furthest = 17;
    readBytes(in, song->name, 20);
    seekTo(in, 38);
    readBytes(in, song->trackerName, 20);
    song->defaultGlobalVolume = 64;

    Header header{};
    const bool ok = readHeader(song, in, header) && parseParts(song, in, header);
    if (!ok) return false;
    LoadReport& report = song->report;
    report.formatVersion = header.version;
    report.missingBytes = uint64_t(in.furthest > in.size ? in.furthest - in.size : 0);
    report.missingAtLeast = in.headersCut;
    report.hasSampleData = anySampleFrames(song);
    return true;
}

}  // namespace xm::engine
