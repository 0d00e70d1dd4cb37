// Every module of the public corpus (real files written by other trackers)
// through the parser, and through loadSongFromFile. The counts are checked against a
// plain walk over the file's own header and size fields, and the channel
// count against the corpus manifest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "player/module/load.h"
#include "player/module/parser.h"
#include "player/module/song.h"
#include "tests/builder/parse_song.h"
#include "tests/corpus.h"

namespace engine = xm::engine;

namespace {

namespace fs = std::filesystem;

const fs::path& kCorpus = corpus::root;

// Files that are not XM modules at all.
const char* const kNotXm[] = {"libxmp-tests/ice21_ambiguous.xm", "taglib/stripped.xm"};

// Files whose layout the loader reads differently from the walk below, by
// design: a pattern's cells are decoded by their count whatever its packed
// size says. They must still load or fail cleanly, with a sound Song.
const char* const kReadDifferently[] = {
    "libxmp-tests/format_xm_pattrunc.xm",  // 44 bytes for 256 cells
};

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | (at + size_t(i) < b.size() ? b[at + size_t(i)] : 0);
    return v;
}

// What the file declares, found by following its size fields (pattern header
// length, packed data size, instrument header size, sample lengths) rather
// than by decoding cells the way the parser does. Files of versions 1.02 and
// 1.03 hold the instruments before the patterns and the sample data last.
struct Declared {
    bool isXm = false;
    uint32_t channels = 0;
    uint32_t songLength = 0;
    uint32_t storedPatterns = 0;
    uint32_t instruments = 0;
    std::vector<uint32_t> patternRows;          // patterns whose header is in the file
    std::vector<uint32_t> samplesPerInstrument; // instruments whose header is in the file: the
                                                // samples kept (all, or beyond 16 those the keymap names)
    std::vector<std::string> instrumentNames;   // as stored, 22 bytes each
    std::vector<std::vector<std::string>> sampleNames;  // of the sample headers in the file
    std::vector<uint8_t> orders;
};

std::string storedBytes(const std::vector<uint8_t>& b, size_t at, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += char(at + i < b.size() ? b[at + i] : 0);
    return text;
}

// A stored name as the loader keeps it: up to the first NUL, without
// trailing spaces.
std::string asText(std::string stored) {
    stored.resize(std::min(stored.find('\0'), stored.size()));
    while (!stored.empty() && stored.back() == ' ') stored.pop_back();
    return stored;
}

// Bytes of one sample's data, from its 40-byte header: ModPlug's packing
// (reserved byte 0xAD, 8-bit) stores a 16-byte table and a nibble per frame.
uint64_t sampleBytes(const std::vector<uint8_t>& b, size_t header) {
    uint64_t length = le(b, header, 4);
    bool packed = le(b, header + 17, 1) == 0xad && !(le(b, header + 14, 1) & 16);
    return packed ? (length ? 16 + (length + 1) / 2 : 0) : length;
}

Declared walk(const std::vector<uint8_t>& b) {
    Declared d;
    static const char kSignature[] = "Extended Module: ";
    if (b.size() < 17 || !std::equal(kSignature, kSignature + 17, b.begin())) return d;
    d.isXm = true;
    uint32_t version = le(b, 58, 2);
    bool samplesLast = version == 0x0102 || version == 0x0103;
    bool shortPatternHeader = version == 0x0102;
    uint64_t headerSize = le(b, 60, 4);
    d.songLength = le(b, 64, 2);
    d.channels = le(b, 68, 2);
    d.storedPatterns = le(b, 70, 2);
    d.instruments = le(b, 72, 2);
    for (size_t i = 0; i < 256; ++i) d.orders.push_back(uint8_t(le(b, 80 + i, 1)));
    uint64_t pos = 60 + headerSize;
    const auto patterns = [&] {
        const uint64_t headerBytes = shortPatternHeader ? 8 : 9;
        for (uint32_t p = 0; p < d.storedPatterns && pos + headerBytes <= b.size(); ++p) {
            size_t at = size_t(pos);
            d.patternRows.push_back(shortPatternHeader ? le(b, at + 5, 1) + 1 : le(b, at + 5, 2));
            pos += le(b, at, 4) + le(b, at + headerBytes - 2, 2);
        }
    };
    const auto instruments = [&](bool withData) {
        for (uint32_t i = 0; i < d.instruments && pos + 29 <= b.size(); ++i) {
            uint64_t size = le(b, size_t(pos), 4);
            uint32_t samples = le(b, size_t(pos) + 27, 2);
            uint32_t kept = 16;
            for (size_t n = 0; n < 96; ++n) kept = std::max(kept, le(b, size_t(pos) + 33 + n, 1) + 1);
            d.samplesPerInstrument.push_back(std::min(samples, kept));
            d.instrumentNames.push_back(storedBytes(b, size_t(pos) + 4, 22));
            d.sampleNames.emplace_back();
            pos += size;
            uint64_t data = 0;
            for (uint32_t s = 0; s < samples; ++s, pos += 40) {
                data += sampleBytes(b, size_t(pos));
                if (pos + 40 <= b.size()) d.sampleNames.back().push_back(storedBytes(b, size_t(pos) + 18, 22));
            }
            if (withData) pos += data;
        }
    };
    if (samplesLast) {
        instruments(false);
        patterns();
    } else {
        patterns();
        instruments(true);
    }
    return d;
}

// Channel counts of the manifest, by path.
std::map<std::string, int> manifestChannels() {
    std::map<std::string, int> channels;
    std::ifstream in(kCorpus / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    int column = -1;
    {
        std::istringstream header(line);
        std::string name;
        for (int i = 0; std::getline(header, name, '\t'); ++i)
            if (name == "channels") column = i;
    }
    while (column >= 0 && std::getline(in, line)) {
        std::istringstream row(line);
        std::string field, path;
        for (int i = 0; std::getline(row, field, '\t'); ++i) {
            if (i == 0) path = field;
            if (i == column && !field.empty()) channels[path] = std::stoi(field);
        }
    }
    return channels;
}

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    if (!fs::is_directory(kCorpus)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus))
        if (entry.is_regular_file() && entry.path().extension() == ".xm")
            files.push_back(fs::relative(entry.path(), kCorpus).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

bool listed(const char* const* list, size_t n, const std::string& file) {
    return std::find(list, list + n, file) != list + n;
}

// The Song is sound whatever the file held: every index playback follows
// lands in storage that exists.
void expectSoundSong(const engine::Song& song) {
    EXPECT_LE(song.numChannels, 32);
    EXPECT_LE(song.songLength, 256);
    EXPECT_GE(song.defaultBpm, 1);
    int positions = song.songLength > 0 ? song.songLength : 1;
    for (int o = 0; o < positions; ++o) {
        ASSERT_LT(song.orderTable[o], song.numPatternsAllocated);
        EXPECT_NE(song.patterns[song.orderTable[o]].cells, nullptr);
    }
    for (int i = 0; i < song.numPatternsAllocated; ++i) {
        EXPECT_GE(song.patterns[i].rowCount, 1);
        EXPECT_LE(song.patterns[i].rowCount, 256);
    }
    for (int i = 0; i < song.numInstruments; ++i)
        for (int s = 0; s < song.instruments[i].numSamples; ++s) {
            const engine::Sample& smp = *song.instruments[i].samples[s];
            EXPECT_EQ(smp.data == nullptr, smp.length == 0);
            EXPECT_LE(uint64_t(smp.loopStart) + smp.loopLength, smp.length);
        }
}

TEST(Corpus, EveryPublicModuleLoadsWithTheCountsOfItsFile) {
    std::vector<std::string> files = corpusFiles();
    REQUIRE_CORPUS(!files.empty());
    std::map<std::string, int> channels = manifestChannels();
    int loaded = 0, rejected = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        std::vector<uint8_t> bytes = readFile(kCorpus / file);
        Declared d = walk(bytes);
        xmb::Parsed r = xmb::parseBytes(bytes);
        r.ok ? ++loaded : ++rejected;
        if (!r.ok) std::printf("rejected: %s: %s\n", file.c_str(), r.error.c_str());
        // The file read whole by the loader gives the same outcome and reason.
        char reason[128] = "";
        engine::Song* fromFile = engine::loadSongFromFile((kCorpus / file).string().c_str(), reason, sizeof reason);
        EXPECT_EQ(fromFile != nullptr, r.ok);
        EXPECT_EQ(std::string(reason), r.error);
        if (fromFile && r.ok) {
            EXPECT_EQ(fromFile->numSamples, r.song->numSamples);
            EXPECT_EQ(fromFile->report.missingBytes, r.song->report.missingBytes);
        }
        engine::freeSong(fromFile);

        if (listed(kNotXm, std::size(kNotXm), file)) {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, "not an XM module");
            continue;
        }
        ASSERT_TRUE(d.isXm);
        bool readDifferently = listed(kReadDifferently, std::size(kReadDifferently), file);
        if (readDifferently) {
            if (r.ok) expectSoundSong(*r.song);
            std::printf("read differently: %s: %s\n", file.c_str(),
                        r.ok ? "loaded" : r.error.c_str());
            continue;
        }
        ASSERT_TRUE(r.ok) << r.error;
        const engine::Song& s = *r.song;
        expectSoundSong(s);
        EXPECT_EQ(s.numChannels, int(d.channels));
        if (channels.count(file)) {
            EXPECT_EQ(s.numChannels, channels[file]) << "manifest";
        }
        EXPECT_EQ(s.songLength, int(std::min<uint32_t>(d.songLength, 256)));
        int numPatterns = 0;
        for (int o = 0; o < s.songLength; ++o) numPatterns = std::max(numPatterns, d.orders[size_t(o)] + 1);
        EXPECT_EQ(s.numPatterns, numPatterns);
        // With a song length of 0 playback still starts at the first order entry.
        int played = s.songLength == 0 ? d.orders[0] + 1 : numPatterns;
        EXPECT_EQ(s.numPatternsAllocated,
                  std::max<int>(int(std::min<uint32_t>(d.storedPatterns, 256)), played));
        for (size_t p = 0; p < d.patternRows.size() && p < 256; ++p) {
            uint32_t rows = d.patternRows[p];
            EXPECT_EQ(uint32_t(s.patterns[p].rowCount), rows == 0 ? 64 : std::min<uint32_t>(rows, 256))
                << "pattern " << p;
        }
        EXPECT_EQ(s.numInstruments, int(std::min<uint32_t>(d.instruments, 128)));
        uint32_t samples = 0;
        for (size_t i = 0; i < d.samplesPerInstrument.size() && i < 128; ++i) {
            const engine::Instrument& ins = s.instruments[i];
            EXPECT_EQ(uint32_t(ins.numSamples), d.samplesPerInstrument[i]) << "instrument " << i + 1;
            EXPECT_EQ(std::string(ins.name), asText(d.instrumentNames[i])) << "instrument " << i + 1;
            for (size_t k = 0; k < d.sampleNames[i].size() && k < size_t(ins.numSamples); ++k) {
                EXPECT_EQ(std::string(ins.samples[k]->name), asText(d.sampleNames[i][k]))
                    << "instrument " << i + 1 << " sample " << k;
            }
            // Numbered in load order; the peak is that of the frames loaded.
            for (int k = 0; k < ins.numSamples; ++k) {
                const engine::Sample& smp = *ins.samples[k];
                EXPECT_EQ(smp.number, ++samples) << "instrument " << i + 1 << " sample " << k;
                int32_t peak = 0;
                for (uint32_t f = 0; f < smp.length; ++f) peak = std::max(peak, std::abs(int32_t(smp.data[f])));
                EXPECT_EQ(smp.peak, peak) << "instrument " << i + 1 << " sample " << k;
            }
        }
        EXPECT_EQ(s.numSamples, samples);
        EXPECT_EQ(std::string(s.trackerName, 20), storedBytes(bytes, 38, 20));
    }
    std::printf("corpus: %zu files, %d loaded, %d rejected\n", files.size(), loaded, rejected);
}

}  // namespace
