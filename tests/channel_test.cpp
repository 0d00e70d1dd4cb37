// Channels and tempo: the tick length in frames for a tempo, and the channel
// reset for a newly struck sample.
#include <gtest/gtest.h>

#include <vector>

#include "player/play/channel.h"
#include "player/play/player.h"
#include "player/play/tempo.h"

namespace xm::engine {
namespace {

// samplesPerTick is rate x 5 / (2 x bpm), cut to whole frames. At 44100 Hz this gives 220500 / 64
// = 3445.3, so 3445 for 32 bpm, and 110250 for 1 bpm.
TEST(SetBpm, TickLengthsInFrames) {
    struct Case {
        int32_t bpm;
        int32_t frames;
    } cases[] = {
        {32, 3445}, {125, 882}, {130, 848}, {255, 432}, {1, 110250}, {1023, 107},
        // A tempo below 1 plays as the slowest tempo: a tick never lasts 0 frames.
        {0, 110250}, {-40, 110250},
        // Far beyond any stored tempo the tick still lasts a frame.
        {32767, 3}, {1000000, 1},
    };
    Player player{};
    player.rate = kDefaultRate;
    for (const Case& c : cases) {
        // The same player is reused, so each case must overwrite the previous tick length.
        setBpm(&player, c.bpm);
        EXPECT_EQ(player.samplesPerTick, c.frames) << c.bpm;
    }
}

// At every rate a tick lasts as long: 2.5 s / bpm, cut to whole frames of that rate.
TEST(SetBpm, EqualsWholeFramesOfTwoAndAHalfSecondsPerBeat) {
    // The product is formed in 64 bits. ASSERT stops at the first wrong pair rather than printing
    // up to thousands of failures.
    for (int32_t rate : {kLowestRate, 22050, kDefaultRate, 48000, 96000, kHighestRate}) {
        Player player{};
        player.rate = rate;
        for (int32_t bpm = 1; bpm <= 1023; ++bpm) {
            setBpm(&player, bpm);
            ASSERT_EQ(player.samplesPerTick, int64_t{rate} * 5 / (2 * bpm)) << rate << " Hz, " << bpm << " bpm";
            // The stored tempo is the one passed in, since every bpm here is between 1 and 1023.
            ASSERT_EQ(player.bpm, bpm);
        }
    }
}

// Passes when the call returns without touching memory.
TEST(SetBpm, NullPlayerIsIgnored) { setBpm(nullptr, 125); }

// Every field starts away from its reset value, so each expectation shows that a reset really took
// place.
TEST(ResetChannelFromSample, RestartsEnvelopesFadeoutAndModulators) {
    Sample sample{};
    sample.volume = 48;
    sample.panning = 200;

    Channel channel{};
    channel.updateFlags = TRIGGER;
    channel.volumeEnvelopeValue = 3;
    channel.volumeEnvelopePoint = 5;
    channel.volumeEnvelopeTick = 77;
    channel.volumeEnvelopeStep = -400;
    channel.volumeEnvelopeFrac = 11 << 16;
    channel.volumeEnvelopeDone = 1;
    channel.panEnvelopeValue = 60;
    channel.panEnvelopePoint = 2;
    channel.panEnvelopeTick = 30;
    channel.panEnvelopeStep = 9;
    channel.panEnvelopeFrac = 60 << 16;
    channel.panEnvelopeDone = 1;
    channel.keyOff = 1;
    channel.fadeoutVolume = 100;
    channel.autoVibratoSweepCount = 9;
    channel.autoVibratoPosition = 130;
    channel.tremorCounter = 4;

    resetChannelFromSample(&channel, &sample);

    EXPECT_EQ(channel.volume, 48);
    EXPECT_EQ(channel.pan, 200);
    // The volume envelope restarts at its top, 64, and the pan envelope at its middle, 32.
    EXPECT_EQ(channel.volumeEnvelopeValue, 64);
    EXPECT_EQ(channel.volumeEnvelopePoint, 0);
    EXPECT_EQ(channel.volumeEnvelopeTick, 0);
    EXPECT_EQ(channel.volumeEnvelopeStep, 0);
    EXPECT_EQ(channel.volumeEnvelopeDone, 0);
    EXPECT_EQ(channel.panEnvelopeValue, 32);
    EXPECT_EQ(channel.panEnvelopePoint, 0);
    EXPECT_EQ(channel.panEnvelopeTick, 0);
    EXPECT_EQ(channel.panEnvelopeStep, 0);
    EXPECT_EQ(channel.panEnvelopeDone, 0);
    // The fractions are set only when the envelope reaches its first point.
    EXPECT_EQ(channel.volumeEnvelopeFrac, 11 << 16);
    EXPECT_EQ(channel.panEnvelopeFrac, 60 << 16);
    EXPECT_EQ(channel.keyOff, 0);
    // 65536 is full fadeout volume, as it is before any key off.
    EXPECT_EQ(channel.fadeoutVolume, 65536);
    EXPECT_EQ(channel.autoVibratoSweepCount, 0);
    EXPECT_EQ(channel.autoVibratoPosition, 0);
    EXPECT_EQ(channel.tremorCounter, 0);
    // The trigger set before the call stays, and volume and pan updates are added to it.
    EXPECT_EQ(channel.updateFlags, TRIGGER | VOLUME | PAN);
}

// The cases show that bit 0x04 keeps the vibrato phase and bit 0x40 keeps the tremolo phase;
// otherwise each phase is reset to 0. For example, 0x07 keeps vibrato, 0x33 resets both and 0xF3
// keeps only tremolo.
TEST(ResetChannelFromSample, WaveControlNibblesKeepTheirPhases) {
    struct Case {
        uint8_t waveControl;
        int8_t expectedVibrato;
        int8_t expectedTremolo;
    };
    const std::vector<Case> cases = {
        {0x00, 0, 0}, {0x33, 0, 0}, {0x40, 0, -7}, {0x04, 12, 0}, {0x44, 12, -7}, {0x07, 12, 0}, {0xF3, 0, -7},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.vibratoPosition = 12;
        channel.tremoloPosition = -7;
        resetChannelFromSample(&channel, &emptySample);
        EXPECT_EQ(channel.vibratoPosition, c.expectedVibrato) << "waveControl " << int(c.waveControl);
        EXPECT_EQ(channel.tremoloPosition, c.expectedTremolo) << "waveControl " << int(c.waveControl);
    }
}

TEST(ResetChannelFromSample, EmptySampleSilencesTheChannel) {
    Channel channel{};
    channel.volume = 50;
    channel.pan = 99;
    // Volume and pan come from the sample, so the empty sample leaves both at 0.
    resetChannelFromSample(&channel, &emptySample);
    EXPECT_EQ(channel.volume, 0);
    EXPECT_EQ(channel.pan, 0);
}

}  // namespace
}  // namespace xm::engine
