// The volume column on hand-made channels: first tick and later ticks.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "player/play/channel.h"
#include "player/module/song.h"
#include "player/rules/volume_column.h"

namespace {

namespace engine = xm::engine;

using engine::Channel;

// Each case feeds one volume-column byte to applyVolumeColumn and compares every field the byte
// could reach. The high nibble picks the action and the low nibble is its argument. For example,
// 0x30 sets volume 0x30 - 0x10 = 32, 0xC8 sets pan 8 x 16 = 128, and 0xF3 sets porta speed 3 x 16
// = 48.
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
        // A 0 here means the target was left alone, since the channel starts value-initialised;
        // 1234 means the note period was copied in.
        int32_t expectedPortaTarget;
        // The whole flag word after the call, so flags dropped are checked as well as flags added:
        // the 0xF0 to 0xFF cases end with FREQUENCY alone, with TRIGGER cleared.
        uint8_t expectedFlags;
    };
    // Before each case: vibrato speed 3, depth 4, porta speed 7, porta target
    // 0, note period 1234, flags TRIGGER | FREQUENCY.
    constexpr uint8_t TF = engine::TRIGGER | engine::FREQUENCY;
    // Bound cases start near the edge. 0x6F from 5 would reach -10 and 0x9F from 60 would reach
    // 75, so both show clamping, while 0xD5 from 2 reaching -3 shows pan slides are not held at 0.
    const std::vector<Case> cases = {
        {"0x10 sets volume 0", 0x10, 40, 100, 0, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x30 sets volume 32", 0x30, 40, 100, 32, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x50 sets volume 64", 0x50, 40, 100, 64, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x51 does nothing", 0x51, 40, 100, 40, 100, 3, 4, 7, 0, TF},
        {"0x5F does nothing", 0x5F, 40, 100, 40, 100, 3, 4, 7, 0, TF},
        {"0x01 does nothing", 0x01, 40, 100, 40, 100, 3, 4, 7, 0, TF},
        {"0x0F does nothing", 0x0F, 40, 100, 40, 100, 3, 4, 7, 0, TF},
        {"0x65 slides down like 0x85", 0x65, 40, 100, 35, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x85 fine slide down", 0x85, 40, 100, 35, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x6F stops at 0", 0x6F, 5, 100, 0, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x75 slides up like 0x95", 0x75, 40, 100, 45, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x95 fine slide up", 0x95, 40, 100, 45, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x9F stops at 64", 0x9F, 60, 100, 64, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x60 slides by 0 yet flags", 0x60, 40, 100, 40, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0xA9 vibrato speed", 0xA9, 40, 100, 40, 100, 9, 4, 7, 0, TF},
        {"0xB7 vibrato depth, no vibrato run", 0xB7, 40, 100, 40, 100, 3, 7, 7, 0, TF},
        {"0xC8 pan 128", 0xC8, 40, 100, 40, 128, 3, 4, 7, 0, TF | engine::PAN},
        {"0xCF pan 240", 0xCF, 40, 100, 40, 240, 3, 4, 7, 0, TF | engine::PAN},
        {"0xD5 slides left below 0", 0xD5, 40, 2, 40, -3, 3, 4, 7, 0, TF | engine::PAN},
        {"0xE5 slides right beyond 255", 0xE5, 40, 253, 40, 258, 3, 4, 7, 0, TF | engine::PAN},
        {"0xF0 keeps the speed, sets the target", 0xF0, 40, 100, 40, 100, 3, 4, 7, 1234, engine::FREQUENCY},
        {"0xF3 speed 48", 0xF3, 40, 100, 40, 100, 3, 4, 48, 1234, engine::FREQUENCY},
        {"0xFF speed 240", 0xFF, 40, 100, 40, 100, 3, 4, 240, 1234, engine::FREQUENCY},
        // A sample volume above 64 (a file may hold one): each slide is bounded on its own side only.
        {"0x65 from 100 slides down to 95", 0x65, 100, 100, 95, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x85 from 100 slides down to 95", 0x85, 100, 100, 95, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x75 from 100 is held at 64", 0x75, 100, 100, 64, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        {"0x90 from 100 is held at 64", 0x90, 100, 100, 64, 100, 3, 4, 7, 0, TF | engine::VOLUME},
        // Pan slides have no bound of their own but stop at the int32 limits.
        {"0xDF stops at the lowest int32", 0xDF, 40, INT32_MIN + 10, 40, INT32_MIN, 3, 4, 7, 0, TF | engine::PAN},
        {"0xEF stops at the highest int32", 0xEF, 40, INT32_MAX - 10, 40, INT32_MAX, 3, 4, 7, 0, TF | engine::PAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Value-initialised, so fields not set below, such as portaTarget and periodDelta, start
        // at zero. The zero expectations hold only if the call leaves them alone.
        Channel channel{};
        channel.volume = c.volume;
        channel.pan = c.pan;
        channel.vibratoSpeed = 3;
        channel.vibratoDepth = 4;
        channel.portaSpeed = 7;
        channel.notePeriod = 1234;
        // period is kept apart from notePeriod, so a porta case that copied the wrong one into the
        // target, or moved the period on the first tick, would be caught.
        channel.period = 999;
        // TRIGGER and FREQUENCY are preset so the cases show which column values keep them and
        // which replace them.
        channel.updateFlags = TF;
        engine::applyVolumeColumn(&channel, c.value);
        EXPECT_EQ(channel.volume, c.expectedVolume);
        EXPECT_EQ(channel.pan, c.expectedPan);
        EXPECT_EQ(channel.vibratoSpeed, c.expectedVibratoSpeed);
        EXPECT_EQ(channel.vibratoDepth, c.expectedVibratoDepth);
        EXPECT_EQ(channel.portaSpeed, c.expectedPortaSpeed);
        EXPECT_EQ(channel.portaTarget, c.expectedPortaTarget);
        EXPECT_EQ(channel.updateFlags, c.expectedFlags);
        // No first-tick action moves the period or writes a vibrato offset, not even 0xB7 or the
        // 0xF_ porta values.
        EXPECT_EQ(channel.period, 999);
        EXPECT_EQ(channel.periodDelta, 0);
    }
}

// volumeColumnTick is the path for ticks after the first. Only the continuous actions (slides, pan
// slides, vibrato, tone portamento) act there; first-tick-only values leave the channel and its
// flags as they found them.
TEST(VolumeColumn, LaterTickActions) {
    struct Case {
        std::string name;
        uint8_t value;
        int32_t expectedVolume;
        int32_t expectedPan;
        // Vibrato writes periodDelta, not period, so only tone portamento changes this.
        int32_t expectedPeriod;
        // Vibrato advances the phase by its speed: 8 + 3 = 11 for 0xB7.
        int8_t expectedVibratoPosition;
        uint8_t expectedFlags;
    };
    // Before each case: volume 40, pan 100, period 1000 with target 1100 and
    // porta speed 5, vibrato at phase 8 with speed 3, depth 4.
    const std::vector<Case> cases = {
        {"0x65 slides down", 0x65, 35, 100, 1000, 8, engine::VOLUME},
        {"0x75 slides up", 0x75, 45, 100, 1000, 8, engine::VOLUME},
        {"0x85 fine slide acts on the first tick only", 0x85, 40, 100, 1000, 8, 0},
        {"0x95 fine slide acts on the first tick only", 0x95, 40, 100, 1000, 8, 0},
        {"0x30 set volume acts on the first tick only", 0x30, 40, 100, 1000, 8, 0},
        {"0xC8 set pan acts on the first tick only", 0xC8, 40, 100, 1000, 8, 0},
        {"0xA9 vibrato speed acts on the first tick only", 0xA9, 40, 100, 1000, 8, 0},
        {"0xD5 slides left", 0xD5, 40, 95, 1000, 8, engine::PAN},
        {"0xE5 slides right", 0xE5, 40, 105, 1000, 8, engine::PAN},
        {"0xB7 vibrato at depth 7, phase moves on", 0xB7, 40, 100, 1000, 11, engine::FREQUENCY},
        {"0xF3 tone portamento at the speed in force", 0xF3, 40, 100, 1020, 8, engine::FREQUENCY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Value-initialised, so updateFlags starts at 0 and each expected flag word is exactly
        // what the tick set.
        Channel channel{};
        channel.volume = 40;
        channel.pan = 100;
        channel.period = 1000;
        channel.portaTarget = 1100;
        // The 0xF3 case moves the period from 1000 to 1020, a step of 20 from this speed of 5. The
        // column's own nibble 3 is not used on later ticks.
        channel.portaSpeed = 5;
        channel.vibratoPosition = 8;
        channel.vibratoSpeed = 3;
        channel.vibratoDepth = 4;
        engine::volumeColumnTick(&channel, c.value);
        EXPECT_EQ(channel.volume, c.expectedVolume);
        EXPECT_EQ(channel.pan, c.expectedPan);
        EXPECT_EQ(channel.period, c.expectedPeriod);
        EXPECT_EQ(channel.vibratoPosition, c.expectedVibratoPosition);
        EXPECT_EQ(channel.updateFlags, c.expectedFlags);
    }
    // Vibrato depth 7 at phase 8 of the sine: 181 x 7 / 32 = 39, rounded down to 36, downwards.
    Channel channel{};
    // A fresh channel with only the phase set: speed and depth start at 0, so the depth seen
    // afterwards can only come from the 0xB7 byte.
    channel.vibratoPosition = 8;
    engine::volumeColumnTick(&channel, 0xB7);
    // Unlike 0xA9, whose speed acts on the first tick only, 0xB7 stores its depth on later ticks
    // too.
    EXPECT_EQ(channel.vibratoDepth, 7);
    EXPECT_EQ(channel.periodDelta, -36);
}

}  // namespace
