// The XM parser: what each part of the file becomes in the Song, and what
// malformed, truncated or absurd files load as. Fixtures come from the builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "player/module/parser.h"
#include "player/module/song.h"
#include "tests/builder/parse_song.h"
#include "tests/builder/xm_builder.h"
#include "tests/playback_fixture.h"

namespace {

using xmb::Module;
using xmb::parseBytes;

// What a loaded Song must satisfy whatever the file said: every index the
// sequencer and mixer follow lands in storage that exists.
void expectSoundSong(const engine::Song& song) {
    // Every loaded song carries a default global volume of 64. A failed load leaves it at 0, which
    // is how ParserSignature tells a rejected file from one that loaded.
    EXPECT_EQ(song.defaultGlobalVolume, 64);
    EXPECT_LE(song.numChannels, 32);
    EXPECT_GE(song.numChannels, 0);
    EXPECT_GE(song.songLength, 0);
    EXPECT_LE(song.songLength, 256);
    EXPECT_GE(song.defaultBpm, 1);
    // The restart position may be 0 even when the song length is 0; any other value must index an
    // order entry that will play.
    EXPECT_TRUE(song.restartPosition == 0 || song.restartPosition < song.songLength);
    // With a song length of 0, order entry 0 is still checked. The parser allocates a pattern for
    // that first entry, as the song-length-0 case in ParserPatterns shows.
    int positions = song.songLength > 0 ? song.songLength : 1;
    for (int o = 0; o < positions; ++o) {
        // An ASSERT rather than an EXPECT, so that an order entry past the allocated patterns
        // stops here before song.patterns is indexed out of range on the next line.
        ASSERT_LT(song.orderTable[o], song.numPatternsAllocated) << "order " << o;
        const engine::Pattern& p = song.patterns[song.orderTable[o]];
        EXPECT_NE(p.cells, nullptr) << "order " << o;
    }
    for (int i = 0; i < song.numPatternsAllocated; ++i) {
        const engine::Pattern& p = song.patterns[i];
        EXPECT_GE(p.rowCount, 1);
        EXPECT_LE(p.rowCount, 256);
        if (!p.cells) continue;
        // Cells are stored row by row with numChannels cells per row, so a pattern owns rowCount *
        // numChannels cells.
        for (int c = 0; c < p.rowCount * song.numChannels; ++c) {
            // Note 97 is turned into 255 (key off) on load, so a raw 97 left in any cell means a
            // conversion was skipped.
            EXPECT_NE(p.cells[c].note, 97);
            // Instrument numbers above 128 are replaced by 0 on load, so a stored 129 or 255 can
            // never reach the mixer as an index.
            EXPECT_LE(p.cells[c].instrument, 128);
        }
    }
    EXPECT_LE(song.numInstruments, 128);
    for (int i = 0; i < song.numInstruments; ++i) {
        const engine::Instrument& ins = song.instruments[i];
        EXPECT_LE(ins.volumePointCount, 12);
        EXPECT_LE(ins.panPointCount, 12);
        EXPECT_GE(ins.numSamples, 0);
        EXPECT_LE(ins.numSamples, engine::kMaxSamplesPerInstrument);
        // The samples array exists exactly when there are samples. An instrument with numSamples 0
        // must have a null pointer, never an empty allocation.
        EXPECT_EQ(ins.samples == nullptr, ins.numSamples == 0);
        // Asking for the slot just past the last kept sample must return the shared emptySample
        // and not read past the array.
        EXPECT_EQ(engine::sampleAt(&ins, uint32_t(ins.numSamples)), &engine::emptySample);
        for (int s = 0; s < ins.numSamples; ++s) {
            const engine::Sample* smp = ins.samples[s];
            ASSERT_NE(smp, nullptr);
            ASSERT_NE(smp, &engine::emptySample);
            // A sample has a data buffer exactly when it has frames.
            EXPECT_EQ(smp->data == nullptr, smp->length == 0);
            // Added in 64 bits so that a loop start near 2^32 cannot wrap the sum and slip under
            // the length.
            EXPECT_LE(uint64_t(smp->loopStart) + smp->loopLength, smp->length);
            if (smp->length == 0) continue;
            // A sample with frames always has a loop length above zero. Without a loop it is the
            // whole length (checked below), so the mixer never gets a zero-length span to wrap
            // over.
            EXPECT_GT(smp->loopLength, 0u);
            // Whatever the stored width, loaded data is widened to 16-bit frames.
            EXPECT_EQ(smp->bits, 16);
            EXPECT_TRUE(smp->loopMode == engine::LOOP_NONE || smp->loopMode == engine::LOOP_FORWARD ||
                        smp->loopMode == engine::LOOP_PINGPONG);
            // "No loop" is stored as a loop covering the whole sample from frame 0. For example, a
            // 30-frame sample without a loop loads as loopStart 0 and loopLength 30.
            if (smp->loopMode == engine::LOOP_NONE) {
                EXPECT_EQ(smp->loopStart, 0u);
                EXPECT_EQ(smp->loopLength, smp->length);
            }
        }
    }
}

// Bytes the Song owns, to show what a file can make the loader allocate.
size_t ownedBytes(const engine::Song& song) {
    // Counts the structs for every allocated pattern and instrument, then adds cell arrays and
    // per-sample buffers. Patterns without cells add nothing beyond their struct.
    size_t total = size_t(song.numPatternsAllocated) * sizeof(engine::Pattern) +
                   size_t(song.numInstruments) * sizeof(engine::Instrument);
    for (int i = 0; i < song.numPatternsAllocated; ++i)
        if (song.patterns[i].cells)
            total += size_t(song.patterns[i].rowCount) * song.numChannels * sizeof(engine::PatternCell);
    for (int i = 0; i < song.numInstruments; ++i)
        for (int s = 0; s < song.instruments[i].numSamples; ++s)
            total += sizeof(engine::Sample) + song.instruments[i].samples[s]->length * 2 + 16;
    return total;
}

// No bounds or null checks. Callers must know the pattern has cells and that row and channel are
// inside it.
const engine::PatternCell& cellAt(const engine::Song& song, int pattern, int row, int channel) {
    return song.patterns[pattern].cells[row * song.numChannels + channel];
}

bool sameCell(const engine::PatternCell& a, const engine::PatternCell& b) {
    // Compares the raw bytes of the two cells, so every field must match. The expected cells in
    // these tests are brace lists giving note first and instrument second.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// count may exceed length: the spare-frame checks read past the last frame into the zeroed tail.
std::vector<int16_t> frames(const engine::Sample& s, size_t count) {
    return std::vector<int16_t>(s.data, s.data + count);
}

// --- Signature ---------------------------------------------------------------

TEST(ParserSignature, OnlyTheExactSeventeenBytesAreAccepted) {
    // smallModule's build is the one well-formed file that each bad signature below is made from.
    std::vector<uint8_t> good = xmb::build(xmb::smallModule());
    std::vector<uint8_t> lowerE = good;
    // Only the case of the first byte differs from a good file.
    lowerE[0] = 'e';
    std::vector<uint8_t> lowerM = good;
    lowerM[9] = 'm';
    std::vector<uint8_t> noSpace = good;
    // Byte 16 is the last of the 17 signature bytes. Zeroing it alone must make the file fail.
    noSpace[16] = 0;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"one byte", {'E'}},
        {"16 bytes of signature", xmb::truncated(good, 16)},
        {"case of the first letter", lowerE},
        {"case of a middle letter", lowerM},
        {"last space missing", noSpace},
        {"another format", std::vector<uint8_t>(400, 'M')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case fails with the same reason, whether the file is empty, one byte, 16 bytes, or
        // 400 bytes of something else.
        xmb::Parsed r = parseBytes(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "not an XM module");
        // Rejected before anything is allocated or set.
        EXPECT_EQ(r.song->patterns, nullptr);
        EXPECT_EQ(r.song->instruments, nullptr);
        EXPECT_EQ(r.song->defaultGlobalVolume, 0);
    }
    // A file of exactly the 17 signature bytes loads. Every header field past the end reads as
    // zero.
    xmb::Parsed r = parseBytes(xmb::truncated(good, 17));
    EXPECT_TRUE(r.ok) << "17 bytes of signature and nothing else load as zeros";
    EXPECT_EQ(r.error, "");
}

// The reason goes to the caller's buffer alone: cut to its size, cleared by a
// load that succeeds, and never written when there is no buffer.
TEST(ParserErrors, TheReasonIsWrittenToTheCallersBufferCutToFit) {
    // channelsField 33 gives a reason with a number in it, so the cuts below can land inside the
    // number.
    Module many = xmb::smallModule();
    many.channelsField = 33;
    const std::vector<uint8_t> manyChannels = xmb::build(many);
    const std::vector<uint8_t> good = xmb::build(xmb::smallModule());
    const std::vector<uint8_t> notXm = {'n', 'o'};
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        size_t size;           // of the buffer handed in
        bool ok;
        std::string expected;  // what the buffer holds after
    };
    // "too many channels (33)" is 22 characters. A buffer of 23 holds it with its terminator, 22
    // drops the ")", and 20 keeps the first 19 characters, "too many channels (".
    const Case cases[] = {
        {"whole reason", &manyChannels, 64, false, "too many channels (33)"},
        {"exactly enough room", &manyChannels, 23, false, "too many channels (33)"},
        {"one byte short: cut, still terminated", &manyChannels, 22, false, "too many channels (33"},
        {"cut inside the number", &manyChannels, 20, false, "too many channels ("},
        {"room for the terminator only", &notXm, 1, false, ""},
        {"signature", &notXm, 8, false, "not an "},
        {"a load that succeeds clears it", &good, 64, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 8 '#' bytes past the declared size are checked after the load to catch any write
        // beyond the size.
        std::vector<char> buffer(c.size + 8, '#');  // the bytes past the size must stay
        // Each load gets its own zeroed Song, released with engine::freeSong once the result is
        // taken.
        engine::Song* song = static_cast<engine::Song*>(std::calloc(1, sizeof(engine::Song)));
        // The buffer size is passed as c.size, not buffer.size(), so the parser sees only the
        // declared room.
        const bool ok = engine::parseSong(song, c.bytes->data(), int64_t(c.bytes->size()), buffer.data(), c.size);
        engine::freeSong(song);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(std::string(buffer.data()), c.expected);
        // Every byte from c.size on must still be '#', including the terminator position the
        // parser must not go past.
        for (size_t i = c.size; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "byte " << i;
    }
    // No buffer, or one of size 0: nothing is written, the result is the same.
    for (const std::vector<uint8_t>* bytes : {&manyChannels, &notXm, &good}) {
        char untouched[4] = "abc";
        engine::Song* song = static_cast<engine::Song*>(std::calloc(1, sizeof(engine::Song)));
        // With a null buffer the size is ignored. Only the good file may load, and there is
        // nowhere for a reason to go.
        EXPECT_EQ(engine::parseSong(song, bytes->data(), int64_t(bytes->size()), nullptr, 64), bytes == &good);
        engine::freeSong(song);
        song = static_cast<engine::Song*>(std::calloc(1, sizeof(engine::Song)));
        // A size of 0 with a real buffer must leave even its first byte alone, so "abc" survives.
        EXPECT_EQ(engine::parseSong(song, bytes->data(), int64_t(bytes->size()), untouched, 0), bytes == &good);
        engine::freeSong(song);
        EXPECT_STREQ(untouched, "abc");
    }
}

// Null data, a negative size and a size of 0 fail before any parsing: the same reason as a bad
// signature, with no patterns allocated.
TEST(ParserErrors, NoBytesOrANegativeSizeIsNotAModule) {
    const std::vector<uint8_t> good = xmb::build(xmb::smallModule());
    struct Case {
        const char* name;
        const uint8_t* data;
        int64_t size;
    };
    const Case cases[] = {
        {"null data", nullptr, 400},
        {"negative size", good.data(), -1},
        {"size 0", good.data(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char error[64] = "";
        engine::Song* song = static_cast<engine::Song*>(std::calloc(1, sizeof(engine::Song)));
        // The size is int64_t, so -1 reaches the parser as a negative value rather than a huge
        // unsigned one.
        EXPECT_FALSE(engine::parseSong(song, c.data, c.size, error, sizeof error));
        EXPECT_STREQ(error, "not an XM module");
        EXPECT_EQ(song->patterns, nullptr);
        engine::freeSong(song);
    }
}

// --- Header ------------------------------------------------------------------

TEST(ParserHeader, FieldsLandInTheSong) {
    Module m;
    m.channels = 5;
    m.orders = {0, 1, 0};
    m.restart = 1;
    m.linear = false;
    m.speed = 3;
    m.bpm = 140;
    // Two stored patterns of 2 and 3 rows. The order table {0, 1, 0} names both, so numPatterns
    // and numPatternsAllocated are each 2.
    xmb::addPattern(m, 2);
    xmb::addPattern(m, 3);
    xmb::Parsed r = parseBytes(xmb::build(m));
    ASSERT_TRUE(r.ok) << r.error;
    const engine::Song& s = *r.song;
    EXPECT_EQ(s.songLength, 3);
    EXPECT_EQ(s.restartPosition, 1);
    EXPECT_EQ(s.numChannels, 5);
    // With linear frequencies off, flags is exactly 0; with them on (below), exactly
    // SONG_LINEAR_FREQUENCIES.
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.defaultSpeed, 3);
    EXPECT_EQ(s.defaultBpm, 140);
    EXPECT_EQ(s.defaultGlobalVolume, 64);
    EXPECT_EQ(s.orderTable[1], 1);
    EXPECT_EQ(s.numPatterns, 2);
    EXPECT_EQ(s.numPatternsAllocated, 2);
    EXPECT_EQ(s.patterns[1].rowCount, 3);
    expectSoundSong(s);

    m.linear = true;
    r = parseBytes(xmb::build(m));
    EXPECT_EQ(r.song->flags, engine::SONG_LINEAR_FREQUENCIES);
}

TEST(ParserHeader, PatternsStartAtSixtyPlusHeaderSize) {
    struct Case {
        const char* name;
        uint32_t headerSize;
    };
    // Pattern data starts at offset 60 plus the header size, whatever the header size says. With
    // 22, it starts right after two order bytes, even though the parser's read of the order table
    // goes on into the pattern data.
    const Case cases[] = {
        {"FT2's 276", 276},
        {"300: 24 bytes skipped after the order table", 300},
        {"short header of 20 + song length: the order read runs into pattern data", 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        m.channels = 2;
        m.orders = {0, 1};
        m.headerSize = c.headerSize;
        xmb::addPattern(m, 2);
        xmb::addPattern(m, 2);
        // A cell in the second row and channel of pattern 0, and one at the start of pattern 1.
        // Both land only if each pattern is read from the right offset.
        xmb::setCell(m, 0, 1, 1, xmb::note(49, 1, 0x40, 0x0c, 0x20));
        xmb::setCell(m, 1, 0, 0, xmb::note(50));
        xmb::addInstrument(m, xmb::sample8({0, 1, 2}));
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.song->numPatterns, 2);
        EXPECT_TRUE(sameCell(cellAt(*r.song, 0, 1, 1), {49, 1, 0x40, 0x0c, 0x20}));
        EXPECT_EQ(cellAt(*r.song, 1, 0, 0).note, 50);
        ASSERT_EQ(r.song->numInstruments, 1);
        // The instrument after the patterns loads its 3 frames, so the stream stayed in step
        // across both patterns.
        EXPECT_EQ(r.song->instruments[0].samples[0]->length, 3u);
        expectSoundSong(*r.song);
    }
}

TEST(ParserHeader, DefaultBpmBelowOneBecomes125) {
    struct Case {
        uint16_t stored;
        int16_t expected;
    };
    // The stored word is read as signed. 0xffff becomes -1 and 0x8000 becomes -32768, both below
    // 1, so like 0 they become 125. Values from 1 up, such as 999, are kept.
    const Case cases[] = {{0, 125}, {0xffff, 125}, {0x8000, 125}, {1, 1}, {32, 32}, {255, 255},
                          {999, 999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Module m = xmb::smallModule();
        m.bpm = c.stored;
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.song->defaultBpm, c.expected);
    }
}

TEST(ParserHeader, ChannelCountsAboveThirtyTwoAreRejected) {
    struct Case {
        uint16_t channels;
        bool loads;
        const char* reason;
    };
    // 0 channels loads. The limit is 32, and 33 or more fails with the count in the reason.
    const Case cases[] = {
        {0, true, ""},
        {1, true, ""},
        {32, true, ""},
        {33, false, "too many channels (33)"},
        {0xffff, false, "too many channels (65535)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        Module m;
        m.channels = c.channels;
        xmb::addPattern(m, 4);
        // A cell in the last row and the last channel, so a 32-channel pattern must be read fully.
        // It is skipped when there are no channels to put it in.
        if (c.channels) xmb::setCell(m, 0, 3, c.channels - 1, xmb::note(12, 1));
        xmb::Parsed r = parseBytes(xmb::build(m));
        EXPECT_EQ(r.ok, c.loads);
        EXPECT_EQ(r.error, c.reason);
        if (!r.ok) continue;
        EXPECT_EQ(r.song->numChannels, c.channels);
        ASSERT_NE(r.song->patterns[0].cells, nullptr);
        if (c.channels) {
            EXPECT_EQ(cellAt(*r.song, 0, 3, c.channels - 1).note, 12);
        }
        expectSoundSong(*r.song);
    }
}

TEST(ParserHeader, SongLengthAndRestartAreKeptInsideTheOrderTable) {
    struct Case {
        const char* name;
        uint16_t songLength;
        uint16_t restart;
        int16_t expectedLength;
        int16_t expectedRestart;
    };
    // The song length is limited to 256. A restart position at or past the resulting length
    // becomes 0.
    const Case cases[] = {
        {"plain", 3, 2, 3, 2},
        {"restart at the song length", 3, 3, 3, 0},
        {"restart far beyond", 3, 0xffff, 3, 0},
        {"length 256", 256, 255, 256, 255},
        {"length 300 limited to 256", 300, 10, 256, 10},
        {"length 0xffff limited to 256", 0xffff, 0, 256, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        m.channels = 1;
        // A full 256-entry order table, so lengths up to 256 never read past the stored entries.
        m.orders.assign(256, 0);
        m.songLengthField = c.songLength;
        m.restart = c.restart;
        xmb::addPattern(m, 1);
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.song->songLength, c.expectedLength);
        EXPECT_EQ(r.song->restartPosition, c.expectedRestart);
        expectSoundSong(*r.song);
    }
}

// --- Patterns ----------------------------------------------------------------

// A module of `stored` one-row patterns whose pattern i holds note i + 1 in
// channel 0, so every loaded pattern shows which file pattern it came from.
Module numberedPatterns(int stored, std::vector<uint8_t> orders) {
    Module m;
    m.channels = 2;
    m.orders = std::move(orders);
    for (int i = 0; i < stored; ++i) {
        xmb::addPattern(m, 1);
        // i % 96 + 1 keeps every note in 1..96, so no pattern holds 97, which would load as key
        // off.
        xmb::setCell(m, i, 0, 0, xmb::note(uint8_t(i % 96 + 1)));
    }
    return m;
}

TEST(ParserPatterns, CountsFollowTheOrderTableAndTheStoredPatterns) {
    struct Case {
        const char* name;
        int stored;
        std::vector<uint8_t> orders;
        std::optional<uint16_t> songLength;
        int numPatterns;
        int allocated;
    };
    // numPatterns is the highest order entry within the song length plus one, or 0 at length 0.
    // Allocation also covers every stored pattern and order entry 0. For example, {5} at length 0
    // with 2 stored gives 0 and 6.
    const Case cases[] = {
        {"order reaches 40, 37 stored", 37, {0, 36, 37, 38, 39, 40}, {}, 41, 41},
        {"50 stored, order reaches 10", 50, {0, 10, 3}, {}, 11, 50},
        {"entries beyond the song length do not count", 3, {0, 1, 200, 201}, 2, 2, 3},
        {"song length 0 counts nothing", 2, {1}, 0, 0, 2},
        {"song length 0: the first entry still gets a pattern", 2, {5}, 0, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m = numberedPatterns(c.stored, c.orders);
        m.songLengthField = c.songLength;
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok);
        const engine::Song& s = *r.song;
        EXPECT_EQ(s.numPatterns, c.numPatterns);
        EXPECT_EQ(s.numPatternsAllocated, c.allocated);
        for (int i = 0; i < s.numPatternsAllocated; ++i) {
            SCOPED_TRACE(i);
            // Stored patterns keep their single row and numbered note. Patterns created for the
            // order table have 64 rows.
            if (i < c.stored) {
                EXPECT_EQ(s.patterns[i].rowCount, 1);
                EXPECT_EQ(cellAt(s, i, 0, 0).note, i + 1);
            } else {
                EXPECT_EQ(s.patterns[i].rowCount, 64);
            }
        }
        expectSoundSong(s);
    }
}

TEST(ParserPatterns, OrderedButUnstoredPatternsAreSixtyFourEmptyRows) {
    // 37 stored patterns (0 to 36). The order names 37 and 40 beyond them; 38 and 39 are named by
    // nothing.
    Module m = numberedPatterns(37, {0, 37, 40});
    xmb::Parsed r = parseBytes(xmb::build(m));
    ASSERT_TRUE(r.ok);
    for (int i : {37, 40}) {
        const engine::Pattern& p = r.song->patterns[i];
        EXPECT_EQ(p.rowCount, 64);
        ASSERT_NE(p.cells, nullptr);
        // An ordered but unstored pattern gets real storage for 64 rows × 2 channels, all zero
        // cells.
        for (int c = 0; c < 64 * 2; ++c) EXPECT_TRUE(sameCell(p.cells[c], {}));
    }
    // 38 and 39 can never play: 64 rows without storage, as the sequencer
    // plays a pattern without cells as empty rows.
    EXPECT_EQ(r.song->patterns[38].rowCount, 64);
    EXPECT_EQ(r.song->patterns[38].cells, nullptr);
    EXPECT_EQ(r.song->patterns[39].cells, nullptr);
}

TEST(ParserPatterns, CellEncodings) {
    struct Case {
        const char* name;
        std::vector<uint8_t> first;  // the first cell's bytes
        engine::PatternCell expected;
    };
    // A first byte with bit 7 set is a mask. Bits 0 to 4 pick note, instrument, volume, effect and
    // parameter, in that order, and each picked field takes one byte. Without bit 7, the byte is
    // the note and four more bytes follow.
    const Case cases[] = {
        {"0x80 alone is an empty cell", {0x80}, {}},
        {"0x00 is a cell without note and four more bytes", {0x00, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        {"plain note", {0x31, 1, 0x20, 0x0f, 0x06}, {0x31, 1, 0x20, 0x0f, 0x06}},
        {"all five masked", {0x9f, 0x31, 2, 0x30, 0x0a, 0x0f}, {0x31, 2, 0x30, 0x0a, 0x0f}},
        {"mask: effect parameter only", {0x90, 0x44}, {0, 0, 0, 0, 0x44}},
        {"mask: instrument and effect", {0x8a, 7, 0x0d}, {0, 7, 0, 0x0d, 0}},
        {"bits 5 and 6 are ignored", {0xe1, 0x30}, {0x30, 0, 0, 0, 0}},
        {"note 97 is key off", {0x81, 97}, {255, 0, 0, 0, 0}},
        {"plain note 97 is key off", {97, 0, 0, 0, 0}, {255, 0, 0, 0, 0}},
        {"note 98 stays", {0x81, 98}, {98, 0, 0, 0, 0}},
        {"note 254 stays", {0x81, 254}, {254, 0, 0, 0, 0}},
        {"instrument 128 stays", {0x82, 128}, {0, 128, 0, 0, 0}},
        {"instrument 129 is none", {0x82, 129}, {0, 0, 0, 0, 0}},
        {"instrument 255 is none", {0x83, 5, 255}, {5, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        m.channels = 1;
        xmb::addPattern(m, 2);
        std::vector<uint8_t> raw = c.first;
        // Row 1 holds note 0x25. If the first cell consumed one byte too many or too few, row 1
        // would decode wrongly.
        raw.insert(raw.end(), {0x81, 0x25});  // second row: shows the first cell's size
        // rawData replaces the builder's own encoding of pattern 0, so the bytes above are exactly
        // what the parser sees.
        m.patterns[0].rawData = raw;
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(sameCell(cellAt(*r.song, 0, 0, 0), c.expected));
        EXPECT_TRUE(sameCell(cellAt(*r.song, 0, 1, 0), {0x25, 0, 0, 0, 0}));
    }
}

TEST(ParserPatterns, PackedAndPlainCellsLoadAlike) {
    Module m;
    m.channels = 3;
    m.orders = {0, 1};
    for (int p = 0; p < 2; ++p) {
        xmb::addPattern(m, 4);
        xmb::setCell(m, p, 0, 0, xmb::note(49, 1, 0x30, 0x0f, 0x06));
        xmb::setCell(m, p, 1, 2, xmb::note(xmb::kKeyOff));
        xmb::setCell(m, p, 2, 1, xmb::effect(0x0a, 0x0f));
        xmb::setCell(m, p, 3, 0, xmb::note(96, 128, 0x10));
    }
    // Pattern 1 holds the same cells written as plain five-byte cells, so the comparison below
    // checks the packed decoder against the plain one.
    m.patterns[1].packed = false;
    xmb::Parsed r = parseBytes(xmb::build(m));
    ASSERT_TRUE(r.ok);
    // 4 rows × 3 channels = 12 cells, each equal byte for byte in both patterns.
    for (int cell = 0; cell < 4 * 3; ++cell)
        EXPECT_TRUE(sameCell(r.song->patterns[0].cells[cell], r.song->patterns[1].cells[cell]))
            << "cell " << cell;
    EXPECT_EQ(cellAt(*r.song, 1, 1, 2).note, 255);
    EXPECT_EQ(cellAt(*r.song, 1, 3, 0).instrument, 128);
}

TEST(ParserPatterns, CellCountAloneEndsDecoding) {
    struct Case {
        const char* name;
        uint16_t rows;
        std::optional<uint16_t> packedSize;
        std::optional<std::vector<uint8_t>> raw;
        int expectedRows;
    };
    // packedSizeField and rawData are std::optional. When rawData is left unset, the builder
    // encodes the cells itself; the packed size field then only misstates the data that is really
    // there.
    const Case cases[] = {
        {"packed size 0: empty cells, only the 9 header bytes read", 4, 0,
         std::vector<uint8_t>{}, 4},
        {"packed size too small is not a bound", 4, 1, {}, 4},
        {"packed size too large is not used to skip", 4, 5000, {}, 4},
        {"0 rows: no cells read, 64 empty rows", 0, 7, std::vector<uint8_t>{}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        m.channels = 2;
        m.orders = {0, 1};
        xmb::addPattern(m, c.rows);
        // The last row's last channel is filled, so a decoder that stopped early would lose it.
        if (c.rows) xmb::setCell(m, 0, c.rows - 1, 1, xmb::note(30, 2));
        m.patterns[0].packedSizeField = c.packedSize;
        m.patterns[0].rawData = c.raw;
        xmb::addPattern(m, 2);
        xmb::setCell(m, 1, 1, 0, xmb::note(61, 3, 0, 1, 2));
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.song->patterns[0].rowCount, c.expectedRows);
        // The cells come from the file only when rawData was left for the builder to write. The
        // explicit empty streams give note 0.
        bool dataRead = !c.raw;
        if (c.rows) {
            EXPECT_EQ(cellAt(*r.song, 0, c.rows - 1, 1).note, dataRead ? 30 : 0);
        }
        // Pattern 1 decodes whole in every case, which shows the stream resumed at the right byte
        // after pattern 0.
        EXPECT_TRUE(sameCell(cellAt(*r.song, 1, 1, 0), {61, 3, 0, 1, 2}));
        expectSoundSong(*r.song);
    }
}

// A pattern stored with 300 rows keeps only 256 rows. Rows 256 to 299 must still be decoded to
// find where pattern 1 starts.
TEST(ParserPatterns, RowsBeyond256AreReadPast) {
    Module m;
    m.channels = 2;
    m.orders = {0, 1};
    xmb::addPattern(m, 300);
    xmb::setCell(m, 0, 255, 1, xmb::note(40));
    xmb::setCell(m, 0, 256, 0, xmb::note(41));
    xmb::setCell(m, 0, 299, 1, xmb::note(42, 1, 0x20, 3, 4));
    xmb::addPattern(m, 1);
    xmb::setCell(m, 1, 0, 1, xmb::note(43));
    xmb::Parsed r = parseBytes(xmb::build(m));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.song->patterns[0].rowCount, 256);
    EXPECT_EQ(cellAt(*r.song, 0, 255, 1).note, 40);
    // Note 43 appears only if the 44 rows past 256 were consumed, not skipped by a size field.
    EXPECT_EQ(cellAt(*r.song, 1, 0, 1).note, 43);  // the stream stayed in step
}

TEST(ParserPatterns, StoredPatternsBeyond255AreReadPast) {
    // 258 stored patterns, but at most 256 are kept. Patterns 256 and 257 must be read past for
    // the instrument after them to load.
    Module m = numberedPatterns(258, {0, 255});
    xmb::setCell(m, 257, 0, 1, xmb::note(1, 1, 1, 1, 1));  // data that must be read past
    xmb::addInstrument(m, xmb::sample8({3, 4, 5}));
    xmb::Parsed r = parseBytes(xmb::build(m));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.song->numPatternsAllocated, 256);
    // Pattern 255 holds note 255 % 96 + 1 = 64, which shows the last kept slot got file pattern
    // 255 itself.
    EXPECT_EQ(cellAt(*r.song, 255, 0, 0).note, 255 % 96 + 1);
    ASSERT_EQ(r.song->numInstruments, 1);
    const engine::Sample& s = *r.song->instruments[0].samples[0];
    // An 8-bit sample loads each value shifted left by 8, so 3, 4, 5 become 768, 1024, 1280.
    EXPECT_EQ(frames(s, 3), (std::vector<int16_t>{3 << 8, 4 << 8, 5 << 8}));
}

TEST(ParserPatterns, CellsStartAtTheHeaderPlusItsLength) {
    struct Case {
        const char* name;
        uint16_t version;
        uint32_t headerLength;
    };
    // A 1.04 pattern header has 9 bytes and a 1.02 header 8. A larger length skips the bytes in
    // between. A smaller one is ignored, and the cells follow the bytes the parser already read.
    const Case cases[] = {
        {"9, as FT2 writes", 0x0104, 9},
        {"272: 263 bytes skipped", 0x0104, 272},
        {"1.02's 8", 0x0102, 8},
        {"1.02 with 20", 0x0102, 20},
        {"5 is too small: the cells follow the 9 bytes read", 0x0104, 5},
        {"0 is too small", 0x0104, 0},
        {"1.02 with 4: the cells follow the 8 bytes read", 0x0102, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        m.version = c.version;
        m.channels = 2;
        m.orders = {0, 1};
        xmb::addPattern(m, 3);
        xmb::setCell(m, 0, 0, 0, xmb::note(30, 1, 0x30, 1, 2));
        xmb::setCell(m, 0, 2, 1, xmb::note(31));
        xmb::addPattern(m, 2);
        xmb::setCell(m, 1, 1, 1, xmb::note(32, 1));
        m.patterns[0].headerLengthField = c.headerLength;  // larger: zero bytes in between
        xmb::addInstrument(m, xmb::sample8({4, 5, 6}));
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(sameCell(cellAt(*r.song, 0, 0, 0), {30, 1, 0x30, 1, 2}));
        EXPECT_EQ(cellAt(*r.song, 0, 2, 1).note, 31);
        EXPECT_TRUE(sameCell(cellAt(*r.song, 1, 1, 1), {32, 1, 0, 0, 0}));
        EXPECT_EQ(frames(*r.song->instruments[0].samples[0], 3),
                  (std::vector<int16_t>{4 << 8, 5 << 8, 6 << 8}));
        // No byte was taken as lying past the end of the file, whatever the header length.
        EXPECT_EQ(r.song->report.missingBytes, 0u);
    }
}

TEST(ParserPatterns, HeaderLengthBeyondTheFileLeavesTheRestEmpty) {
    Module m = numberedPatterns(3, {0, 1, 2});
    xmb::Layout layout;
    std::vector<uint8_t> bytes = xmb::build(m, &layout);
    // Overwrites pattern 1's header length with 0x80000000. Adding that to the offset lands far
    // past the end of the file.
    xmb::patch32(bytes, layout.patterns[1], 0x80000000u);
    xmb::Parsed r = parseBytes(bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(cellAt(*r.song, 0, 0, 0).note, 1);
    // Pattern 1 loads empty, and pattern 2, which lies past where the stream ended, gets the 64
    // empty rows of a pattern never stored.
    EXPECT_EQ(cellAt(*r.song, 1, 0, 0).note, 0);
    EXPECT_EQ(r.song->patterns[2].rowCount, 64);
    // A header length that jumps past the file leaves the number of missing bytes unknown, so only
    // a lower bound is reported.
    EXPECT_TRUE(r.song->report.missingAtLeast);
    expectSoundSong(*r.song);
}

// --- Instruments ----------------------------------------------------------------

// Samples as the keymap names them: slot i holds frames {i % 100 + 1, 2}, so
// each kept slot shows which stored sample it is.
std::vector<xmb::Sample> numberedSamples(int count, bool mixed) {
    std::vector<xmb::Sample> samples;
    for (int i = 0; i < count; ++i) {
        xmb::Sample s = xmb::sample8({int16_t(i % 100 + 1), 2});
        // Mixed widths and ModPlug packing: each stores its data differently,
        // so a sample left out must still be read past by its own size.
        if (mixed && i % 3 == 1) s = xmb::sample16({int16_t((i % 100 + 1) << 8), 2 << 8});
        // ADPCM packing: such a sample stores a 16-byte table and two frames per byte, so its
        // stored size is not its frame count.
        if (mixed && i % 3 == 2) s.adpcm = true;
        samples.push_back(s);
    }
    return samples;
}

// More than 16 samples: FastTracker 2 keeps 16; other trackers write more and
// the peers play them. The loader keeps the first 16 and every further sample
// the keymap names; the rest are read past, headers and data, in every layout.
TEST(ParserInstruments, KeepsEverySampleTheKeymapNames) {
    struct Case {
        const char* what;
        int count;
        int highestSlot;  // the keymap's largest entry
        int kept;
        bool mixed;
    };
    // kept = max(16, highest named slot + 1), limited to the count. For example, 30 samples naming
    // up to 18 keep 19; 20 naming only 0 to 3 keep 16.
    const Case cases[] = {
        {"16, the keymap naming only the first", 16, 0, 16, false},
        {"23, all named (grass_near_the_house.xm)", 23, 22, 23, false},
        {"20, only 0..3 named: 16 kept", 20, 3, 16, true},
        {"30, up to 18 named: 19 kept", 30, 18, 19, true},
        {"300, slot 255 named: 256 kept", 300, 255, 256, false},
    };
    // 1.03 stores all sample data after the patterns, so a dropped sample must be read past in
    // that region too.
    for (uint16_t version : {xmb::kVersion104, xmb::kVersion103}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (version == xmb::kVersion103 ? ", samples last" : ""));
            Module m = xmb::smallModule();
            m.version = version;
            const int big = xmb::addInstrument(m, numberedSamples(c.count, c.mixed));
            // The keymap cycles through slots 0 to highestSlot. Entry 95 is then set to
            // highestSlot so the largest entry is named even when 96 is not a multiple.
            for (int n = 0; n < 96; ++n) m.instruments[big - 1].noteSampleMap[n] = uint8_t(n % (c.highestSlot + 1));
            m.instruments[big - 1].noteSampleMap[95] = uint8_t(c.highestSlot);
            // A 16-bit instrument after the big one, whose three frames load whole only if every
            // dropped sample was read past by its own size.
            xmb::addInstrument(m, xmb::sample16({-3000, 3000, 5}));
            xmb::Parsed r = parseBytes(xmb::build(m));
            ASSERT_TRUE(r.ok) << r.error;
            expectSoundSong(*r.song);
            const engine::Instrument& ins = r.song->instruments[big - 1];
            ASSERT_EQ(ins.numSamples, c.kept);
            for (int i = 0; i < c.kept; ++i) {
                ASSERT_EQ(ins.samples[i]->length, 2u) << i;
                EXPECT_EQ(ins.samples[i]->data[0], (i % 100 + 1) << 8) << i;
                // smallModule's one sample is number 1, so the big instrument's slot i is 2 + i.
                // The next instrument's sample follows the last kept one.
                EXPECT_EQ(ins.samples[i]->number, 2 + i) << i;
            }
            EXPECT_EQ(engine::sampleAt(&ins, uint32_t(c.kept)), &engine::emptySample);
            // The stream stays in step: the next instrument's sample is whole.
            const engine::Instrument& next = r.song->instruments[big];
            ASSERT_EQ(next.numSamples, 1);
            EXPECT_EQ(frames(*next.samples[0], 3), (std::vector<int16_t>{-3000, 3000, 5}));
            EXPECT_EQ(next.samples[0]->number, 2 + c.kept);
            // Dropped samples get no number: the song counts the 1 of smallModule, the kept ones,
            // and the 1 of the next instrument.
            EXPECT_EQ(r.song->numSamples, 2 + c.kept);
            EXPECT_EQ(r.song->report.missingBytes, 0u);
        }
    }
}

// A sample count no file can back (65535 samples, in a file of a few hundred
// bytes): the headers past the end read as zeros, nothing beyond the kept 16
// is allocated, and the data the headers announce counts as missing.
TEST(ParserInstruments, ACountBeyondTheFileIsReadPastSafely) {
    // 17 and 4000 stop inside or beyond the file. 65535 is the largest a 16-bit count can claim.
    for (uint16_t count : {uint16_t(17), uint16_t(4000), uint16_t(65535)}) {
        SCOPED_TRACE(count);
        Module m = xmb::smallModule();
        m.instruments[0].sampleCountField = count;
        // Slot 40 lies past the one stored sample. Its header reads as zeros, but naming it still
        // keeps it.
        m.instruments[0].noteSampleMap[10] = 40;  // names a sample whose header lies past the end
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok) << r.error;
        expectSoundSong(*r.song);
        const engine::Instrument& ins = r.song->instruments[0];
        // Slot 40 is named, so up to 41 samples are kept, never more than the count. 17 keeps 17;
        // 4000 and 65535 keep 41.
        EXPECT_EQ(ins.numSamples, std::min<int>(count, 41));
        EXPECT_TRUE(r.song->report.missingAtLeast);
    }
}

TEST(ParserInstruments, WithoutSamplesExactlyTheHeaderSizeIsConsumed) {
    // 29 bytes are the least an instrument header holds. Larger sizes must be skipped exactly, up
    // to the stated size.
    for (uint32_t headerSize : {29u, 60u, 263u, 300u}) {
        SCOPED_TRACE(headerSize);
        Module m = xmb::smallModule();
        xmb::Instrument empty;
        empty.headerSize = headerSize;
        m.instruments.insert(m.instruments.begin(), empty);
        xmb::Layout layout;
        std::vector<uint8_t> bytes = xmb::build(m, &layout);
        // Junk between offset 29 and S must not be taken for anything.
        for (size_t o = 29; o < headerSize; ++o) bytes[layout.instruments[0] + o] = 0x5a;
        xmb::Parsed r = parseBytes(bytes);
        ASSERT_TRUE(r.ok);
        const engine::Instrument& ins = r.song->instruments[0];
        EXPECT_EQ(ins.numSamples, 0);
        EXPECT_EQ(ins.samples, nullptr);
        // Slots 0, 15 and 255 all give emptySample, including slots no instrument could ever hold.
        for (uint32_t slot : {0u, 15u, 255u}) EXPECT_EQ(engine::sampleAt(&ins, slot), &engine::emptySample);
        for (uint8_t entry : ins.noteSampleMap) EXPECT_EQ(entry, 0);
        EXPECT_EQ(ins.volumeEnvelopeFlags, 0);
        EXPECT_EQ(ins.panEnvelopeFlags, 0);
        EXPECT_EQ(ins.fadeout, 0);
        const engine::Sample& next = *r.song->instruments[1].samples[0];
        EXPECT_EQ(next.length, 16u);
        // The next instrument's first sample loads intact. Its frame 15 is (15 × 8 − 64) × 256 =
        // 14336, which shows no byte of the skipped header went to it.
        EXPECT_EQ(next.data[15], (15 * 8 - 64) * 256);
    }
}

TEST(ParserInstruments, HeaderFieldsAndEnvelopes) {
    Module m = xmb::smallModule();
    xmb::Instrument& ins = m.instruments[0];
    ins.noteSampleMap[0] = 3;
    ins.noteSampleMap[95] = 17;
    ins.volumeEnvelope.points = {{0, 64}, {10, 32}, {20, 0}};
    ins.volumeEnvelope.sustain = 1;
    ins.volumeEnvelope.loopStart = 0;
    ins.volumeEnvelope.loopEnd = 2;
    ins.volumeEnvelope.flags = 7;
    ins.panEnvelope.points = {{0, 32}, {300, 60}};
    ins.panEnvelope.flags = 1;
    ins.vibratoType = 2;
    ins.vibratoSweep = 3;
    ins.vibratoDepth = 4;
    ins.vibratoRate = 5;
    ins.fadeout = 300;
    xmb::Parsed r = parseBytes(xmb::build(m));
    ASSERT_TRUE(r.ok);
    const engine::Instrument& got = r.song->instruments[0];
    EXPECT_EQ(got.noteSampleMap[0], 3);
    EXPECT_EQ(got.noteSampleMap[95], 17);
    EXPECT_EQ(got.volumePointCount, 3);
    // Envelope points load as tick and value pairs in stored order. The second point here is tick
    // 10, value 32.
    EXPECT_EQ(got.volumeEnvelope[1].tick, 10);
    EXPECT_EQ(got.volumeEnvelope[1].value, 32);
    EXPECT_EQ(got.volumeSustainPoint, 1);
    EXPECT_EQ(got.volumeLoopEnd, 2);
    EXPECT_EQ(got.volumeEnvelopeFlags, 7);
    EXPECT_EQ(got.panPointCount, 2);
    EXPECT_EQ(got.panEnvelope[1].tick, 300);
    EXPECT_EQ(got.panEnvelopeFlags, 1);
    EXPECT_EQ(got.autoVibratoType, 2);
    EXPECT_EQ(got.autoVibratoSweep, 3);
    EXPECT_EQ(got.autoVibratoDepth, 4);
    EXPECT_EQ(got.autoVibratoRate, 5);
    // The stored fadeout is doubled on load: 300 becomes 600.
    EXPECT_EQ(got.fadeout, 600);
    // The envelope arrays hold more than 12 points. Entries 12 to 19 are never written from the
    // file and stay zero.
    for (int i = 12; i < 20; ++i) EXPECT_EQ(got.volumeEnvelope[i].tick, 0);

    m.instruments[0].fadeout = 0x8001;  // doubled in 16 bits
    r = parseBytes(xmb::build(m));
    // 0x8001 doubled is 0x10002. Kept in 16 bits, that is 2.
    EXPECT_EQ(r.song->instruments[0].fadeout, 2);
}

TEST(ParserInstruments, EnvelopeCountsAndPointsAreLimited) {
    struct Case {
        const char* name;
        uint8_t count;
        uint8_t sustain, loopStart, loopEnd;
        uint8_t flags;
        uint8_t expectedCount;
        uint8_t expectedFlags;
    };
    // Envelope flags work as bits: 1 turns the envelope on, 2 is sustain, 4 is loop. A feature
    // whose point lies at or past the count is cleared. For example, 255 points become 12, and
    // sustain at 12 drops flag 2, giving 7 → 5.
    const Case cases[] = {
        {"all in range", 4, 3, 1, 3, 7, 4, 7},
        {"one point: envelope off", 1, 0, 0, 0, 7, 1, 0},
        {"no points: envelope off", 0, 0, 0, 0, 1, 0, 0},
        {"14 points limited to 12", 14, 11, 0, 11, 7, 12, 7},
        {"255 points limited to 12", 255, 12, 0, 1, 7, 12, 5},
        {"sustain at the count: sustain off", 4, 4, 0, 1, 7, 4, 5},
        {"loop end at the count: loop off", 4, 0, 0, 4, 7, 4, 3},
        {"loop start beyond: loop off", 4, 0, 9, 2, 7, 4, 3},
        {"off features are left alone", 4, 200, 200, 200, 1, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m = xmb::smallModule();
        for (xmb::Envelope* e : {&m.instruments[0].volumeEnvelope, &m.instruments[0].panEnvelope}) {
            // All 12 points are written, so point 11 is always tick 44, whatever the count field
            // says.
            for (int i = 0; i < 12; ++i) e->points.push_back({uint16_t(i * 4), uint16_t(i)});
            e->pointCountField = c.count;
            e->sustain = c.sustain;
            e->loopStart = c.loopStart;
            e->loopEnd = c.loopEnd;
            e->flags = c.flags;
        }
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok);
        const engine::Instrument& ins = r.song->instruments[0];
        EXPECT_EQ(ins.volumePointCount, c.expectedCount);
        EXPECT_EQ(ins.volumeEnvelopeFlags, c.expectedFlags);
        EXPECT_EQ(ins.panPointCount, c.expectedCount);
        EXPECT_EQ(ins.panEnvelopeFlags, c.expectedFlags);
        // Point 11 is present even when the count is 0 or 1: the point data is read regardless of
        // the count.
        EXPECT_EQ(ins.volumeEnvelope[11].tick, 44);
    }
}

TEST(ParserInstruments, MoreThan128InstrumentsAreLimited) {
    Module m = xmb::smallModule();
    // The count claims 200 while only one instrument is stored. The rest read as zero headers, and
    // the count stops at 128.
    m.instrumentCountField = 200;  // one is stored; the rest read as zeros
    xmb::Parsed r = parseBytes(xmb::build(m));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.song->numInstruments, 128);
    EXPECT_EQ(r.song->instruments[0].numSamples, 1);
    EXPECT_EQ(r.song->instruments[127].numSamples, 0);
    expectSoundSong(*r.song);
}

// --- Samples -----------------------------------------------------------------

// Loads a module whose only instrument holds these samples.
xmb::Parsed loadSamples(const std::vector<xmb::Sample>& samples,
                        engine::SampleLoadCallback callback = nullptr) {
    // A one-channel module with a single one-row pattern, so the sample data directly follows very
    // little.
    Module m;
    m.channels = 1;
    xmb::addPattern(m, 1);
    xmb::addInstrument(m, samples);
    return parseBytes(xmb::build(m), callback);
}

TEST(ParserSamples, TypeByteGivesLoopModeAndWidth) {
    struct Case {
        const char* name;
        uint8_t type;
        uint8_t loopMode;
        uint32_t loopStart, loopLength;
    };
    // Bits 0 and 1 of the type byte choose the loop mode; 3 reads as ping-pong. Bit 4 marks 16-bit
    // data, which halves the byte counts: 8 bytes become 4 frames, and loop 2 + 4 becomes 1 + 2.
    const Case cases[] = {
        {"0: no loop", 0, engine::LOOP_NONE, 0, 8},
        {"1: forward", 1, engine::LOOP_FORWARD, 2, 4},
        {"2: ping-pong", 2, engine::LOOP_PINGPONG, 2, 4},
        {"3: ping-pong wins", 3, engine::LOOP_PINGPONG, 2, 4},
        {"16-bit forward", 0x11, engine::LOOP_FORWARD, 1, 2},
        {"16-bit no loop", 0x10, engine::LOOP_NONE, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmb::Sample s = xmb::sample8({1, 2, 3, 4, 5, 6, 7, 8});
        s.loopStart = 2;
        s.loopLength = 4;
        // typeField overrides only the type byte. The data stays 8 stored bytes, so the 16-bit
        // cases read the same bytes as 4 frames.
        s.typeField = c.type;  // 8 bytes of data either way
        xmb::Parsed r = loadSamples({s});
        ASSERT_TRUE(r.ok);
        const engine::Sample& got = *r.song->instruments[0].samples[0];
        EXPECT_EQ(got.loopMode, c.loopMode);
        EXPECT_EQ(got.length, (c.type & 0x10) ? 4u : 8u);
        EXPECT_EQ(got.loopStart, c.loopStart);
        EXPECT_EQ(got.loopLength, c.loopLength);
        EXPECT_EQ(got.bits, 16);
    }
}

TEST(ParserSamples, HeaderFields) {
    xmb::Sample s = xmb::sample16({100, -100});
    s.volume = 40;
    // Finetune and relative note are signed, and panning goes up to 255. Each header field is
    // copied as stored.
    s.finetune = -16;
    s.panning = 255;
    s.relativeNote = -12;
    xmb::Parsed r = loadSamples({s});
    ASSERT_TRUE(r.ok);
    const engine::Sample& got = *r.song->instruments[0].samples[0];
    EXPECT_EQ(got.volume, 40);
    EXPECT_EQ(got.finetune, -16);
    EXPECT_EQ(got.panning, 255);
    EXPECT_EQ(got.relativeNote, -12);
    EXPECT_EQ(frames(got, 2), (std::vector<int16_t>{100, -100}));
}

TEST(ParserSamples, DeltaDecodingAndWidening) {
    struct Case {
        const char* name;
        xmb::Sample sample;
        std::vector<int16_t> expected;
    };
    // With delta coding off, the stored bytes are 1, 1, 254. Summed as 8-bit deltas they give 1,
    // 2, 0 (256 wraps), which load as 256, 512, 0.
    xmb::Sample bytes8 = xmb::sample8({1, 1, int16_t(254)});
    bytes8.deltaCode = false;  // the stored bytes 1, 1, 254
    // 1000 then −500 as deltas sum to 1000 and 500.
    xmb::Sample words16 = xmb::sample16({1000, -500});
    words16.deltaCode = false;
    // 32767 + 1 wraps in 16 bits to −32768 rather than saturating.
    xmb::Sample wrap16 = xmb::sample16({32767, 1});
    wrap16.deltaCode = false;
    const Case cases[] = {
        {"8-bit bytes 1, 1, 254", bytes8, {256, 512, 0}},
        {"16-bit values 1000, -500", words16, {1000, 500}},
        {"16-bit sum wraps", wrap16, {32767, -32768}},
        {"8-bit round trip", xmb::sample8({-128, 127, 0, -1}), {-32768, 32512, 0, -256}},
        {"16-bit round trip", xmb::sample16({-32768, 32767, 0}), {-32768, 32767, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmb::Parsed r = loadSamples({c.sample});
        ASSERT_TRUE(r.ok);
        const engine::Sample& got = *r.song->instruments[0].samples[0];
        EXPECT_EQ(got.bits, 16);
        ASSERT_EQ(got.length, c.expected.size());
        EXPECT_EQ(frames(got, c.expected.size()), c.expected);
        // The kSpareFrames frames after the last one are zero for every sample here, whatever the
        // data.
        for (uint32_t spare = 0; spare < engine::kSpareFrames; ++spare) EXPECT_EQ(got.data[got.length + spare], 0);
    }
}

TEST(ParserSamples, GuardFrameAtTheLoopEnd) {
    struct Case {
        const char* name;
        xmb::LoopType loop;
        int16_t expected;  // frame 20, as loaded
    };
    // Frame loopStart + loopLength, here 20, is overwritten after decoding. A forward loop copies
    // frame 10, a ping-pong loop copies frame 19, and no loop leaves it alone.
    const Case cases[] = {
        {"forward: copy of the loop start", xmb::LOOP_FORWARD, 10 << 8},
        {"ping-pong: copy of the frame before", xmb::LOOP_PINGPONG, 19 << 8},
        {"no loop: frame 20 keeps its value", xmb::LOOP_NONE, 20 << 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> values;
        for (int i = 0; i < 30; ++i) values.push_back(int16_t(i));
        xmb::Sample s = xmb::sample8(values);
        s.loop = c.loop;
        s.loopStart = 10;
        s.loopLength = 10;
        xmb::Parsed r = loadSamples({s});
        ASSERT_TRUE(r.ok);
        const engine::Sample& got = *r.song->instruments[0].samples[0];
        EXPECT_EQ(got.data[20], c.expected);
        EXPECT_EQ(got.data[19], 19 << 8);
        // Frame 30 lies past the 30 loaded frames, and the guard frame never spills into it.
        EXPECT_EQ(got.data[30], 0);  // first spare frame
    }
}

TEST(ParserSamples, LoopsAreKeptInsideTheSample) {
    struct Case {
        const char* name;
        bool sixteenBit;
        uint32_t loopStartBytes, loopLengthBytes;
        uint8_t loopMode;
        uint32_t loopStart, loopLength;
    };
    // Loop fields are byte counts, halved for 16-bit data, and then kept inside the 30 frames. A
    // start at or past the end, or a length of 0, turns the loop off: it becomes loopStart 0 and
    // loopLength 30.
    const Case cases[] = {
        {"inside", false, 10, 10, engine::LOOP_FORWARD, 10, 10},
        {"to the end exactly", false, 10, 20, engine::LOOP_FORWARD, 10, 20},
        {"end beyond the sample is cut back", false, 10, 40, engine::LOOP_FORWARD, 10, 20},
        {"start at the end: no loop", false, 30, 5, engine::LOOP_NONE, 0, 30},
        {"start far beyond: no loop", false, 0xfffffff0, 5, engine::LOOP_NONE, 0, 30},
        {"huge length does not wrap", false, 5, 0xffffffff, engine::LOOP_FORWARD, 5, 25},
        {"length 0: no loop", false, 5, 0, engine::LOOP_NONE, 0, 30},
        {"16-bit: one byte of loop is no loop", true, 4, 1, engine::LOOP_NONE, 0, 30},
        {"16-bit: halved, then cut", true, 20, 100, engine::LOOP_FORWARD, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> values(30, 7);
        xmb::Sample s = c.sixteenBit ? xmb::sample16(values) : xmb::sample8(values);
        s.loop = xmb::LOOP_FORWARD;
        s.loopStartField = c.loopStartBytes;
        s.loopLengthField = c.loopLengthBytes;
        xmb::Parsed r = loadSamples({s});
        ASSERT_TRUE(r.ok);
        const engine::Sample& got = *r.song->instruments[0].samples[0];
        EXPECT_EQ(got.length, 30u);
        EXPECT_EQ(got.loopMode, c.loopMode);
        EXPECT_EQ(got.loopStart, c.loopStart);
        EXPECT_EQ(got.loopLength, c.loopLength);
    }
}

TEST(ParserSamples, OddSixteenBitLengthLeavesItsLastByteToTheNextSample) {
    std::vector<int16_t> values(50);
    for (int i = 0; i < 50; ++i) values[size_t(i)] = int16_t(i * 300);
    xmb::Sample a = xmb::sample16(values);
    // A length field of 101 bytes gives 50 frames. The odd byte is not consumed, so the next
    // sample's data begins right after the 100 bytes read.
    a.lengthField = 101;  // 50 frames; 100 bytes are read
    xmb::Sample b = xmb::sample8({5, 6, 7});
    xmb::Parsed r = loadSamples({a, b});
    ASSERT_TRUE(r.ok);
    const engine::Instrument& ins = *r.song->instruments;
    EXPECT_EQ(ins.samples[0]->length, 50u);
    EXPECT_EQ(ins.samples[0]->data[49], 49 * 300);
    // Sample b's frames 5, 6, 7 load whole, which shows its data began exactly after the 100 bytes
    // of sample a.
    EXPECT_EQ(frames(*ins.samples[1], 3), (std::vector<int16_t>{5 << 8, 6 << 8, 7 << 8}));
}

TEST(ParserSamples, LengthZeroHasNoData) {
    xmb::Sample empty16 = xmb::sample16({});
    // A loop on a sample of no frames is turned off rather than kept with a length the sample
    // cannot hold.
    empty16.loop = xmb::LOOP_FORWARD;
    empty16.loopLength = 4;
    xmb::Parsed r = loadSamples({empty16, xmb::sample8({9})});
    ASSERT_TRUE(r.ok);
    const engine::Sample& got = *r.song->instruments[0].samples[0];
    EXPECT_EQ(got.data, nullptr);
    EXPECT_EQ(got.length, 0u);
    EXPECT_EQ(got.bits, 16);  // as the header said
    EXPECT_EQ(got.loopMode, engine::LOOP_NONE);
    // The next sample's first frame loads right, so the empty sample consumed no data bytes.
    EXPECT_EQ(r.song->instruments[0].samples[1]->data[0], 9 << 8);
}

TEST(ParserSamples, SampleLongerThanTheFileIsCut) {
    struct Case {
        const char* name;
        bool sixteenBit;
        size_t bytesLeft;
        uint32_t loopStart, loopLength;  // frames, as declared
        uint32_t length;
        uint8_t loopMode;
        uint32_t expectedLoopStart, expectedLoopLength;
    };
    // The length becomes the whole frames left in the file. The declared loop is then limited the
    // same way as any other. For example, 100 bytes cut loop 50 + 900 to 50 + 50, and a loop
    // starting at 200 is dropped.
    const Case cases[] = {
        {"8-bit, loop cut back", false, 100, 50, 900, 100, engine::LOOP_FORWARD, 50, 50},
        {"8-bit, loop beyond the cut", false, 100, 200, 100, 100, engine::LOOP_NONE, 0, 100},
        {"16-bit, odd bytes left", true, 101, 10, 20, 50, engine::LOOP_FORWARD, 10, 20},
        {"nothing left", false, 0, 10, 20, 0, engine::LOOP_NONE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> values(1000);
        for (size_t i = 0; i < values.size(); ++i) values[i] = int16_t(i % 100);
        xmb::Sample s = c.sixteenBit ? xmb::sample16(values) : xmb::sample8(values);
        s.loop = xmb::LOOP_FORWARD;
        s.loopStart = c.loopStart;
        s.loopLength = c.loopLength;
        Module m;
        m.channels = 1;
        xmb::addPattern(m, 1);
        xmb::addInstrument(m, s);
        xmb::Layout layout;
        std::vector<uint8_t> bytes = xmb::build(m, &layout);
        // Cuts the file bytesLeft bytes into the sample's data. The sample header stays whole, so
        // only data goes missing.
        xmb::Parsed r = parseBytes(xmb::truncated(bytes, layout.sampleData[0][0] + c.bytesLeft));
        ASSERT_TRUE(r.ok);
        const engine::Sample& got = *r.song->instruments[0].samples[0];
        EXPECT_EQ(got.length, c.length);
        EXPECT_EQ(got.loopMode, c.loopMode);
        EXPECT_EQ(got.loopStart, c.expectedLoopStart);
        EXPECT_EQ(got.loopLength, c.expectedLoopLength);
        if (c.length) {
            // Frame i was stored as i % 100. An 8-bit frame loads shifted left by 8, a 16-bit
            // frame as stored.
            int16_t last = int16_t((c.length - 1) % 100);
            EXPECT_EQ(got.data[c.length - 1], c.sixteenBit ? last : int16_t(last << 8));
        }
        expectSoundSong(*r.song);
    }
}

// --- Sample-load callback ----------------------------------------------------

struct CallbackCall {
    // One record per callback call: the arguments the parser passed.
    int32_t byteCount, bits, instrument, sample;
};
// Shared by both callback tests. Each clears it before loading with countingFrames.
std::vector<CallbackCall> callbackCalls;

// Writes plain frames 1, 2, 3, ... at the stored width.
void countingFrames(void* buffer, int32_t byteCount, int32_t bits, int32_t instrument,
                    int32_t sample) {
    // Records the call, then overwrites the buffer with plain, not delta-coded, frames at the
    // stored width: bytes 1, 2, 3 or words 1000, 2000, 3000.
    callbackCalls.push_back({byteCount, bits, instrument, sample});
    if (bits == 8) {
        auto* b = static_cast<int8_t*>(buffer);
        for (int32_t i = 0; i < byteCount; ++i) b[i] = int8_t(i + 1);
    } else {
        auto* w = static_cast<int16_t*>(buffer);
        // byteCount counts bytes, so 16-bit data gets byteCount / 2 frames.
        for (int32_t i = 0; i < byteCount / 2; ++i) w[i] = int16_t((i + 1) * 1000);
    }
}

TEST(ParserCallback, FramesAreTakenPlainAndTheStreamStaysInStep) {
    Module m;
    m.channels = 1;
    xmb::addPattern(m, 1);
    xmb::Sample looped = xmb::sample8({9, 9, 9, 9, 9, 9});
    looped.loop = xmb::LOOP_PINGPONG;
    looped.loopStart = 1;
    looped.loopLength = 3;
    // Three samples in one instrument: 6 bytes at 8 bits, 3 frames (6 bytes) at 16 bits, and one
    // of no frames.
    xmb::addInstrument(m, {looped, xmb::sample16({5, 5, 5}), xmb::sample8({})});
    xmb::addInstrument(m, xmb::sample8({50, 60}));
    std::vector<uint8_t> bytes = xmb::build(m);

    callbackCalls.clear();
    xmb::Parsed with = parseBytes(bytes, countingFrames);
    // The same bytes loaded without the callback, to show where instrument 1's data would be.
    xmb::Parsed without = parseBytes(bytes);
    ASSERT_TRUE(with.ok);
    ASSERT_TRUE(without.ok);

    ASSERT_EQ(callbackCalls.size(), 3u);  // not for the empty sample
    // Instrument and sample are zero-based indices. byteCount is the stored byte size: 6 for both
    // the 8-bit and the 16-bit sample.
    const CallbackCall expected[] = {{6, 8, 0, 0}, {6, 16, 0, 1}, {2, 8, 1, 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(callbackCalls[i].byteCount, expected[i].byteCount) << i;
        EXPECT_EQ(callbackCalls[i].bits, expected[i].bits) << i;
        EXPECT_EQ(callbackCalls[i].instrument, expected[i].instrument) << i;
        EXPECT_EQ(callbackCalls[i].sample, expected[i].sample) << i;
    }
    const engine::Instrument& ins = with.song->instruments[0];
    // The callback's frames 1 to 6 are widened. The ping-pong loop from 1 of length 3 puts its
    // guard at frame 4, copied from frame 3, so frame 4 also reads 4 << 8.
    EXPECT_EQ(frames(*ins.samples[0], 5),
              (std::vector<int16_t>{1 << 8, 2 << 8, 3 << 8, 4 << 8, 4 << 8}));  // guard at 4
    EXPECT_EQ(ins.samples[0]->bits, 16);
    EXPECT_EQ(frames(*ins.samples[1], 3), (std::vector<int16_t>{1000, 2000, 3000}));
    // Peaks are of the frames the callback gave.
    EXPECT_EQ(ins.samples[0]->peak, 6 << 8);
    EXPECT_EQ(ins.samples[1]->peak, 3000);
    // The second instrument is where it is without the callback.
    EXPECT_EQ(with.song->instruments[1].samples[0]->length, 2u);
    // Instrument 1's frames are the callback's 1 and 2, not the stored 50 and 60. Its length and
    // position in the stream are those of the file.
    EXPECT_EQ(frames(*with.song->instruments[1].samples[0], 2), (std::vector<int16_t>{1 << 8, 2 << 8}));
    EXPECT_EQ(frames(*without.song->instruments[1].samples[0], 2),
              (std::vector<int16_t>{50 << 8, 60 << 8}));
}

// --- Packed (ADPCM) samples --------------------------------------------------

std::vector<int16_t> widened(const std::vector<int16_t>& bytes) {
    std::vector<int16_t> out;
    // Goes through uint8_t first, so −7 becomes 0xf9 and then 0xf900, which is −7 × 256 as the
    // loader widens 8-bit data.
    for (int16_t v : bytes) out.push_back(int16_t(uint16_t(uint8_t(v) << 8)));
    return out;
}

xmb::Sample packed(std::vector<int16_t> frames) {
    // An 8-bit sample with the adpcm mark, which the builder stores in packed form.
    xmb::Sample s = xmb::sample8(std::move(frames));
    s.adpcm = true;
    return s;
}

TEST(ParserSamples, PackedSamplesDecodeAndTheNextSampleFollows) {
    std::vector<int16_t> triangle;  // steps of +3 and -3 only
    // Rises by 3 from −30 for 20 frames, then falls by 3. Only a few step sizes appear, so the
    // packing holds every frame exactly.
    for (int i = 0; i < 40; ++i) triangle.push_back(int16_t(i < 20 ? i * 3 - 30 : 90 - i * 3));
    std::vector<int16_t> noise;  // more than 16 step sizes
    // Steps of many sizes, more than the table can hold, so the frames that load are those the
    // packing keeps, not the originals.
    for (int i = 0; i < 33; ++i) noise.push_back(int16_t((i * i * 37 + i * 11) % 256 - 128));
    xmb::Sample looped = packed(triangle);
    looped.loop = xmb::LOOP_FORWARD;
    looped.loopStart = 10;
    looped.loopLength = 20;
    xmb::Sample wide = packed({});
    wide.frames = {1000, -1000, 7};
    // A 16-bit sample with the mark is not packed: its data is read as plain 16-bit deltas.
    wide.sixteenBit = true;
    struct Case {
        const char* name;
        xmb::Sample sample;
        std::vector<int16_t> expected;  // loaded frames
    };
    const Case cases[] = {
        {"16 step sizes or fewer: exact", packed(triangle), widened(triangle)},
        {"odd length: the last byte holds one frame", packed({5, 10, 15, 20, 25}),
         widened({5, 10, 15, 20, 25})},
        {"one frame", packed({-7}), widened({-7})},
        {"more step sizes: what the packing holds", packed(noise),
         widened(xmb::packedFrames(packed(noise)))},
        {"16-bit with the mark: plain 16-bit data", wide, {1000, -1000, 7}},
        {"length 0: no bytes at all", packed({}), {}},
        {"forward loop: guard frame from the decoded data", looped, widened(triangle)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain sample follows each case. Its frames 9, 8, 7 load only if the packed sample
        // consumed exactly its stored bytes.
        xmb::Parsed r = loadSamples({c.sample, xmb::sample8({9, 8, 7})});
        ASSERT_TRUE(r.ok);
        const engine::Sample& got = *r.song->instruments[0].samples[0];
        ASSERT_EQ(got.length, c.expected.size());
        EXPECT_EQ(frames(got, got.length), c.expected);
        if (got.loopMode == engine::LOOP_FORWARD) {
            // The forward-loop guard is set from the decoded frames, not from the packed bytes.
            EXPECT_EQ(got.data[got.loopStart + got.loopLength], got.data[got.loopStart]);
        }
        EXPECT_EQ(frames(*r.song->instruments[0].samples[1], 3),
                  (std::vector<int16_t>{9 << 8, 8 << 8, 7 << 8}));
        EXPECT_EQ(r.song->report.missingBytes, 0u);
    }
    // Checks the noise case really differs from its packing, so the lossy case keeps testing what
    // it claims.
    EXPECT_NE(xmb::packedFrames(packed(noise)), noise) << "the lossy case must stay lossy";
}

TEST(ParserSamples, PackedSampleLongerThanTheFileIsCut) {
    struct Case {
        const char* name;
        size_t bytesLeft;
        uint32_t length;
    };
    // Each data byte left gives two frames: 3 bytes give 6, and 24 give 48. A cut inside or right
    // after the table gives no frames.
    const Case cases[] = {
        {"table and 3 bytes: 6 frames", 16 + 3, 6},
        {"table only", 16, 0},
        {"part of the table", 10, 0},
        {"all but the last byte", 16 + 24, 48},
    };
    std::vector<int16_t> ramp;
    // 49 frames: a 16-byte table and 25 data bytes, the last byte holding one frame.
    for (int i = 0; i < 49; ++i) ramp.push_back(int16_t(i * 2 - 48));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        m.channels = 1;
        xmb::addPattern(m, 1);
        xmb::addInstrument(m, packed(ramp));
        xmb::Layout layout;
        std::vector<uint8_t> bytes = xmb::build(m, &layout);
        // The file ends exactly at the 16 + 25 bytes of the packed sample.
        ASSERT_EQ(bytes.size(), layout.sampleData[0][0] + 16 + 25);
        xmb::Parsed r = parseBytes(xmb::truncated(bytes, layout.sampleData[0][0] + c.bytesLeft));
        ASSERT_TRUE(r.ok);
        const engine::Sample& got = *r.song->instruments[0].samples[0];
        ASSERT_EQ(got.length, c.length);
        std::vector<int16_t> expected = widened(ramp);
        expected.resize(c.length);
        EXPECT_EQ(frames(got, c.length), expected);
        // The missing count is exact: the packed sample's stored bytes not in the file, with no
        // header cut.
        EXPECT_EQ(r.song->report.missingBytes, uint64_t(16 + 25 - c.bytesLeft));
        EXPECT_FALSE(r.song->report.missingAtLeast);
        expectSoundSong(*r.song);
    }
}

TEST(ParserCallback, PackedSamplesAskForTheirFramesAndTheStreamStaysInStep) {
    Module m;
    m.channels = 1;
    xmb::addPattern(m, 1);
    xmb::addInstrument(m, {packed({1, 2, 3, 4, 5}), xmb::sample8({50, 60})});
    callbackCalls.clear();
    xmb::Parsed r = parseBytes(xmb::build(m), countingFrames);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(callbackCalls.size(), 2u);
    // For a packed sample the callback gets byteCount 5, one per frame, at 8 bits, not the packed
    // size.
    EXPECT_EQ(callbackCalls[0].byteCount, 5);
    EXPECT_EQ(callbackCalls[0].bits, 8);
    EXPECT_EQ(callbackCalls[1].byteCount, 2);
    EXPECT_EQ(frames(*r.song->instruments[0].samples[0], 5),
              (std::vector<int16_t>{1 << 8, 2 << 8, 3 << 8, 4 << 8, 5 << 8}));
    // The plain sample after the packed one gets the callback's frames and is still found at the
    // right place in the stream.
    EXPECT_EQ(frames(*r.song->instruments[0].samples[1], 2), (std::vector<int16_t>{1 << 8, 2 << 8}));
}

// --- Names, sample numbers and peaks ----------------------------------------

// Instrument and sample names: 22 bytes as stored, kept as text up to the
// first NUL without the trailing spaces.
TEST(ParserNames, InstrumentAndSampleNamesAreTextUpToTheFirstNul) {
    struct Case {
        const char* name;
        std::string stored;
        std::string expected;
    };
    // Names are cut at the first NUL, then trailing spaces are dropped. Leading and inner spaces
    // and bytes above 127 are kept.
    const Case cases[] = {
        {"plain", "Bass", "Bass"},
        {"empty", "", ""},
        {"trailing spaces cut", "Bass     ", "Bass"},
        {"leading and inner spaces stay", "  slap  bass ", "  slap  bass"},
        {"only spaces", std::string(22, ' '), ""},
        {"all 22 bytes, no NUL", "abcdefghijklmnopqrstuv", "abcdefghijklmnopqrstuv"},
        {"22 bytes ending in spaces", "abcdefghijklmnopqrs   ", "abcdefghijklmnopqrs"},
        {"what follows a NUL is dropped", std::string("lead\0junk", 9), "lead"},
        {"spaces before the NUL are cut", std::string("pad  \0  x", 9), "pad"},
        {"a NUL first", std::string("\0hidden", 7), ""},
        {"bytes above 127 stay", "\xb0\xb1 msg \xdb", "\xb0\xb1 msg \xdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m;
        m.channels = 1;
        xmb::addPattern(m, 1);
        xmb::Sample first = xmb::sample8({1, 2});
        first.name = c.stored;
        xmb::Sample second = xmb::sample8({3});
        second.name = "second";
        // A second sample and a second instrument with fixed names. A name read at the wrong
        // offset or length would shift the fields after it.
        xmb::addInstrument(m, {first, second});
        m.instruments[0].name = c.stored;
        xmb::addInstrument(m, xmb::sample8({4}));
        m.instruments[1].name = "next";
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok) << r.error;
        const engine::Instrument& ins = r.song->instruments[0];
        EXPECT_EQ(std::string(ins.name), c.expected);
        EXPECT_EQ(std::string(ins.samples[0]->name), c.expected);
        // The fields around the names are read where they are.
        EXPECT_STREQ(ins.samples[1]->name, "second");
        EXPECT_EQ(ins.numSamples, 2);
        EXPECT_EQ(ins.samples[1]->data[0], 3 << 8);
        EXPECT_STREQ(r.song->instruments[1].name, "next");
    }
    EXPECT_STREQ(engine::emptySample.name, "");
    EXPECT_STREQ(engine::emptyInstrument.name, "");
}

// A file that ends inside a name keeps the part that is there.
TEST(ParserNames, ANameCutByTheEndOfTheFileKeepsItsFirstBytes) {
    Module m;
    m.channels = 1;
    xmb::addPattern(m, 1);
    xmb::Sample s = xmb::sample8({1, 2, 3});
    s.name = "sample name";
    xmb::addInstrument(m, s);
    m.instruments[0].name = "instrument name";
    xmb::Layout layout;
    const std::vector<uint8_t> bytes = xmb::build(m, &layout);
    // The instrument name follows the 4-byte header size. The sample name sits at offset 18 of the
    // sample header.
    const size_t instrumentName = layout.instruments[0] + 4;
    const size_t sampleName = layout.sampleHeaders[0][0] + 18;
    struct Case {
        const char* name;
        size_t size;
        const char* instrument;
        const char* sample;
        bool headerCut;
    };
    // A cut inside a header keeps the name bytes present and reports the missing bytes only as a
    // lower bound. A cut after the sample header leaves only data missing, counted exactly.
    const Case cases[] = {
        {"inside the instrument name", instrumentName + 5, "instr", "", true},
        {"before the instrument name", instrumentName, "", "", true},
        {"inside the sample name", sampleName + 6, "instrument name", "sample", true},
        {"after the sample name: only the data is missing", sampleName + 22, "instrument name",
         "sample name", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmb::Parsed r = parseBytes(xmb::truncated(bytes, c.size));
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.song->numInstruments, 1);
        EXPECT_STREQ(r.song->instruments[0].name, c.instrument);
        // When the cut leaves no sample header, the instrument may have no samples, so the sample
        // name is checked only if one exists.
        if (r.song->instruments[0].numSamples > 0) {
            EXPECT_STREQ(r.song->instruments[0].samples[0]->name, c.sample);
        }
        EXPECT_EQ(r.song->report.missingAtLeast, c.headerCut);
    }
}

// The module and tracker names stay the 20 bytes stored; as text they follow
// the same rule as the other names.
TEST(ParserNames, ModuleAndTrackerNamesAreKeptAsStored) {
    struct Case {
        const char* name;
        std::string stored;
        std::string text;
    };
    // The raw 20 bytes are kept with NULs past the stored text. storedName gives the text by the
    // same rule as instrument and sample names.
    const Case cases[] = {
        {"padded with spaces", "FastTracker v2.00   ", "FastTracker v2.00"},
        {"all 20 bytes", "MilkyTracker 1.02.00", "MilkyTracker 1.02.00"},
        {"junk after a NUL", std::string("OpenMPT\0\0junk", 13), "OpenMPT"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m = xmb::smallModule();
        m.tracker = c.stored;
        m.name = c.stored;
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok) << r.error;
        std::string padded = c.stored;
        // The builder pads the stored name with NULs to 20 bytes, so the expected raw field is the
        // same padding.
        padded.resize(20, '\0');
        EXPECT_EQ(std::string(r.song->trackerName, 20), padded);
        EXPECT_EQ(std::string(r.song->name, 20), padded);
        // 20 bytes of name plus a terminator. storedName returns the length of the text it wrote.
        char text[21];
        EXPECT_EQ(engine::storedName(r.song->trackerName, sizeof r.song->trackerName, text), c.text.size());
        EXPECT_EQ(std::string(text), c.text);
        // The version word after the tracker name is still read where it is.
        EXPECT_EQ(r.song->report.formatVersion, 0x0104);
    }
    // A file cut inside the tracker name: the rest reads as NULs.
    std::vector<uint8_t> bytes = xmb::build(xmb::smallModule());
    // The tracker name starts at offset 38. Keeping 4 of its bytes leaves "xm_b" and 16 NULs, not
    // stale bytes.
    xmb::Parsed cut = parseBytes(xmb::truncated(bytes, 38 + 4));
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(std::string(cut.song->trackerName, 20), std::string("xm_b") + std::string(16, '\0'));
}

// Samples are numbered 1..numSamples across the instruments in the order the
// file holds them; the slots without a sample of their own keep emptySample
// (number 0). Every layout numbers alike.
TEST(ParserNumbers, SamplesAreNumberedInLoadOrder) {
    Module m;
    m.channels = 1;
    xmb::addPattern(m, 1);
    xmb::addInstrument(m, {xmb::sample8({1}), xmb::sample16({2, 3})});
    // An instrument without samples between two that have them. It takes no numbers, and its slots
    // give emptySample.
    m.instruments.push_back(xmb::Instrument{});  // no samples
    // Samples of no frames still take a number, so this instrument numbers 3, 4 and 5.
    xmb::addInstrument(m, {xmb::sample8({}), xmb::sample8({4}), xmb::sample16({})});  // empty ones count
    xmb::addInstrument(m, xmb::sample8({5, 6}));
    const std::vector<std::vector<int>> expected = {{1, 2}, {}, {3, 4, 5}, {6}};
    // 1.03 and 1.02 read sample data after the patterns, yet the numbers follow the headers in the
    // same order.
    for (uint16_t version : {uint16_t(0x0104), uint16_t(0x0103), uint16_t(0x0102)}) {
        SCOPED_TRACE(version);
        m.version = version;
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.song->numSamples, 6);
        ASSERT_EQ(r.song->numInstruments, 4);
        for (int i = 0; i < 4; ++i) {
            const engine::Instrument& ins = r.song->instruments[i];
            ASSERT_EQ(ins.numSamples, int(expected[size_t(i)].size())) << "instrument " << i;
            for (int s = 0; s < 16; ++s) {
                if (s < ins.numSamples) {
                    EXPECT_EQ(ins.samples[s]->number, expected[size_t(i)][size_t(s)]) << i << "/" << s;
                } else {
                    EXPECT_EQ(engine::sampleAt(&ins, uint32_t(s)), &engine::emptySample) << i << "/" << s;
                }
            }
        }
        // The last sample's second frame is 6 << 8, so its data came from the right place in every
        // layout.
        EXPECT_EQ(r.song->instruments[3].samples[0]->data[1], 6 << 8);
    }
    EXPECT_EQ(engine::emptySample.number, 0);

    // Instruments the header counts but the file does not hold have no samples.
    Module more = xmb::smallModule();
    // Four counted instruments are not in the file. They add no samples, and the total stays 1.
    more.instrumentCountField = 5;
    xmb::Parsed r = parseBytes(xmb::build(more));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.song->numSamples, 1);
    EXPECT_EQ(r.song->instruments[0].samples[0]->number, 1);
}

// A sample's peak is the largest magnitude of its frames as loaded (16-bit,
// decoded), 0..32768.
TEST(ParserPeaks, PeakIsTheLargestMagnitudeOfTheLoadedFrames) {
    xmb::Sample plain8 = xmb::sample8({1, 1, int16_t(254)});
    // Peaks are taken from loaded frames. This sample's largest is 512 from the sum, even though
    // 254 is the largest stored byte.
    plain8.deltaCode = false;  // frames 256, 512, 0: not the stored 254
    xmb::Sample wraps16 = xmb::sample16({32767, 1});
    wraps16.deltaCode = false;  // frames 32767, -32768
    xmb::Sample beforeLoop = xmb::sample16({-9000, 10, -20, 30});
    beforeLoop.loop = xmb::LOOP_FORWARD;
    // Frame 0 comes before the loop, and its −9000 still sets the peak.
    beforeLoop.loopStart = 1;  // frame 0 sounds once, on the way in
    beforeLoop.loopLength = 3;
    struct Case {
        const char* name;
        xmb::Sample sample;
        uint16_t peak;
    };
    // The peak is the magnitude of the most extreme frame: −32768 gives 32768, one above the
    // largest positive frame, which is why the field is unsigned.
    const Case cases[] = {
        {"16-bit, most negative", xmb::sample16({100, -32768, 5}), 32768},
        {"16-bit, most positive", xmb::sample16({32767, -5}), 32767},
        {"8-bit -128", xmb::sample8({3, -128}), 32768},
        {"8-bit 127", xmb::sample8({127, -3}), 32512},
        {"silence", xmb::sample8({0, 0, 0}), 0},
        {"no frames", xmb::sample16({}), 0},
        {"8-bit plain bytes, widened", plain8, 512},
        {"16-bit deltas summed with wrap", wraps16, 32768},
        {"a frame before the loop", beforeLoop, 9000},
        {"packed: the decoded frames", packed({5, 10, 15, 20, 25}), 25 << 8},
        {"packed: a negative frame", packed({-7, 2}), 7 << 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmb::Parsed r = loadSamples({c.sample, xmb::sample8({1})});
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.song->instruments[0].samples[0]->peak, c.peak);
        // The plain one-frame sample after each case has peak 1 << 8, so the case's sample
        // consumed exactly its bytes.
        EXPECT_EQ(r.song->instruments[0].samples[1]->peak, 1 << 8);
    }
    EXPECT_EQ(engine::emptySample.peak, 0);
}

TEST(ParserPeaks, ACutSampleHasThePeakOfTheFramesThere) {
    std::vector<int16_t> rising(100);
    // Frame i is i × 300, so the last frame loaded is also the peak.
    for (size_t i = 0; i < rising.size(); ++i) rising[i] = int16_t(i * 300);
    Module m;
    m.channels = 1;
    xmb::addPattern(m, 1);
    xmb::addInstrument(m, xmb::sample16(rising));
    xmb::Layout layout;
    const std::vector<uint8_t> bytes = xmb::build(m, &layout);
    struct Case {
        size_t bytesLeft;
        uint16_t peak;
    };
    // 200 bytes keep all 100 frames (peak 99 × 300). 41 bytes keep 20 frames (19 × 300), the odd
    // byte dropped. 1 byte keeps none, so the peak is 0.
    const Case cases[] = {{200, 99 * 300}, {41, 19 * 300}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytesLeft);
        xmb::Parsed r = parseBytes(xmb::truncated(bytes, layout.sampleData[0][0] + c.bytesLeft));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.song->instruments[0].samples[0]->peak, c.peak);
    }
}

// --- Malformed and truncated files -------------------------------------------

Module richModule() {
    // Covers each kind of data the parser reads in one file: packed and plain patterns, key off,
    // ping-pong and forward loops, 8-bit, 16-bit and ADPCM samples, a keymap entry, an envelope,
    // and names with a NUL and trailing spaces.
    Module m;
    m.channels = 3;
    m.orders = {0, 1, 0, 2};
    m.restart = 1;
    xmb::addPattern(m, 8);
    xmb::addPattern(m, 3);
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, 0x40, 0x0f, 3));
    xmb::setCell(m, 0, 7, 2, xmb::note(xmb::kKeyOff));
    xmb::setCell(m, 1, 2, 1, xmb::note(60, 2, 0, 0x0e, 0x61));
    m.patterns[1].packed = false;
    std::vector<int16_t> wave;
    for (int i = 0; i < 64; ++i) wave.push_back(int16_t((i * 997) % 30000 - 15000));
    xmb::Sample a = xmb::sample16(wave);
    a.loop = xmb::LOOP_PINGPONG;
    a.loopStart = 16;
    a.loopLength = 32;
    xmb::Sample b = xmb::sample8({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    b.loop = xmb::LOOP_FORWARD;
    b.loopStart = 2;
    b.loopLength = 8;
    xmb::addInstrument(m, {a, b});
    m.instruments[0].volumeEnvelope.points = {{0, 64}, {4, 20}, {8, 40}};
    m.instruments[0].volumeEnvelope.flags = 7;
    m.instruments[0].volumeEnvelope.loopEnd = 2;
    m.instruments[0].noteSampleMap[60] = 1;
    xmb::addInstrument(m, {xmb::sample8({10, -10, 20}), packed({1, 3, 5, 3, 1, -1, -3})});
    m.instruments[0].name = "ping-pong lead  ";
    m.instruments[0].samples[1].name = std::string("short\0loop", 10);
    m.instruments[1].samples[0].name = "three frames";
    return m;
}

// Each layout the parser reads: 1.04, and 1.03 and 1.02 with the sample data last.
const uint16_t kVersions[] = {0x0104, 0x0103, 0x0102};

TEST(ParserMalformed, EveryTruncationLoadsOrFailsCleanly) {
    for (uint16_t version : kVersions) {
        Module m = richModule();
        m.version = version;
        std::vector<uint8_t> bytes = xmb::build(m);
        // Every cut from 0 bytes to the whole file, so each field and each data byte is at some
        // point the first one missing.
        for (size_t size = 0; size <= bytes.size(); ++size) {
            SCOPED_TRACE(std::to_string(version) + " cut at " + std::to_string(size));
            xmb::Parsed r = parseBytes(xmb::truncated(bytes, size));
            // Only the signature check rejects a short file.
            ASSERT_EQ(r.ok, size >= 17);
            if (r.ok) expectSoundSong(*r.song);
            // Every missing byte is counted; only a cut header leaves it open how many.
            const engine::LoadReport report = r.song->report;
            if (r.ok && !report.missingAtLeast) {
                // An exact count must equal the bytes the cut removed. A lower bound, set when a
                // header was cut, may not exceed them.
                ASSERT_EQ(report.missingBytes, uint64_t(bytes.size() - size));
            }
            if (r.ok && report.missingAtLeast) {
                ASSERT_LE(report.missingBytes, uint64_t(bytes.size() - size));
            }
        }
    }
}

TEST(ParserMalformed, TinyFilesCannotClaimMegabytes) {
    struct Case {
        const char* name;
        void (*edit)(Module&);
        // A second change on the built bytes, for fields the Module cannot express. Left null in
        // most cases.
        void (*patch)(std::vector<uint8_t>&) = nullptr;  // after building
    };
    const Case cases[] = {
        {"65535 stored patterns, 32 channels",
         [](Module& m) {
             m.channels = 32;
             // 65535 stored patterns are claimed, but only the few bytes actually in the file
             // stand behind them.
             m.patternCountField = 0xffff;
         }},
        {"256 order entries naming pattern 255",
         [](Module& m) {
             m.channels = 32;
             m.orders.assign(256, 255);
             // Descending entries 255 down to 0, so the order table names every pattern index up
             // to 255.
             for (int i = 0; i < 256; ++i) m.orders[size_t(i)] = uint8_t(255 - i);
         }},
        {"short header: 20 order entries naming high patterns",
         [](Module& m) {
             m.channels = 32;
             m.orders.assign(20, 0);
             for (int i = 0; i < 20; ++i) m.orders[size_t(i)] = uint8_t(200 + i);
             // A song length of 256 with a header holding only 20 order entries. The rest of the
             // table is read from whatever follows.
             m.songLengthField = 256;
             m.headerSize = 40;
         }},
        {"65535 instruments", [](Module& m) { m.instrumentCountField = 0xffff; }},
        {"sample of 4 GB",
         [](Module& m) {
             // A 4 GB sample in a tiny file: the length must come from the bytes present, not from
             // the field.
             m.instruments[0].samples[0].lengthField = 0xffffffff;
             m.instruments[0].samples[0].loopLengthField = 0xfffffff0;
         }},
        {"16 samples of 2 GB each",
         [](Module& m) {
             xmb::Sample s = xmb::sample16({});
             // 0x7ffffffe bytes, about 2 GB each for 16 samples, which would overflow a 32-bit
             // total if summed.
             s.lengthField = 0x7ffffffe;
             m.instruments[0].samples.assign(16, s);
         }},
        {"pattern of 65535 rows without data",
         [](Module& m) {
             m.channels = 32;
             // 65535 rows with no data. The pattern keeps at most 256 rows of 32 channels.
             m.patterns[0].rowCountField = 0xffff;
             m.patterns[0].rawData = std::vector<uint8_t>{};
             m.patterns[0].packedSizeField = 0;
         }},
        {"header size of 4 GB", [](Module&) {},
         [](std::vector<uint8_t>& bytes) { xmb::patch32(bytes, 60, 0xffffffffu); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m = xmb::smallModule();
        c.edit(m);
        std::vector<uint8_t> bytes = xmb::build(m);
        if (c.patch) c.patch(bytes);
        // Each file stays small, so any large allocation can only come from a claimed count or
        // length.
        ASSERT_LT(bytes.size(), 20000u);
        xmb::Parsed r = parseBytes(bytes);
        ASSERT_TRUE(r.ok) << r.error;
        expectSoundSong(*r.song);
        // The ceiling for any file: the order table can name 256 patterns
        // of 64 rows x 32 channels (2.6 MB) that the song may play.
        EXPECT_LT(ownedBytes(*r.song), 3u << 20) << "owned " << ownedBytes(*r.song);
        // A 100-byte cut of the same claims stays far below a megabyte.
        xmb::Parsed small = parseBytes(xmb::truncated(bytes, 100));
        ASSERT_TRUE(small.ok);
        expectSoundSong(*small.song);
        // A 100-byte file can set few fields, so whatever it claims must stay below 256 KB.
        EXPECT_LT(ownedBytes(*small.song), 256u << 10) << "owned " << ownedBytes(*small.song);
    }
}

TEST(ParserMalformed, RandomByteChangesNeverBreakTheSong) {
    std::vector<std::vector<uint8_t>> originals;
    for (uint16_t version : kVersions) {
        Module m = richModule();
        m.version = version;
        originals.push_back(xmb::build(m));
    }
    // A fixed seed, so a failing round repeats on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = originals[size_t(round) % originals.size()];
        int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
            // The first 17 bytes are never touched, so every round passes the signature check and
            // exercises the rest of the parser.
            size_t at = 17 + random() % (bytes.size() - 17);
            // One change in four writes 0xff, which pushes counts, lengths and header sizes to
            // their largest values.
            bytes[at] = (random() % 4 == 0) ? 0xff : uint8_t(random());
        }
        // One round in four also cuts the file at a random size of at least 17 bytes.
        if (random() % 4 == 0) bytes.resize(17 + random() % (bytes.size() - 17));
        xmb::Parsed r = parseBytes(bytes);
        if (r.ok) {
            expectSoundSong(*r.song);
        } else {
            // A load that fails here, past the signature, must still give a reason.
            EXPECT_NE(std::string(r.error), "");
        }
        // Stops at the first failing round and names it, so the seed and round number reproduce
        // it.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << round;
            break;
        }
    }
}

// --- Format versions and layouts -------------------------------------------

// Every field the parser fills, compared between two loads of one module.
void expectSameSong(const engine::Song& a, const engine::Song& b) {
    EXPECT_EQ(a.songLength, b.songLength);
    EXPECT_EQ(a.restartPosition, b.restartPosition);
    EXPECT_EQ(a.numChannels, b.numChannels);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.defaultSpeed, b.defaultSpeed);
    EXPECT_EQ(a.defaultBpm, b.defaultBpm);
    // The order table, module name and tracker name are compared as whole arrays, including
    // entries past the song length.
    EXPECT_EQ(std::memcmp(a.orderTable, b.orderTable, sizeof a.orderTable), 0);
    EXPECT_EQ(std::memcmp(a.name, b.name, sizeof a.name), 0);
    EXPECT_EQ(std::memcmp(a.trackerName, b.trackerName, sizeof a.trackerName), 0);
    EXPECT_EQ(a.numSamples, b.numSamples);
    ASSERT_EQ(a.numPatterns, b.numPatterns);
    ASSERT_EQ(a.numPatternsAllocated, b.numPatternsAllocated);
    for (int p = 0; p < a.numPatternsAllocated; ++p) {
        SCOPED_TRACE("pattern " + std::to_string(p));
        ASSERT_EQ(a.patterns[p].rowCount, b.patterns[p].rowCount);
        ASSERT_EQ(a.patterns[p].cells == nullptr, b.patterns[p].cells == nullptr);
        if (a.patterns[p].cells) {
            EXPECT_EQ(std::memcmp(a.patterns[p].cells, b.patterns[p].cells,
                                  size_t(a.patterns[p].rowCount) * a.numChannels * 5),
                      0);
        }
    }
    ASSERT_EQ(a.numInstruments, b.numInstruments);
    for (int i = 0; i < a.numInstruments; ++i) {
        SCOPED_TRACE("instrument " + std::to_string(i + 1));
        const engine::Instrument& x = a.instruments[i];
        const engine::Instrument& y = b.instruments[i];
        // Everything after the sample pointers is plain data.
        const size_t from = offsetof(engine::Instrument, noteSampleMap);
        // A byte comparison from noteSampleMap to the end of the Instrument struct covers the
        // keymap, envelopes, flags and names in one step.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&x) + from,
                              reinterpret_cast<const char*>(&y) + from, sizeof x - from),
                  0);
        ASSERT_EQ(x.numSamples, y.numSamples);
        for (int s = 0; s < x.numSamples; ++s) {
            SCOPED_TRACE("sample " + std::to_string(s));
            const engine::Sample& u = *x.samples[s];
            const engine::Sample& v = *y.samples[s];
            ASSERT_EQ(u.length, v.length);
            EXPECT_EQ(u.loopStart, v.loopStart);
            EXPECT_EQ(u.loopLength, v.loopLength);
            EXPECT_EQ(u.volume, v.volume);
            EXPECT_EQ(u.finetune, v.finetune);
            EXPECT_EQ(u.panning, v.panning);
            EXPECT_EQ(u.bits, v.bits);
            EXPECT_EQ(u.loopMode, v.loopMode);
            EXPECT_EQ(u.relativeNote, v.relativeNote);
            EXPECT_EQ(u.number, v.number);
            EXPECT_EQ(u.peak, v.peak);
            EXPECT_STREQ(u.name, v.name);
            if (u.length) {
                // The spare frames are compared too, so a layout that left the tail unzeroed would
                // show up.
                EXPECT_EQ(frames(u, u.length + engine::kSpareFrames), frames(v, v.length + engine::kSpareFrames));
            }
        }
    }
}

// Patterns of 1 and 256 rows (the ends of 1.02's one-byte row count), an
// instrument without samples between two with, 8- and 16-bit data.
Module layoutModule() {
    Module m = richModule();
    // A 1-row and a 256-row pattern: 1 and 256 are the smallest and largest counts 1.02's one-byte
    // row field can hold.
    xmb::addPattern(m, 1);
    xmb::setCell(m, 2, 0, 2, xmb::note(13, 3, 0x20));
    xmb::addPattern(m, 256);
    xmb::setCell(m, 3, 255, 1, xmb::note(14, 1, 0, 0x0d));
    m.orders = {0, 3, 1, 2};
    // An instrument of no samples between two that have samples, so sample data placement is
    // checked around a gap.
    m.instruments.insert(m.instruments.begin() + 1, xmb::Instrument{});
    return m;
}

TEST(ParserVersions, OlderLayoutsAndUnknownVersionsLoadTheSameSong) {
    struct Case {
        const char* name;
        uint16_t version;
    };
    // Versions other than 1.03 and 1.02 are read with the 1.04 layout, while the report keeps the
    // version as stored.
    const Case cases[] = {
        {"1.03: instruments, patterns, sample data", 0x0103},
        {"1.02: the same with 8-byte pattern headers", 0x0102},
        {"1.01 is read as 1.04", 0x0101},
        {"1.05 is read as 1.04", 0x0105},
        {"0 is read as 1.04", 0x0000},
    };
    Module m = layoutModule();
    xmb::Parsed plain = parseBytes(xmb::build(m));
    ASSERT_TRUE(plain.ok);
    // Confirms the 256-row pattern survived in 1.04 before the other layouts are compared against
    // it.
    ASSERT_EQ(plain.song->patterns[3].rowCount, 256);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.version = c.version;
        xmb::Parsed r = parseBytes(xmb::build(m));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.song->report.formatVersion, c.version);
        EXPECT_EQ(r.song->report.missingBytes, 0u);
        expectSameSong(*plain.song, *r.song);
        expectSoundSong(*r.song);
    }
}

TEST(ParserVersions, OneZeroTwoPatternHeaderIsEightBytesWithRowsMinusOne) {
    Module m;
    m.version = 0x0102;
    m.channels = 1;
    m.orders = {0, 1};
    xmb::addPattern(m, 2);
    xmb::setCell(m, 0, 1, 0, xmb::note(20));
    xmb::addPattern(m, 1);
    xmb::setCell(m, 1, 0, 0, xmb::note(21));
    xmb::Layout layout;
    std::vector<uint8_t> bytes = xmb::build(m, &layout);
    // A 1.02 pattern header is 8 bytes. Pattern 0's cells take 3: 0x80 for the empty row 0, and
    // 0x81 then note 20 for row 1.
    EXPECT_EQ(layout.patterns[1] - layout.patterns[0], 8 + 3u);  // 0x80, then 0x81 20
    // Byte 5 of the 1.02 header holds the row count minus one: 1 for this 2-row pattern.
    EXPECT_EQ(bytes[layout.patterns[0] + 5], 1);
    xmb::Parsed r = parseBytes(bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.song->patterns[0].rowCount, 2);
    EXPECT_EQ(cellAt(*r.song, 0, 1, 0).note, 20);
    EXPECT_EQ(r.song->patterns[1].rowCount, 1);
    EXPECT_EQ(cellAt(*r.song, 1, 0, 0).note, 21);
}


TEST(ParserVersions, EveryLayoutAndPackingPlaysTheSameAudio) {
    const Module plain = playback::musicModule();
    // Instrument 1's 8-bit saw steps by two amounts: its packing is exact.
    const xmb::Sample& saw = plain.instruments[0].samples[0];
    ASSERT_FALSE(saw.sixteenBit);
    // packedFrames equal to the frames shows the packing of this saw is exact, so a packed copy
    // must render the same audio.
    ASSERT_EQ(xmb::packedFrames(saw), saw.frames);
    // Six seconds' worth: 6 × 44100 × 4 bytes of rendered output compared byte for byte.
    constexpr uint32_t kBytes = 6 * 44100 * 4;
    engine::Song* song = playback::loadModule(xmb::build(plain));
    ASSERT_NE(song, nullptr);
    const std::vector<uint8_t> reference = playback::renderReference(song, kBytes);
    engine::freeSong(song);
    // The reference must not be all zeros, or silent renders of every layout would pass the
    // comparison.
    ASSERT_NE(std::count(reference.begin(), reference.end(), 0), std::ptrdiff_t(kBytes));

    struct Case {
        const char* name;
        uint16_t version;
        bool packedSaw;
    };
    const Case cases[] = {
        {"1.03", 0x0103, false},
        {"1.02", 0x0102, false},
        {"1.04, packed saw", 0x0104, true},
        {"1.02, packed saw", 0x0102, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Module m = plain;
        m.version = c.version;
        m.instruments[0].samples[0].adpcm = c.packedSaw;
        song = playback::loadModule(xmb::build(m));
        ASSERT_NE(song, nullptr);
        // Every layout, packed or not, must render byte for byte the same output as the 1.04 file.
        EXPECT_TRUE(playback::renderReference(song, kBytes) == reference);
        engine::freeSong(song);
    }
}

// --- Load report -------------------------------------------------------------

TEST(ParserReport, BytesMissingAndWhetherAnySampleSounds) {
    Module m = xmb::smallModule();
    xmb::Sample second = xmb::sample16(std::vector<int16_t>(100, 3));
    xmb::addInstrument(m, second);
    xmb::Layout layout;
    const std::vector<uint8_t> whole = xmb::build(m, &layout);
    // The offset of the second instrument's sample data, the last data in a 1.04 file.
    const size_t lastData = layout.sampleData[1][0];

    Module old = m;
    old.version = 0x0102;
    xmb::Layout oldLayout;
    const std::vector<uint8_t> oldWhole = xmb::build(old, &oldLayout);

    Module silent = xmb::smallModule();
    silent.instruments[0].samples[0].frames.clear();
    Module noInstruments = xmb::smallModule();
    noInstruments.instruments.clear();
    Module trailing = m;
    // Bytes after the last sample are ignored and not counted either way.
    trailing.trailing = {1, 2, 3};

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t missing;
        bool atLeast;
        bool anyFrames;
    };
    // missingBytes is exact when only sample data is cut. When a header is cut, it is a lower
    // bound. hasSampleData says whether any sample loaded with frames.
    const Case cases[] = {
        {"whole file", whole, 0, false, true},
        {"bytes after the last sample", xmb::build(trailing), 0, false, true},
        {"last sample cut by 50 bytes", xmb::truncated(whole, whole.size() - 50), 50, false, true},
        {"last sample missing", xmb::truncated(whole, lastData), 200, false, true},
        {"1.02: sample data cut by 7 bytes", xmb::truncated(oldWhole, oldWhole.size() - 7), 7,
         false, true},
        {"1.02: cut in the patterns, no sample data left",
         xmb::truncated(oldWhole, oldLayout.patterns[0] + 4), 16 + 200, true, false},
        {"cut inside the second instrument's header",
         xmb::truncated(whole, layout.instruments[1] + 40), 263 - 40, true, true},
        {"the signature alone", xmb::truncated(whole, 17), 336 - 17, true, false},
        {"the only sample is empty", xmb::build(silent), 0, false, false},
        {"no instruments", xmb::build(noInstruments), 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmb::Parsed r = parseBytes(c.bytes);
        ASSERT_TRUE(r.ok);
        const engine::LoadReport report = r.song->report;
        if (c.atLeast) {
            EXPECT_GE(report.missingBytes, c.missing);
        } else {
            EXPECT_EQ(report.missingBytes, c.missing);
        }
        EXPECT_EQ(report.missingAtLeast, c.atLeast);
        EXPECT_EQ(report.hasSampleData, c.anyFrames);
    }
    // A load that fails reports nothing, whether it fails at the signature or
    // after the header has been read.
    Module wide = m;
    wide.channelsField = 33;
    // One file fails at the signature, the other at the channel count after the header was read.
    // Both must leave the report all zeros.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{'n', 'o'}, xmb::build(wide)}) {
        xmb::Parsed failed = parseBytes(bytes);
        ASSERT_FALSE(failed.ok);
        EXPECT_EQ(failed.song->report.formatVersion, 0);
        EXPECT_EQ(failed.song->report.missingBytes, 0u);
        EXPECT_FALSE(failed.song->report.missingAtLeast);
        EXPECT_FALSE(failed.song->report.hasSampleData);
    }
}

}  // namespace
