// The public API of xmplayer-core (xmplayer/xmplayer.h), used as an outside
// program uses it: this test links xmplayer-core alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/builder/xm_builder.h"
#include "xmplayer/xmplayer.h"

namespace {

// Four-row patterns at speed 6 and 125 bpm: 6 ticks of 882 frames a row.
constexpr int32_t kTickFrames = 882;
constexpr int32_t kRowFrames = 6 * kTickFrames;

xmb::Sample tone() {
    std::vector<int16_t> frames(600);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t(int(i % 40) * 5 - 100);
    xmb::Sample s = xmb::sample8(frames);
    s.loop = xmb::LOOP_FORWARD;
    s.loopStart = 100;
    s.loopLength = 500;
    return s;
}

// One note per pattern on channel 0, a different one each, and a vibrato that
// keeps the sound changing from tick to tick.
xmb::Module rowsModule(std::vector<uint8_t> orders, int patterns) {
    xmb::Module m;
    m.channels = 2;
    m.orders = std::move(orders);
    for (int p = 0; p < patterns; ++p) xmb::addPattern(m, 4);
    xmb::addInstrument(m, tone());
    for (int p = 0; p < patterns; ++p) {
        xmb::setCell(m, p, 0, 0, xmb::note(uint8_t(49 + 5 * p), 1));
        xmb::setCell(m, p, 1, 1, xmb::note(uint8_t(61 + p), 1, 0, 4, 0x46));
    }
    return m;
}

// A song loaded from builder bytes, released at the end of the scope.
struct Loaded {
    explicit Loaded(const xmb::Module& module) {
        const std::vector<uint8_t> bytes = xmb::build(module);
        song = xm::loadSongFromMemory(bytes.data(), bytes.size());
    }
    ~Loaded() { xm::freeSong(song); }
    xm::Song* song;
};

std::vector<int16_t> renderInChunks(xm::Song* song, const std::vector<int32_t>& chunks,
                                    int32_t total, xm::RenderOptions options = {}) {
    std::vector<int16_t> out(size_t(total) * 2);
    EXPECT_TRUE(xm::startRendering(song, options));
    int32_t done = 0;
    for (size_t i = 0; done < total; ++i) {
        const int32_t n = std::min(chunks[i % chunks.size()], total - done);
        EXPECT_EQ(xm::renderFrames(out.data() + size_t(done) * 2, n), n);
        done += n;
    }
    xm::stopRendering();
    return out;
}

TEST(RenderFrames, ChunkSizesDoNotChangeTheSound) {
    Loaded loaded(rowsModule({0, 1, 0}, 2));
    ASSERT_NE(loaded.song, nullptr);
    const int32_t total = 3 * xm::mixRate;
    const std::vector<int16_t> whole = renderInChunks(loaded.song, {total}, total);
    struct Case {
        const char* what;
        std::vector<int32_t> chunks;
    };
    const Case cases[] = {
        {"one frame at a time", {1}},
        {"a block of the ring at a time", {884}},
        {"one frame more than a block", {885}},
        {"uneven sizes", {1000, 1, 3, 4410, 883}},
        {"a second at a time", {xm::mixRate}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderInChunks(loaded.song, c.chunks, total), whole) << c.what;
    EXPECT_NE(whole, std::vector<int16_t>(whole.size(), 0)) << "the fixture must make sound";
}

TEST(RenderFrames, NothingRendersWithoutAStartOrABuffer) {
    Loaded loaded(rowsModule({0}, 1));
    int16_t out[8] = {};
    EXPECT_EQ(xm::renderFrames(out, 4), 0);
    EXPECT_FALSE(xm::startRendering(nullptr));
    ASSERT_TRUE(xm::startRendering(loaded.song));
    EXPECT_EQ(xm::renderFrames(nullptr, 4), 0);
    EXPECT_EQ(xm::renderFrames(out, 0), 0);
    EXPECT_EQ(xm::renderFrames(out, -1), 0);
    EXPECT_EQ(xm::renderFrames(out, 4), 4);
    xm::stopRendering();
    EXPECT_EQ(xm::renderFrames(out, 4), 0);
}

// The rows of one pass, as worked out from each fixture's order list and jumps.
struct PassCase {
    const char* what;
    xmb::Module module;
    int32_t startOrder;
    int32_t rows;
};

std::vector<PassCase> passCases() {
    std::vector<PassCase> cases;
    cases.push_back({"two orders, then the restart", rowsModule({0, 1}, 2), 0, 8});
    cases.push_back({"from the second order to the restart", rowsModule({0, 1}, 2), 1, 4});
    {
        xmb::Module m = rowsModule({0, 1, 2}, 3);
        xmb::setCell(m, 2, 1, 1, xmb::effect(0xB, 1));  // back to order 1
        cases.push_back({"a jump back to an order already played", m, 0, 10});
    }
    {
        xmb::Module m = rowsModule({0}, 1);
        xmb::setCell(m, 0, 0, 1, xmb::effect(0xE, 0x60));
        xmb::setCell(m, 0, 1, 1, xmb::effect(0xE, 0x62));  // rows 0 and 1 three times
        cases.push_back({"rows repeated by a pattern loop", m, 0, 8});
    }
    return cases;
}

TEST(OnePass, PassFramesCountsTheRowsUntilPlaybackRepeats) {
    for (const PassCase& c : passCases()) {
        Loaded loaded(c.module);
        ASSERT_NE(loaded.song, nullptr) << c.what;
        EXPECT_EQ(xm::passFrames(loaded.song, c.startOrder), uint64_t(c.rows) * kRowFrames)
            << c.what;
    }
    EXPECT_EQ(xm::passFrames(nullptr), 0u);
}

TEST(OnePass, AOnePassRenderStopsExactlyAtTheEnd) {
    for (const PassCase& c : passCases()) {
        Loaded loaded(c.module);
        ASSERT_TRUE(xm::startRendering(loaded.song, {c.startOrder, true})) << c.what;
        std::vector<int16_t> chunk(1000 * 2);
        int64_t total = 0;
        int32_t got = 0;
        while ((got = xm::renderFrames(chunk.data(), 1000)) == 1000) total += got;
        total += got;
        EXPECT_EQ(total, int64_t(c.rows) * kRowFrames) << c.what;
        EXPECT_EQ(xm::renderFrames(chunk.data(), 1000), 0) << c.what;
        EXPECT_TRUE(xm::renderPosition().passEnded) << c.what;
        xm::stopRendering();
    }
}

TEST(StartOrder, StartsAtThatOrderPositionsFirstRow) {
    // Order 1 of {0, 1} sounds as order 0 of {1}, the same patterns.
    Loaded both(rowsModule({0, 1}, 2));
    Loaded second(rowsModule({1}, 2));
    const int32_t frames = 3 * kRowFrames;
    EXPECT_EQ(renderInChunks(both.song, {1000}, frames, {1, false}),
              renderInChunks(second.song, {1000}, frames));
    EXPECT_NE(renderInChunks(both.song, {1000}, frames, {1, false}),
              renderInChunks(both.song, {1000}, frames));
}

TEST(StartOrder, OrderPositionsTheSongDoesNotHaveAreRefused) {
    Loaded loaded(rowsModule({0, 1}, 2));
    for (int32_t order : {-1, 2, 255}) {
        EXPECT_FALSE(xm::startRendering(loaded.song, {order, false})) << order;
        EXPECT_EQ(xm::passFrames(loaded.song, order), 0u) << order;
        int16_t out[2];
        EXPECT_EQ(xm::renderFrames(out, 1), 0) << order;
    }
}

TEST(RenderPosition, FollowsTheRowsAndTheEndOfThePass) {
    Loaded loaded(rowsModule({0, 1}, 2));
    EXPECT_EQ(xm::renderPosition().frame, 0u);  // nothing renders: all zero
    ASSERT_TRUE(xm::startRendering(loaded.song));
    std::vector<int16_t> out(size_t(8 * kRowFrames) * 2);
    // Five rows and 10 frames: the ticks run up to the end of the 30th block
    // (frame 26520), the last at 26460, the first tick of row 5: order 1, row 1.
    ASSERT_EQ(xm::renderFrames(out.data(), 5 * kRowFrames + 10), 5 * kRowFrames + 10);
    xm::Position at = xm::renderPosition();
    EXPECT_EQ(at.frame, uint64_t(5 * kRowFrames + 10));
    EXPECT_EQ(at.order, 1);
    EXPECT_EQ(at.pattern, 1);
    EXPECT_EQ(at.row, 1);
    EXPECT_FALSE(at.passEnded);
    // On to the end of the pass (8 rows); the song plays on.
    ASSERT_EQ(xm::renderFrames(out.data(), 3 * kRowFrames - 11), 3 * kRowFrames - 11);
    EXPECT_FALSE(xm::renderPosition().passEnded);
    ASSERT_EQ(xm::renderFrames(out.data(), 1), 1);
    EXPECT_TRUE(xm::renderPosition().passEnded);
    ASSERT_EQ(xm::renderFrames(out.data(), kRowFrames), kRowFrames);
    at = xm::renderPosition();
    EXPECT_EQ(at.order, 0);
    EXPECT_EQ(at.row, 1);
    xm::stopRendering();
    EXPECT_EQ(xm::renderPosition().frame, 0u);
}

struct Observed {
    std::vector<xm::TickInfo> ticks;
    std::vector<xm::ChannelInfo> firstChannel;
    xm::ChannelInfo beyond{};
};

void observeTick(const xm::TickInfo& tick, void* context) {
    auto* seen = static_cast<Observed*>(context);
    seen->ticks.push_back(tick);
    seen->firstChannel.push_back(xm::channelInfo(0));
    seen->beyond = xm::channelInfo(tick.channels);
}

TEST(TickObserver, SeesEveryTickWithItsFrameRowAndChannels) {
    Loaded loaded(rowsModule({0, 1}, 2));
    Observed seen;
    xm::setTickObserver(observeTick, &seen);
    ASSERT_TRUE(xm::startRendering(loaded.song));
    std::vector<int16_t> out(size_t(kRowFrames) * 2 * 5);
    xm::renderFrames(out.data(), 4 * kRowFrames + 1);
    xm::setTickObserver(nullptr, nullptr);
    xm::renderFrames(out.data(), kRowFrames);  // no longer observed
    xm::stopRendering();

    // Every tick of four rows and the first of the fifth (they run before
    // their frames are mixed, a block at a time), and no more.
    ASSERT_EQ(seen.ticks.size(), 25u);
    for (size_t i = 0; i < seen.ticks.size(); ++i) {
        EXPECT_EQ(seen.ticks[i].frame, uint64_t(i) * kTickFrames) << i;
        EXPECT_EQ(seen.ticks[i].tick, int32_t(i % 6)) << i;
        EXPECT_EQ(seen.ticks[i].channels, 2) << i;
        EXPECT_FALSE(seen.ticks[i].passEnded) << i;
    }
    const xm::TickInfo& fifthRow = seen.ticks[24];
    EXPECT_EQ(fifthRow.order, 1);
    EXPECT_EQ(fifthRow.pattern, 1);
    EXPECT_EQ(fifthRow.row, 0);
    // The note C-4 + 5 semitones (stored 54, 0-based 53) starts on channel 0.
    EXPECT_EQ(seen.firstChannel[24].note, 53);
    EXPECT_EQ(seen.firstChannel[24].instrument, 0);
    EXPECT_EQ(seen.firstChannel[24].volume, 64);
    EXPECT_TRUE(seen.firstChannel[24].updateFlags & xm::TRIGGER);
    EXPECT_FALSE(seen.firstChannel[1].updateFlags & xm::TRIGGER);  // the next tick only plays on
    EXPECT_EQ(seen.beyond.note, 0);
    EXPECT_EQ(seen.beyond.updateFlags, 0);
}

TEST(Loading, SongInfoTellsTitleLengthAndCounts) {
    struct Case {
        const char* what;
        std::string name;
        const char* title;
    };
    const Case cases[] = {
        {"padded with NULs", "Veltrane", "Veltrane"},
        {"trailing spaces removed, leading kept", "  two words   ", "  two words"},
        {"all twenty bytes", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        {"a NUL ends it", std::string("cut\0after", 9), "cut"},
        {"no name", "", ""},
    };
    for (const Case& c : cases) {
        xmb::Module m = rowsModule({0, 1, 0}, 2);
        m.name = c.name;
        m.restart = 1;
        Loaded loaded(m);
        ASSERT_NE(loaded.song, nullptr) << c.what;
        const xm::SongInfo info = xm::songInfo(loaded.song);
        EXPECT_STREQ(info.title, c.title) << c.what;
        EXPECT_EQ(info.length, 3) << c.what;
        EXPECT_EQ(info.restartPosition, 1) << c.what;
        EXPECT_EQ(info.channels, 2) << c.what;
        EXPECT_EQ(info.patterns, 2) << c.what;
        EXPECT_EQ(info.instruments, 1) << c.what;
    }
    EXPECT_STREQ(xm::songInfo(nullptr).title, "");
    EXPECT_EQ(xm::songInfo(nullptr).length, 0);
}

TEST(Loading, FailuresGiveNullAndSayWhy) {
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    xmb::Module manySamples = rowsModule({0}, 1);
    manySamples.instruments[0].sampleCountField = 17;
    const std::vector<uint8_t> tooMany = xmb::build(manySamples);
    struct Case {
        const char* what;
        const void* data;
        size_t size;
        const char* reason;
    };
    const Case cases[] = {
        {"not a module", text.data(), text.size(), "not an XM module"},
        {"no bytes", nullptr, 0, "not an XM module"},
        {"too many samples", tooMany.data(), tooMany.size(), "too many samples in instrument 1"},
        {"beyond what a stream addresses", text.data(), size_t(1) << 31, "too large for a module"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xm::loadSongFromMemory(c.data, c.size), nullptr) << c.what;
        EXPECT_STREQ(xm::lastParseError(), c.reason) << c.what;
    }
    EXPECT_EQ(xm::loadSongFromFile("/nonexistent/song.xm"), nullptr);
    EXPECT_STREQ(xm::lastParseError(), "cannot open the file");
    // A load that works leaves no reason behind.
    Loaded loaded(rowsModule({0}, 1));
    EXPECT_NE(loaded.song, nullptr);
    EXPECT_STREQ(xm::lastParseError(), "");
    EXPECT_FALSE(xm::freeSong(nullptr));
}

TEST(Loading, TheLoadReportSaysWhatTheFileLacks) {
    xmb::Layout layout;
    const std::vector<uint8_t> whole = xmb::build(rowsModule({0}, 1), &layout);
    const std::vector<uint8_t> cut = xmb::truncated(whole, whole.size() - 10);
    xmb::Module silent = rowsModule({0}, 1);
    silent.instruments[0].samples[0].frames.clear();
    const std::vector<uint8_t> soundless = xmb::build(silent);

    xm::Song* song = xm::loadSongFromMemory(cut.data(), cut.size());
    ASSERT_NE(song, nullptr);
    xm::LoadReport report = xm::lastLoadReport();
    EXPECT_EQ(report.formatVersion, 0x0104);
    EXPECT_EQ(report.missingBytes, 10u);
    EXPECT_FALSE(report.missingAtLeast);
    EXPECT_TRUE(report.hasSampleData);
    xm::freeSong(song);

    song = xm::loadSongFromMemory(soundless.data(), soundless.size());
    ASSERT_NE(song, nullptr) << "the engine loads it; the tools refuse it";
    EXPECT_FALSE(xm::lastLoadReport().hasSampleData);
    EXPECT_EQ(xm::lastLoadReport().missingBytes, 0u);
    xm::freeSong(song);

    // A failed load, also one that never reaches the parser, reports nothing.
    EXPECT_EQ(xm::loadSongFromFile("/nonexistent/song.xm"), nullptr);
    report = xm::lastLoadReport();
    EXPECT_EQ(report.formatVersion, 0);
    EXPECT_EQ(report.missingBytes, 0u);
    EXPECT_FALSE(report.hasSampleData);
}

TEST(Loading, AFileLoadsAsItsBytesDo) {
    const std::vector<uint8_t> bytes = xmb::build(rowsModule({0, 1}, 2));
    const std::string path = testing::TempDir() + "api_test_song.xm";
    ASSERT_TRUE(xmb::writeFile(path, bytes));
    xm::Song* fromFile = xm::loadSongFromFile(path.c_str());
    std::remove(path.c_str());
    ASSERT_NE(fromFile, nullptr);
    Loaded fromMemory(rowsModule({0, 1}, 2));
    EXPECT_EQ(renderInChunks(fromFile, {4096}, 2 * kRowFrames),
              renderInChunks(fromMemory.song, {4096}, 2 * kRowFrames));
    xm::freeSong(fromFile);
}

TEST(Loading, FreeingTheRenderedSongEndsTheRender) {
    xm::Song* song = nullptr;
    {
        const std::vector<uint8_t> bytes = xmb::build(rowsModule({0}, 1));
        song = xm::loadSongFromMemory(bytes.data(), bytes.size());
    }
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(xm::startRendering(song));
    int16_t out[2 * 100];
    ASSERT_EQ(xm::renderFrames(out, 100), 100);
    EXPECT_TRUE(xm::freeSong(song));
    EXPECT_EQ(xm::renderFrames(out, 100), 0);
    EXPECT_EQ(xm::renderPosition().frame, 0u);
}


// E5F beside C-4: FastTracker 2 tunes that very note (its period 4608 less
// 4 x 14), the engine's own rule only the notes after it.
xmb::Module finetunedNote() {
    xmb::Module m = rowsModule({0}, 1);
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, 0, 0xE, 0x5F));
    return m;
}

void observeFirstChannel(const xm::TickInfo&, void* context) {
    static_cast<Observed*>(context)->firstChannel.push_back(xm::channelInfo(0));
}

TEST(PlaybackMode, ChosenPerSongAndTakenUpByTheNextStart) {
    // Two notes that sound otherwise in FT2 mode (its pan law, its vibrato).
    Loaded loaded(rowsModule({0}, 1));
    ASSERT_NE(loaded.song, nullptr);
    EXPECT_EQ(xm::playbackMode(loaded.song), xm::PLAYBACK_DEFAULT);
    EXPECT_FALSE(xm::setPlaybackMode(nullptr, xm::PLAYBACK_FT2));
    EXPECT_EQ(xm::playbackMode(nullptr), xm::PLAYBACK_DEFAULT);
    EXPECT_FALSE(xm::setPlaybackMode(loaded.song, xm::PlaybackMode(2)));
    EXPECT_EQ(xm::playbackMode(loaded.song), xm::PLAYBACK_DEFAULT);

    const std::vector<int16_t> standard = renderInChunks(loaded.song, {4096}, 2 * kRowFrames);
    ASSERT_TRUE(xm::setPlaybackMode(loaded.song, xm::PLAYBACK_FT2));
    EXPECT_EQ(xm::playbackMode(loaded.song), xm::PLAYBACK_FT2);
    const std::vector<int16_t> ft2 = renderInChunks(loaded.song, {4096}, 2 * kRowFrames);
    EXPECT_NE(standard, ft2);

    // A render goes on in the mode it began in.
    ASSERT_TRUE(xm::setPlaybackMode(loaded.song, xm::PLAYBACK_DEFAULT));
    ASSERT_TRUE(xm::startRendering(loaded.song));
    std::vector<int16_t> out(size_t(2) * kRowFrames * 2);
    ASSERT_EQ(xm::renderFrames(out.data(), kRowFrames), kRowFrames);
    ASSERT_TRUE(xm::setPlaybackMode(loaded.song, xm::PLAYBACK_FT2));
    ASSERT_EQ(xm::renderFrames(out.data() + size_t(kRowFrames) * 2, kRowFrames), kRowFrames);
    xm::stopRendering();
    EXPECT_EQ(out, standard);
    EXPECT_EQ(renderInChunks(loaded.song, {4096}, 2 * kRowFrames), ft2);
}

TEST(PlaybackMode, ChannelInfoInFt2ModeShowsThePeriodHeard) {
    Loaded loaded(finetunedNote());
    Observed seen;
    xm::setTickObserver(observeFirstChannel, &seen);
    renderInChunks(loaded.song, {4096}, kTickFrames);
    const size_t ft2Start = seen.firstChannel.size();
    ASSERT_TRUE(xm::setPlaybackMode(loaded.song, xm::PLAYBACK_FT2));
    renderInChunks(loaded.song, {4096}, kTickFrames);
    xm::setTickObserver(nullptr, nullptr);
    ASSERT_GT(ft2Start, 0u);
    ASSERT_GT(seen.firstChannel.size(), ft2Start);
    const xm::ChannelInfo& standard = seen.firstChannel.front();
    const xm::ChannelInfo& ft2 = seen.firstChannel[ft2Start];
    EXPECT_EQ(standard.note, 48);
    EXPECT_EQ(standard.period, 4608);
    EXPECT_EQ(ft2.note, 48);
    EXPECT_EQ(ft2.instrument, 0);
    EXPECT_EQ(ft2.volume, 64);
    EXPECT_EQ(ft2.period, 4552);
    EXPECT_TRUE(ft2.updateFlags & xm::TRIGGER);
}

}  // namespace
