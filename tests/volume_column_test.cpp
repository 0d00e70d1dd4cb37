// Volume column, channel reset and note periods on hand-made channels.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "player/channel.h"
#include "player/song.h"
#include "player/volume_column.h"

namespace {

using xm::Channel;

TEST(VolumeColumn, FirstTickActions) {
    struct Case {
        std::string name;
        uint8_t value;
        int32_t volume;  // before
        int32_t pan;     // before
        int32_t expectedVolume;
        int32_t expectedPan;
        uint8_t expectedVibratoSpeed;
        uint8_t expectedVibratoDepth;
        uint8_t expectedPortaSpeed;
        int32_t expectedPortaTarget;
        uint8_t expectedFlags;
    };
    // Before each case: vibrato speed 3, depth 4, porta speed 7, porta target
    // 0, note period 1234, flags TRIGGER | FREQUENCY.
    constexpr uint8_t TF = xm::TRIGGER | xm::FREQUENCY;
    const std::vector<Case> cases = {
        {"0x10 sets volume 0", 0x10, 40, 100, 0, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x30 sets volume 32", 0x30, 40, 100, 32, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x50 sets volume 64", 0x50, 40, 100, 64, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x51 does nothing", 0x51, 40, 100, 40, 100, 3, 4, 7, 0, TF},
        {"0x5F does nothing", 0x5F, 40, 100, 40, 100, 3, 4, 7, 0, TF},
        {"0x01 does nothing", 0x01, 40, 100, 40, 100, 3, 4, 7, 0, TF},
        {"0x0F does nothing", 0x0F, 40, 100, 40, 100, 3, 4, 7, 0, TF},
        {"0x65 slides down like 0x85", 0x65, 40, 100, 35, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x85 fine slide down", 0x85, 40, 100, 35, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x6F stops at 0", 0x6F, 5, 100, 0, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x75 slides up like 0x95", 0x75, 40, 100, 45, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x95 fine slide up", 0x95, 40, 100, 45, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x9F stops at 64", 0x9F, 60, 100, 64, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x60 slides by 0 yet flags", 0x60, 40, 100, 40, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0xA9 vibrato speed", 0xA9, 40, 100, 40, 100, 9, 4, 7, 0, TF},
        {"0xB7 vibrato depth, no vibrato run", 0xB7, 40, 100, 40, 100, 3, 7, 7, 0, TF},
        {"0xC8 pan 128", 0xC8, 40, 100, 40, 128, 3, 4, 7, 0, TF | xm::PAN},
        {"0xCF pan 240", 0xCF, 40, 100, 40, 240, 3, 4, 7, 0, TF | xm::PAN},
        {"0xD5 slides left below 0", 0xD5, 40, 2, 40, -3, 3, 4, 7, 0, TF | xm::PAN},
        {"0xE5 slides right beyond 255", 0xE5, 40, 253, 40, 258, 3, 4, 7, 0, TF | xm::PAN},
        {"0xF0 keeps the speed, sets the target", 0xF0, 40, 100, 40, 100, 3, 4, 7, 1234, xm::FREQUENCY},
        {"0xF3 speed 48", 0xF3, 40, 100, 40, 100, 3, 4, 48, 1234, xm::FREQUENCY},
        {"0xFF speed 240", 0xFF, 40, 100, 40, 100, 3, 4, 240, 1234, xm::FREQUENCY},
        // A sample volume above 64 (a file may hold one): each slide is bounded on its own side only.
        {"0x65 from 100 slides down to 95", 0x65, 100, 100, 95, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x85 from 100 slides down to 95", 0x85, 100, 100, 95, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x75 from 100 is held at 64", 0x75, 100, 100, 64, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        {"0x90 from 100 is held at 64", 0x90, 100, 100, 64, 100, 3, 4, 7, 0, TF | xm::VOLUME},
        // Pan slides have no bound of their own but stop at the int32 limits.
        {"0xDF stops at the lowest int32", 0xDF, 40, INT32_MIN + 10, 40, INT32_MIN, 3, 4, 7, 0, TF | xm::PAN},
        {"0xEF stops at the highest int32", 0xEF, 40, INT32_MAX - 10, 40, INT32_MAX, 3, 4, 7, 0, TF | xm::PAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel{};
        channel.volume = c.volume;
        channel.pan = c.pan;
        channel.vibratoSpeed = 3;
        channel.vibratoDepth = 4;
        channel.portaSpeed = 7;
        channel.notePeriod = 1234;
        channel.period = 999;
        channel.updateFlags = TF;
        xm::applyVolumeColumn(&channel, c.value);
        EXPECT_EQ(channel.volume, c.expectedVolume);
        EXPECT_EQ(channel.pan, c.expectedPan);
        EXPECT_EQ(channel.vibratoSpeed, c.expectedVibratoSpeed);
        EXPECT_EQ(channel.vibratoDepth, c.expectedVibratoDepth);
        EXPECT_EQ(channel.portaSpeed, c.expectedPortaSpeed);
        EXPECT_EQ(channel.portaTarget, c.expectedPortaTarget);
        EXPECT_EQ(channel.updateFlags, c.expectedFlags);
        EXPECT_EQ(channel.period, 999);
        EXPECT_EQ(channel.periodDelta, 0);
    }
}

TEST(ResetChannelFromSample, RestartsEnvelopesFadeoutAndModulators) {
    xm::Sample sample{};
    sample.volume = 48;
    sample.panning = 200;

    Channel channel{};
    channel.updateFlags = xm::TRIGGER;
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

    xm::resetChannelFromSample(&channel, &sample);

    EXPECT_EQ(channel.volume, 48);
    EXPECT_EQ(channel.pan, 200);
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
    EXPECT_EQ(channel.fadeoutVolume, 65536);
    EXPECT_EQ(channel.autoVibratoSweepCount, 0);
    EXPECT_EQ(channel.autoVibratoPosition, 0);
    EXPECT_EQ(channel.tremorCounter, 0);
    EXPECT_EQ(channel.updateFlags, xm::TRIGGER | xm::VOLUME | xm::PAN);
}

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
        xm::resetChannelFromSample(&channel, &xm::emptySample);
        EXPECT_EQ(channel.vibratoPosition, c.expectedVibrato) << "waveControl " << int(c.waveControl);
        EXPECT_EQ(channel.tremoloPosition, c.expectedTremolo) << "waveControl " << int(c.waveControl);
    }
}

TEST(ResetChannelFromSample, EmptySampleSilencesTheChannel) {
    Channel channel{};
    channel.volume = 50;
    channel.pan = 99;
    xm::resetChannelFromSample(&channel, &xm::emptySample);
    EXPECT_EQ(channel.volume, 0);
    EXPECT_EQ(channel.pan, 0);
}

TEST(AmigaPeriod, NotesAndFinetunes) {
    struct Case {
        int32_t note;
        int32_t finetune;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {48, 0, 1712},     {48, 127, 1616},  {48, 64, 1664},    {48, -64, 1762}, {48, -128, 1813},
        {0, 0, 27392},     {0, -128, 28930}, {0, 127, 25867},   {0, -1, 27404},  {12, 0, 13696},
        {60, 0, 856},      {95, 0, 113},     {96, 0, 107},      {176, 0, 1},     {177, 0, 0},
        {255, 0, 0},       {270, 127, 0},    {270, -128, 0},
        // Below note 0 (no cell produces it) plays as note 0.
        {-5, 0, 27392},    {-100000, -128, 28930},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xm::amigaPeriod(c.note, c.finetune), c.expected)
            << "note " << c.note << " finetune " << c.finetune;
    }
}

TEST(SaturatingAdd, HoldsAtTheInt32Limits) {
    struct Case {
        int32_t value, amount, expected;
    };
    const std::vector<Case> cases = {
        {4608, -60, 4548},
        {4608, 1020, 5628},
        {INT32_MAX - 1020, 1020, INT32_MAX},
        {INT32_MAX - 1019, 1020, INT32_MAX},
        {INT32_MAX, 1, INT32_MAX},
        {INT32_MIN + 60, -60, INT32_MIN},
        {INT32_MIN + 59, -60, INT32_MIN},
        {INT32_MIN, -1, INT32_MIN},
        {INT32_MIN, 1020, INT32_MIN + 1020},
        {INT32_MAX, -15, INT32_MAX - 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xm::saturatingAdd(c.value, c.amount), c.expected) << c.value << " + " << c.amount;
    }
}

TEST(PeriodOfNote, LinearAndAmigaTables) {
    xm::Song linear{};
    linear.flags = xm::SONG_LINEAR_FREQUENCIES;
    xm::Song amiga{};
    struct Case {
        std::string name;
        const xm::Song* song;
        int32_t note;
        int32_t finetune;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"linear -3 halves toward zero", &linear, 48, -3, 4609},
        {"linear middle", &linear, 48, 0, 4608},
        {"linear top finetune", &linear, 0, 127, 7617},
        {"linear lowest finetune", &linear, 95, -128, 1664},
        {"amiga table", &amiga, 48, 127, 1616},
        {"amiga note 0 negative finetune", &amiga, 0, -128, 28930},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xm::periodOfNote(c.song, c.note, c.finetune), c.expected) << c.name;
    }
}

}  // namespace
