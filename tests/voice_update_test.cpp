// Voice update: volume, pan, gains and step from a channel, note starts on the
// partner voice, the zero-period guard and rewinds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "player/mix/mixer.h"
#include "player/mix/voice_update.h"
#include "player/play/player.h"

namespace xm::engine {
namespace {

// A player at 44100 frames per second with full global volume, of a song
// that holds nothing but its frequency table; channel 0 works on voice 5.
class VoiceUpdateTest : public ::testing::Test {
protected:
    // Each test starts from this state. The song uses linear frequencies and the channel is
    // pointed at voice 5. The volume envelope (64) and the fadeout (65536) are at their full
    // values, and a pan envelope of 32 leaves the pan as it is, as the neutral-envelope case below
    // shows.
    void SetUp() override {
        song.flags = SONG_LINEAR_FREQUENCIES;
        player.song = &song;
        player.rate = kDefaultRate;
        player.globalVolume = 64;
        computeRampLength(&player);
        resetVoices(&player);
        channel = Channel{};
        channel.voice = &voices[5];
        channel.volumeEnvelopeValue = 64;
        channel.panEnvelopeValue = 32;
        channel.fadeoutVolume = 65536;
        // The buffer holds kSpareFrames more frames than the sample's length of 4000.
        // HandOverCrossFadesInTheMixer fills it with a constant level so the voices have something
        // to play.
        frames.assign(4000 + kSpareFrames, 0);
        looped.data = frames.data();
        looped.length = 4000;
        looped.loopStart = 1000;
        looped.loopLength = 2000;
        // A forward loop from frame 1000 for 2000 frames ends at frame 3000. The start-offset
        // cases below are measured against that end.
        looped.loopMode = LOOP_FORWARD;
    }

    // Sets the flags updateVoice is to act on, then runs it. Several tests read
    // channel.updateFlags afterwards to see which flags it dropped or kept. The default
    // emptySample leaves a triggered voice with no sample at all.
    void update(uint8_t flags, const Sample* sample = &emptySample) {
        channel.updateFlags = flags;
        updateVoice(&player, &channel, sample);
    }

    Song song{};
    Player player{};
    // Points into player.voices, so it must stay declared after player, since members are
    // initialised in declaration order.
    Voice* const voices = player.voices;
    Channel channel{};
    std::vector<int16_t> frames;
    Sample looped{};
};

// The cases multiply channel volume plus its delta, envelope, fadeout and global volume, scaled so
// all-full gives 127 and held to 0..255. For the envelope case: 127.5 × 32/64 × 32768/65536 ×
// 48/64 ≈ 23.9, truncated to 23. For half volume: 63.75, truncated to 63.
TEST_F(VoiceUpdateTest, VoiceVolume) {
    struct Case {
        const char* what;
        int32_t volume, delta, envelope, fadeout, global;
        int32_t expected;
    } cases[] = {
        {"every factor full: 127.5 truncated", 64, 0, 64, 65536, 64, 127},
        {"half volume", 32, 0, 64, 65536, 64, 63},
        {"faded out", 64, 0, 64, 0, 64, 0},
        {"tremolo offset counts", 40, -8, 64, 65536, 64, 63},
        {"envelope and global volume", 64, 0, 32, 32768, 48, 23},
        {"negative sum stays silent", 0, -10, 64, 65536, 64, 0},
        {"far beyond the range stops at full gain", 64, 1000, 64, 65536, 64, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        channel.volume = c.volume;
        channel.volumeDelta = c.delta;
        channel.volumeEnvelopeValue = c.envelope;
        channel.fadeoutVolume = c.fadeout;
        player.globalVolume = c.global;
        // Each case sets every field the volume depends on, so no case leans on the one before.
        update(VOLUME);
        EXPECT_EQ(channel.voice->volume, c.expected);
    }
}

// Pan 0 is left, 255 right; the left gain is the first sample of a frame.
TEST_F(VoiceUpdateTest, GainsFollowVolumeAndPan) {
    // The expected gains match volume × (255 − pan) / 255 on the left and volume × pan / 255 on
    // the right, truncated. For example, 127 at pan 64 gives 127 × 191 / 255 ≈ 95.1, so 95, and
    // 127 × 64 / 255 ≈ 31.9, so 31.
    struct Case {
        int32_t volume, pan, left, right;
    } cases[] = {
        {100, 255, 0, 100}, {100, 0, 100, 0}, {127, 128, 63, 63},
        {127, 64, 95, 31},  {255, 1, 254, 1}, {0, 200, 0, 0},
    };
    for (const Case& c : cases) {
        // Through a pan change, which reads the voice's volume ...
        Voice& v = *channel.voice;
        v.volume = c.volume;
        channel.pan = c.pan;
        update(PAN);
        EXPECT_EQ(v.pan, c.pan);
        EXPECT_EQ(v.leftVolume, c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(v.rightVolume, c.right) << c.volume << " " << c.pan;
    }
    // ... and through a volume change, which reads the voice's pan.
    Voice& v = *channel.voice;
    // Pan 255 sends all of the full volume of 127 to the right. Channel volume 64, with the
    // envelope and global volume of 64, is the all-full case.
    v.pan = 255;
    channel.volume = 64;
    channel.fadeoutVolume = 65536;
    update(VOLUME);
    EXPECT_EQ(v.volume, 127);
    EXPECT_EQ(v.leftVolume, 0);
    EXPECT_EQ(v.rightVolume, 127);
}

// The envelope moves the pan by a multiplier times (envelope − 32), and the multiplier shrinks
// towards the edges. It is 4 at the centre, so 128 + 4 × 32 = 256, clamped to 255. It is 3 at 160,
// so 160 + 3 × 8 = 184. It is 0 at 20, so either envelope extreme leaves 20. The pans slid out of
// range end clamped at 0 or 255.
TEST_F(VoiceUpdateTest, PanWithEnvelope) {
    struct Case {
        const char* what;
        int32_t pan, envelope, expected;
    } cases[] = {
        {"centre, envelope top: 128 + 4 x 32 clamped", 128, 64, 255},
        {"near the left edge the envelope does nothing", 20, 0, 20},
        {"near the left edge, other end", 20, 64, 20},
        {"multiplier 3 below the centre", 100, 0, 4},
        {"multiplier 3 above the centre", 160, 40, 184},
        {"multiplier 2", 64, 48, 96},
        {"multiplier 1", 224, 0, 192},
        {"neutral envelope", 77, 32, 77},
        {"pan slid below 0: negative multiplier, then clamped", -40, 0, 0},
        {"pan slid above 255", 300, 64, 255},
        {"pan slid above 255, envelope pulls it back", 300, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        channel.pan = c.pan;
        channel.panEnvelopeValue = c.envelope;
        update(PAN);
        EXPECT_EQ(channel.voice->pan, c.expected);
    }
}

// Step and stepFrac form a fixed-point count of sample frames per output frame with a 32-bit
// fraction: 8363 / 44100 × 2^32 ≈ 814485521. In linear mode 768 period units are one octave, so
// 3840 doubles the 8363 Hz of 4608.
TEST_F(VoiceUpdateTest, StepFromPeriod) {
    struct Case {
        const char* what;
        bool linear;
        int32_t period, delta;
        uint32_t step, stepFrac;
    } cases[] = {
        {"linear 4608: 8363 Hz", true, 4608, 0, 0, 814485521u},
        {"linear 3840: 16726 Hz", true, 3840, 0, 0, 1628971042u},
        {"linear 5376: 4181 Hz", true, 5376, 0, 0, 407194064u},
        // The exponent's factor is the float nearest 1/768, a little above it:
        // 1/768 itself would give 19818 Hz here.
        {"linear 3652: 19819 Hz", true, 3652, 0, 0, 1930203102u},
        {"linear: a positive delta raises the pitch", true, 5376, 768, 0, 814485521u},
        {"linear, far below the table: held at 2^31 - 1 Hz", true, -9194, 0, 48695, 3325629212u},
        {"linear, period run away downwards", true, -20000000, 0, 48695, 3325629212u},
        {"linear, very low: 100 Hz floor", true, 20000, 0, 0, 9739154u},
        {"Amiga 1712: 8362 Hz", false, 1712, 0, 0, 814388129u},
        {"Amiga: a positive delta lowers the pitch", false, 1700, 12, 0, 814388129u},
        {"Amiga 200000: 71 Hz, floor 100 Hz", false, 200000, 0, 0, 9739154u},
        {"Amiga negative period: floor 100 Hz", false, -1712, 0, 0, 9739154u},
        {"Amiga period 1: above the output rate", false, 1, 0, 324, 2790852218u},
    };
    // The frequency is held between 100 Hz (100 / 44100 × 2^32 ≈ 9739154) and 2^31 − 1 Hz (step
    // 48695). A delta moves the pitch the opposite way in the two modes: linear 5376 with delta
    // 768 plays like 4608, and Amiga 1700 with delta 12 plays like 1712.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        song.flags = c.linear ? SONG_LINEAR_FREQUENCIES : 0;
        channel.period = c.period;
        channel.periodDelta = c.delta;
        update(FREQUENCY);
        EXPECT_EQ(channel.voice->step, c.step);
        EXPECT_EQ(channel.voice->stepFrac, c.stepFrac);
    }
}

// The step is the frequency over the player's own rate: the same pitch in Hz
// at any rate, the floor and the ceiling as well.
TEST_F(VoiceUpdateTest, StepFollowsThePlayersRate) {
    struct Case {
        const char* what;
        bool linear;
        int32_t period, rate;
        uint32_t step, stepFrac;
    } cases[] = {
        {"linear 4608 at 48000", true, 4608, 48000, 0, 748308572u},
        {"linear 4608 at 8000: above one frame", true, 4608, 8000, 1, 194884141u},
        {"linear 4608 at 384000", true, 4608, 384000, 0, 93538571u},
        {"Amiga period 1 at 48000", false, 1, 48000, 298, 1168231104u},
        {"Amiga period 1 at 8000", false, 1, 8000, 1789, 2714419331u},
        {"linear, very low at 384000: 100 Hz floor", true, 20000, 384000, 0, 1118481u},
        {"linear, far below the table at 8000: 2^31 - 1 Hz", true, -9194, 8000, 268435, 1957968216u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        song.flags = c.linear ? SONG_LINEAR_FREQUENCIES : 0;
        player.rate = c.rate;
        channel.period = c.period;
        channel.periodDelta = 0;
        update(FREQUENCY);
        EXPECT_EQ(channel.voice->step, c.step);
        EXPECT_EQ(channel.voice->stepFrac, c.stepFrac);
    }
}

TEST_F(VoiceUpdateTest, ZeroPeriodKeepsTheStepAndDropsOnlyTheFrequencyFlag) {
    for (bool linear : {true, false}) {
        song.flags = linear ? SONG_LINEAR_FREQUENCIES : 0;
        Voice& v = *channel.voice;
        v.step = 2;
        v.stepFrac = 12345;
        channel.period = 300;
        // The period and its delta sum to zero in both modes. updateVoice then leaves step and
        // stepFrac as they were and clears FREQUENCY from updateFlags, while the VOLUME and PAN
        // flags stay set.
        channel.periodDelta = -300;
        update(FREQUENCY | VOLUME | PAN);
        EXPECT_EQ(v.step, 2u) << linear;
        EXPECT_EQ(v.stepFrac, 12345u) << linear;
        EXPECT_EQ(channel.updateFlags, VOLUME | PAN) << linear;
    }
}

// Voice 5 has no sample after resetVoices, so the trigger restarts it in place. The position comes
// from the start offset, which is then cleared, and the direction, fraction and ramp state are
// reset. TRIGGER stays set in updateFlags.
TEST_F(VoiceUpdateTest, TriggerOnAnIdleVoiceStaysThere) {
    Voice& v = voices[5];
    v.startOffset = 1500;
    v.rampLeft = 9999;
    v.rampRemaining = 40;
    v.direction = 2;
    v.positionFrac = 77;
    update(TRIGGER, &looped);
    EXPECT_EQ(channel.voice, &voices[5]);
    EXPECT_EQ(v.sample, &looped);
    EXPECT_EQ(v.position, 1500);
    EXPECT_EQ(v.positionFrac, 0u);
    EXPECT_EQ(v.direction, 1);
    EXPECT_EQ(v.startOffset, 0);
    EXPECT_EQ(v.rampLeft, 0);
    EXPECT_EQ(v.rampRemaining, 0);
    EXPECT_EQ(channel.updateFlags, TRIGGER);
}

TEST_F(VoiceUpdateTest, StartOffsetAtOrBeyondTheLoopEndStartsAtFrameZero) {
    struct Case {
        int32_t offset, position;
    } cases[] = {{2999, 2999}, {3000, 0}, {3500, 0}, {-1, 0}};
    for (const Case& c : cases) {
        // Resetting keeps voice 5 idle. A voice left holding a sample from the last trigger would
        // send the next trigger to its partner.
        resetVoices(&player);
        channel.voice = &voices[5];
        voices[5].startOffset = c.offset;
        update(TRIGGER, &looped);
        EXPECT_EQ(voices[5].position, c.position) << c.offset;
    }
}

// Voice 5 holds a sample, so the trigger moves the channel to voice 37. Voice 37 copies voice 5's
// volume, pan, gains and step, with its ramp at zero so it fades in. The old voice keeps its
// sample and position, but its volume and gains drop to 0. Its ramp stays at 75 × 256, the left
// gain scaled by 256, so the mixer fades it out from where it was.
TEST_F(VoiceUpdateTest, TriggerWhileSoundingMovesToThePartner) {
    Voice& old = voices[5];
    old.sample = &looped;
    old.position = 2222;
    old.volume = 90;
    old.pan = 40;
    old.leftVolume = 75;
    old.rightVolume = 14;
    old.rampLeft = 75 * 256;
    old.rampRight = 14 * 256;
    old.step = 0;
    old.stepFrac = 814485521u;
    old.startOffset = 100;
    update(TRIGGER, &looped);

    Voice& p = voices[37];
    EXPECT_EQ(channel.voice, &p);
    EXPECT_EQ(p.index, 37);
    EXPECT_EQ(p.sample, &looped);
    EXPECT_EQ(p.position, 100);  // the offset travels with the copy
    EXPECT_EQ(p.volume, 90);
    EXPECT_EQ(p.pan, 40);
    EXPECT_EQ(p.leftVolume, 75);
    EXPECT_EQ(p.stepFrac, 814485521u);
    EXPECT_EQ(p.rampLeft, 0);

    EXPECT_EQ(old.index, 5);
    EXPECT_EQ(old.sample, &looped);
    EXPECT_EQ(old.position, 2222);
    EXPECT_EQ(old.volume, 0);
    EXPECT_EQ(old.leftVolume, 0);
    EXPECT_EQ(old.rightVolume, 0);
    EXPECT_EQ(old.rampLeft, 75 * 256);

    // The next note moves back to voice 5.
    update(TRIGGER, &looped);
    // Voice 37 is now sounding, so this trigger moves the channel back to voice 5 and silences 37
    // the same way.
    EXPECT_EQ(channel.voice, &voices[5]);
    EXPECT_EQ(voices[5].index, 5);
    EXPECT_EQ(voices[37].volume, 0);
}

// Volume, pan and step of the tick that starts a note go to the voice the
// note starts on; the voice left behind keeps its step and pan.
TEST_F(VoiceUpdateTest, ChangesWithAMovedTriggerLandOnThePartner) {
    Voice& old = voices[5];
    old.sample = &looped;
    old.volume = 90;
    old.pan = 40;
    old.step = 3;
    old.stepFrac = 17;
    channel.volume = 64;
    channel.pan = 255;
    channel.period = 4608;
    update(TRIGGER | VOLUME | PAN | FREQUENCY, &looped);

    Voice& p = voices[37];
    ASSERT_EQ(channel.voice, &p);
    EXPECT_EQ(p.volume, 127);
    EXPECT_EQ(p.pan, 255);
    EXPECT_EQ(p.leftVolume, 0);
    EXPECT_EQ(p.rightVolume, 127);
    // Linear period 4608 is 8363 Hz, the same step as in StepFromPeriod.
    EXPECT_EQ(p.step, 0u);
    EXPECT_EQ(p.stepFrac, 814485521u);

    EXPECT_EQ(old.volume, 0);
    EXPECT_EQ(old.leftVolume, 0);
    EXPECT_EQ(old.rightVolume, 0);
    EXPECT_EQ(old.pan, 40);
    EXPECT_EQ(old.step, 3u);
    EXPECT_EQ(old.stepFrac, 17u);
}

// The old note fades out and the new one fades in over the same 128 frames.
TEST_F(VoiceUpdateTest, HandOverCrossFadesInTheMixer) {
    // With every frame at 1000, both voices produce sound while mixing.
    std::fill(frames.begin(), frames.end(), 1000);
    channel.volume = 64;
    channel.pan = 128;
    channel.period = 4608;
    update(TRIGGER | VOLUME | PAN | FREQUENCY, &looped);
    // Interleaved stereo, two floats per frame, with room for 256 frames. Each mixVoices call is
    // given the start of the buffer.
    std::vector<float> out(2 * 256, 0.0f);
    // 200 frames is longer than the ramp, so voice 5 reaches its target gain of 63 on each side,
    // held as 63 × 256.
    mixVoices(&player, out.data(), 200);
    ASSERT_EQ(voices[5].rampLeft, 63 * 256);

    update(TRIGGER | VOLUME, &looped);
    ASSERT_EQ(channel.voice, &voices[37]);
    // Both ramps run in step: halfway through, each still has 64 frames to go.
    mixVoices(&player, out.data(), 64);
    EXPECT_EQ(voices[5].rampRemaining, 64);
    EXPECT_EQ(voices[37].rampRemaining, 64);
    mixVoices(&player, out.data(), 64);
    EXPECT_EQ(voices[5].rampLeft, 0);
    EXPECT_EQ(voices[5].rampRemaining, 0);
    EXPECT_EQ(voices[5].sample, &looped);  // runs on, silent, until reused
    EXPECT_EQ(voices[37].rampLeft, 63 * 256);
    EXPECT_EQ(voices[37].rampRight, 63 * 256);
}

// The empty sample leaves the voice with no sample, so mixing four frames leaves all eight floats
// at zero.
TEST_F(VoiceUpdateTest, TriggerWithTheEmptySampleIsMute) {
    update(TRIGGER | VOLUME, &emptySample);
    std::vector<float> out(8, 0.0f);
    mixVoices(&player, out.data(), 4);
    EXPECT_EQ(channel.voice->sample, nullptr);
    for (float f : out) EXPECT_EQ(f, 0.0f);
}

// A rewind keeps the voice, its sample and its step. It sets the position and fraction to 0 rather
// than to the start offset, which it clears. Unlike a trigger, it does not move a sounding voice
// to its partner.
TEST_F(VoiceUpdateTest, RewindRestartsTheSameSampleFromFrameZero) {
    Voice& v = voices[5];
    v.sample = &looped;
    v.position = 3000;
    v.positionFrac = 0x1234;
    v.startOffset = 700;
    v.step = 1;
    update(REWIND);
    EXPECT_EQ(v.sample, &looped);
    EXPECT_EQ(v.position, 0);
    EXPECT_EQ(v.positionFrac, 0u);
    EXPECT_EQ(v.startOffset, 0);
    EXPECT_EQ(v.step, 1u);
    EXPECT_EQ(channel.voice, &v);

    voices[6].position = 55;  // a voice without a sample stays mute
    channel.voice = &voices[6];
    update(REWIND);
    EXPECT_EQ(voices[6].sample, nullptr);
    EXPECT_EQ(voices[6].position, 0);
}

}  // namespace
}  // namespace xm::engine
