#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/test/test_resource.h"
#include "platform/test/test_thread.h"
#include "platform/test/test_wave_out.h"
#include "playback/resource_streams.h"
#include "player/module/load.h"
#include "player/play/start.h"
#include "player/module/parser.h"
#include "player/module/memory_file.h"
#include "player/play/sequencer.h"
#include "player/module/stream.h"
#include "tests/playback_fixture.h"

namespace {

using playback::kBlockBytes;
using playback::PlaybackTest;

// Resource streams that count how often a stream was opened and closed.
int opened = 0;
int closed = 0;
void* countingOpen(const char* name) {
    void* file = xm::openResourceFile(name);
    if (file) opened++;
    return file;
}
void countingClose(void* file) {
    closed++;
    xm::closeResourceFile(file);
}
void* refusingOpen(const char*) { return nullptr; }

std::vector<uint8_t> moduleBytes;

void installCounting(const std::vector<uint8_t>& bytes) {
    moduleBytes = bytes;
    platform::setTestResource(moduleBytes.data(), int32_t(moduleBytes.size()));
    xm::setStreamCallbacks(countingOpen, countingClose, xm::readResourceFile,
                           xm::seekResourceFile, xm::tellResourceFile);
    opened = closed = 0;
}

void sampleCallback(void*, int32_t, int32_t, int32_t, int32_t) {}

TEST(LoadSong, LoadsInstallsTheSequencerAndClosesTheStream) {
    installCounting(xmb::build(playback::musicModule()));
    xm::Song* song = xm::loadSong("XMFILE", sampleCallback);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->tickHandler, &xm::songTick);
    EXPECT_EQ(song->sampleLoadCallback, &sampleCallback);
    EXPECT_EQ(song->numChannels, 4);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(xm::freeSong(song));
}

// Each rejected load gives null with the stream closed; LeakSanitizer checks
// at exit that nothing of the half-built song stays allocated.
TEST(LoadSong, RejectedModulesGiveNullAndCloseTheStream) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;  // part of lastParseError()
    };
    xmb::Module wrongSignature = playback::musicModule();
    wrongSignature.signature = std::array<char, 17>{'E', 'x', 't', 'e', 'n', 'd', 'e', 'd', ' ',
                                                    'M', 'o', 'd', 'u', 'l', 'x', ':', ' '};
    xmb::Module thirdInstrument = playback::musicModule();
    xmb::addInstrument(thirdInstrument, playback::toneSample(false, 30));
    thirdInstrument.instruments[2].sampleCountField = 17;
    xmb::Module tooManyChannels = playback::musicModule();
    tooManyChannels.channelsField = 33;
    const Case cases[] = {
        {"wrong signature", xmb::build(wrongSignature), "not an XM module"},
        {"17 samples in the third instrument", xmb::build(thirdInstrument),
         "too many samples in instrument 3"},
        {"33 channels", xmb::build(tooManyChannels), "too many channels"},
        {"a single byte", {uint8_t('x')}, "not an XM module"},
    };
    for (const Case& c : cases) {
        installCounting(c.bytes);
        EXPECT_EQ(xm::loadSong("XMFILE", nullptr), nullptr) << c.what;
        EXPECT_EQ(opened, 1) << c.what;
        EXPECT_EQ(closed, 1) << c.what;
        EXPECT_NE(std::strstr(xm::lastParseError(), c.reason), nullptr)
            << c.what << ": " << xm::lastParseError();
    }
}

TEST(LoadSong, NameThatDoesNotOpenGivesNull) {
    xm::setStreamCallbacks(refusingOpen, countingClose, xm::readResourceFile, xm::seekResourceFile,
                           xm::tellResourceFile);
    closed = 0;
    EXPECT_EQ(xm::loadSong("XMFILE", nullptr), nullptr);
    EXPECT_EQ(closed, 0);
    xm::installResourceStreams();
}

TEST(FreeSong, NullDoesNothing) { EXPECT_FALSE(xm::freeSong(nullptr)); }

// A song as the parser may leave it: instruments whose slots above numSamples
// are the shared empty sample, patterns of which some have no cells.
TEST(FreeSong, ReleasesAHalfBuiltSong) {
    auto* song = static_cast<xm::Song*>(std::calloc(1, sizeof(xm::Song)));
    song->numInstruments = 2;
    song->instruments = static_cast<xm::Instrument*>(std::calloc(2, sizeof(xm::Instrument)));
    for (xm::Sample*& slot : song->instruments[0].samples) slot = &xm::emptySample;
    for (xm::Sample*& slot : song->instruments[1].samples) slot = &xm::emptySample;
    song->instruments[0].numSamples = 2;
    for (int s = 0; s < 2; ++s) {
        auto* sample = static_cast<xm::Sample*>(std::calloc(1, sizeof(xm::Sample)));
        sample->data = s == 0 ? static_cast<int16_t*>(std::calloc(24, sizeof(int16_t))) : nullptr;
        song->instruments[0].samples[s] = sample;
    }
    song->numPatternsAllocated = 3;
    song->patterns = static_cast<xm::Pattern*>(std::calloc(3, sizeof(xm::Pattern)));
    song->patterns[1].cells = static_cast<xm::PatternCell*>(std::calloc(8, sizeof(xm::PatternCell)));
    EXPECT_TRUE(xm::freeSong(song));
}

TEST_F(PlaybackTest, FreeingThePlayingSongEndsPlaybackFirst) {
    xm::Song* song = load(playback::musicModule());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(xm::playSong(song));
    playback::playOn(140 * kBlockBytes, 30 * kBlockBytes);
    EXPECT_TRUE(release(song));
    EXPECT_TRUE(playback::stopped());
}

// Releasing another song (say, a second module that failed to load) must not
// touch what plays.
TEST_F(PlaybackTest, FreeingAnotherSongLeavesPlaybackAlone) {
    xm::Song* playing = load(playback::musicModule(49));
    xm::Song* other = load(playback::musicModule(40));
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(other, nullptr);
    const std::vector<uint8_t> reference = playback::renderReference(playing, 200 * kBlockBytes);
    ASSERT_TRUE(xm::playSong(playing));
    playback::playOn(60 * kBlockBytes, 30 * kBlockBytes);
    EXPECT_TRUE(release(other));
    EXPECT_EQ(xm::playingSong, playing);
    EXPECT_TRUE(platform::testWaveOutPlaying());
    EXPECT_EQ(platform::testLiveThreads(), 1);
    playback::playOn(140 * kBlockBytes, 30 * kBlockBytes);
    EXPECT_EQ(platform::testWaveOutCapture(), reference);
}

}  // namespace
