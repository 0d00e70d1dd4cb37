// Envelopes and modulators, driven tick by tick on hand-made channels and instruments.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/play/channel.h"
#include "player/rules/envelopes.h"
#include "player/rules/ft2/envelopes.h"
#include "player/rules/ft2/notes.h"
#include "player/rules/modulators.h"
#include "player/module/song.h"

namespace {

namespace engine = xm::engine;

using engine::Channel;
using engine::EnvelopePoint;
using engine::Instrument;

// Strikes the channel and steps the volume envelope once per tick the way the
// row and tick code does: only while it is not done. keyOffAt releases the
// key before the step of that tick (-1: never).
std::vector<int32_t> runVolumeEnvelope(Channel& channel, const engine::EnvelopeShape& shape, int ticks,
                                       int keyOffAt = -1) {
    // Every case expects its first value to be the first point's value, so each run relies on this
    // strike to start the envelope afresh before any step is taken.
    engine::resetChannelFromSample(&channel, &engine::emptySample);
    std::vector<int32_t> values;
    for (int tick = 0; tick < ticks; ++tick) {
        // The key-off goes in before that tick's step. In the sustain case with keyOffAt 10, the
        // value at tick 10 is still 32 and the fall begins at tick 11.
        if (tick == keyOffAt) channel.keyOff = 1;
        // Once the done flag is up, no further step is taken, so a finished envelope repeats its
        // last value. This is why the falling line ends in a run of zeros.
        if (!channel.volumeEnvelopeDone) {
            engine::stepEnvelope(&channel, engine::volumeEnvelopeState(&channel), shape, engine::VOLUME);
        }
        // The value is recorded after the step, so index 0 is the value after the first step, not
        // the value before it.
        values.push_back(channel.volumeEnvelopeValue);
    }
    return values;
}

// The shape holds a pointer into the caller's vector, so the vector must outlive the shape. The
// point count is cut to uint8_t. Fields go in the order pointer, count, sustain, loop start, loop
// end, flags, which is the same order as the shapes built by hand further down.
engine::EnvelopeShape shapeOf(const std::vector<EnvelopePoint>& points, uint8_t flags,
                              uint8_t sustain = 0, uint8_t loopStart = 0, uint8_t loopEnd = 0) {
    return {points.data(), static_cast<uint8_t>(points.size()), sustain, loopStart, loopEnd, flags};
}

std::vector<int32_t> repeat(int32_t value, int count) { return std::vector<int32_t>(count, value); }

std::vector<int32_t> concat(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// SUSTAIN and LOOP both carry ENVELOPE_ON, so every case named for a sustain or a loop still has
// its envelope switched on.
constexpr uint8_t ON = engine::ENVELOPE_ON;
constexpr uint8_t SUSTAIN = engine::ENVELOPE_ON | engine::ENVELOPE_SUSTAIN;
constexpr uint8_t LOOP = engine::ENVELOPE_ON | engine::ENVELOPE_LOOP;

// The sustain, loopStart and loopEnd fields are point indices, not ticks. keyOffAt is a tick
// index, with -1 meaning no key-off. doneAtEnd is the done flag expected after the last listed
// tick.
struct EnvelopeCase {
    std::string name;
    std::vector<EnvelopePoint> points;  // exactly as many as the shape claims, so ASan sees overreads
    uint8_t flags;
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
    int keyOffAt;
    std::vector<int32_t> expected;  // envelope value after each tick from the strike
    bool doneAtEnd;
};

// Falling line: 64 to 0 over 10 ticks is -6.4 a tick. Rounded down this gives 64, 57.6→57,
// 51.2→51, 44.8→44 and so on. Loop case: points (0,0), (2,64), (4,32), looping 1..2. The values go
// 0, 32, 64, then 48 halfway toward 32, then back to 64 instead of reaching 32.
TEST(Envelope, ValueSequencesFromTheStrike) {
    const std::vector<EnvelopeCase> cases = {
        {"falling line ends done", {{0, 64}, {10, 0}}, ON, 0, 0, 0, -1,
         {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0}, true},
        {"sustain holds until key off", {{0, 64}, {4, 32}, {8, 0}}, SUSTAIN, 1, 0, 0, 10,
         {64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 24, 16, 8, 0, 0}, true},
        {"released before the sustain point passes it", {{0, 64}, {4, 32}, {8, 0}}, SUSTAIN, 1, 0, 0,
         2, {64, 56, 48, 40, 32, 24, 16, 8, 0}, true},
        {"sustain flag off ignores the sustain point", {{0, 64}, {4, 32}, {8, 0}}, ON, 1, 0, 0, -1,
         {64, 56, 48, 40, 32, 24, 16, 8, 0}, true},
        {"loop never outputs the loop end's value", {{0, 0}, {2, 64}, {4, 32}}, LOOP, 0, 1, 2, -1,
         {0, 32, 64, 48, 64, 48, 64, 48, 64}, false},
        {"sustain on the loop end does not hold", {{0, 0}, {2, 64}, {4, 32}},
         LOOP | engine::ENVELOPE_SUSTAIN, 2, 1, 2, -1, {0, 32, 64, 48, 64, 48, 64}, false},
        {"sustain on the loop start holds there", {{0, 0}, {2, 64}, {4, 32}},
         LOOP | engine::ENVELOPE_SUSTAIN, 1, 1, 2, -1, {0, 32, 64, 64, 64, 64}, false},
        {"each point's exact value is restored", {{0, 0}, {3, 64}, {6, 0}}, ON, 0, 0, 0, -1,
         {0, 21, 42, 64, 42, 21, 0}, true},
        {"equal ticks hold the first point", {{0, 64}, {2, 32}, {2, 0}, {6, 64}}, ON, 0, 0, 0, -1,
         concat({64, 48}, repeat(32, 20)), false},
        // Decreasing ticks are treated as equal ones: the segment's step is 0
        // and the value holds instead of running away.
        {"decreasing ticks hold the point", {{0, 64}, {4, 32}, {2, 0}, {8, 64}}, ON, 0, 0, 0, -1,
         concat({64, 56, 48, 40}, repeat(32, 100)), false},
        {"values above 64 count as 64", {{0, 65535}, {4, 0}, {8, 1000}}, ON, 0, 0, 0, -1,
         {64, 48, 32, 16, 0, 16, 32, 48, 64, 64}, true},
        {"one point is done at once", {{0, 40}}, ON, 0, 0, 0, -1, {40, 40}, true},
        {"loop start beyond the points switches the loop off", {{0, 0}, {2, 64}, {4, 32}}, LOOP, 0,
         200, 2, -1, {0, 32, 64, 48, 32, 32}, true},
        {"sustain point beyond the points never holds", {{0, 64}, {4, 32}, {8, 0}}, SUSTAIN, 12, 0, 0,
         -1, {64, 56, 48, 40, 32, 24, 16, 8, 0}, true},
        {"loop end beyond the points never loops", {{0, 0}, {2, 64}, {4, 32}}, LOOP, 0, 0, 3, -1,
         {0, 32, 64, 48, 32, 32}, true},
    };
    // Each case gets a fresh zeroed channel, so no envelope position or done flag carries over
    // from the case before.
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel{};
        // The shape points into c.points, which stays alive for the whole iteration that uses it.
        const auto shape = shapeOf(c.points, c.flags, c.sustain, c.loopStart, c.loopEnd);
        // The length of the expected list sets how many ticks are run, so each case's list length
        // is also its tick count.
        EXPECT_EQ(runVolumeEnvelope(channel, shape, static_cast<int>(c.expected.size()), c.keyOffAt),
                  c.expected);
        // The done flag is compared as the integer 1 or 0, not as a bool.
        EXPECT_EQ(channel.volumeEnvelopeDone, c.doneAtEnd ? 1 : 0);
    }
}

// With points (0,64) and (2,0), three steps reach the last point. Each one, including the step
// that sets the done flag, must raise exactly the VOLUME bit.
TEST(Envelope, EveryStepRaisesItsBitUntilDone) {
    const std::vector<EnvelopePoint> points = {{0, 64}, {2, 0}};
    Channel channel{};
    engine::resetChannelFromSample(&channel, &engine::emptySample);
    for (int tick = 0; tick < 3; ++tick) {
        // Clearing the flags before each step means the check sees only the bit that this one step
        // raised.
        channel.updateFlags = 0;
        engine::stepEnvelope(&channel, engine::volumeEnvelopeState(&channel), shapeOf(points, ON), engine::VOLUME);
        EXPECT_EQ(channel.updateFlags, engine::VOLUME) << "tick " << tick;
    }
    EXPECT_EQ(channel.volumeEnvelopeDone, 1);
}

// Pan points (0,32) and (2,64) give 32, 48, 64 over three steps, ending done.
TEST(Envelope, PanEnvelopeMovesOnlyPanFieldsAndRaisesPan) {
    Instrument instrument{};
    instrument.panEnvelope[0] = {0, 32};
    instrument.panEnvelope[1] = {2, 64};
    instrument.panPointCount = 2;
    instrument.panEnvelopeFlags = ON;
    // A volume point with value 10 would show up in volumeEnvelopeValue if the pan step read the
    // volume envelope by mistake.
    instrument.volumeEnvelope[0] = {0, 10};  // must stay unused
    instrument.volumePointCount = 1;

    Channel channel{};
    engine::resetChannelFromSample(&channel, &engine::emptySample);
    // The flags are cleared after the strike, so the final check sees only what the pan steps
    // raised: PAN alone, with no VOLUME bit.
    channel.updateFlags = 0;
    std::vector<int32_t> values;
    for (int tick = 0; tick < 3; ++tick) {
        engine::stepEnvelope(&channel, engine::panEnvelopeState(&channel), engine::panEnvelopeShape(&instrument),
                             engine::PAN);
        values.push_back(channel.panEnvelopeValue);
    }
    EXPECT_EQ(values, (std::vector<int32_t>{32, 48, 64}));
    EXPECT_EQ(channel.panEnvelopeDone, 1);
    EXPECT_EQ(channel.updateFlags, engine::PAN);
    // The volume fields must keep what the strike left them: value 64, tick 0, point 0.
    EXPECT_EQ(channel.volumeEnvelopeValue, 64);
    EXPECT_EQ(channel.volumeEnvelopeTick, 0);
    EXPECT_EQ(channel.volumeEnvelopePoint, 0);
}

// Each case claims more points than are loaded, or puts a loop or sustain index past the loaded
// ones. All must play the same line and end done.
TEST(Envelope, InstrumentCountsAboveTwelveUseOnlyTheLoadedPoints) {
    struct CountCase {
        std::string name;
        uint8_t pointCount;
        uint8_t flags;
        uint8_t loopStart;
        uint8_t loopEnd;
        uint8_t sustain;
    };
    const std::vector<CountCase> cases = {
        {"count 13", 13, ON, 0, 0, 0},
        {"count 255", 255, ON, 0, 0, 0},
        {"loop into unloaded points", 255, LOOP, 14, 15, 0},
        {"sustain on an unloaded point", 255, SUSTAIN, 0, 0, 16},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument instrument{};
        // The loaded points sit one tick apart and each is one lower than the last, (k, 64-k). Any
        // extra point that got read would show as a value off this line.
        for (int k = 0; k < engine::kMaxEnvelopePoints; ++k) {
            instrument.volumeEnvelope[k] = {static_cast<uint16_t>(k), static_cast<uint16_t>(64 - k)};
        }
        // Whatever lies past the loaded points must never be heard.
        for (int k = engine::kMaxEnvelopePoints; k < 20; ++k) instrument.volumeEnvelope[k] = {0, 0};
        instrument.volumePointCount = c.pointCount;
        instrument.volumeEnvelopeFlags = c.flags;
        instrument.volumeLoopStart = c.loopStart;
        instrument.volumeLoopEnd = c.loopEnd;
        instrument.volumeSustainPoint = c.sustain;

        Channel channel{};
        const auto values = runVolumeEnvelope(channel, engine::volumeEnvelopeShape(&instrument), 30);
        std::vector<int32_t> expected;
        for (int k = 0; k < 30; ++k) expected.push_back(k < 12 ? 64 - k : 53);
        EXPECT_EQ(values, expected);
        EXPECT_EQ(channel.volumeEnvelopeDone, 1);
    }
}

TEST(Envelope, ReadersSeeAtMostTheLoadedPoints) {
    struct Case {
        uint8_t count;
        uint8_t expected;
    };
    // Any count above 12 reads as 12, while 0 and counts up to 12 read as they are.
    const std::vector<Case> cases = {{0, 0}, {2, 2}, {12, 12}, {13, 12}, {255, 12}};
    for (const Case& c : cases) {
        Instrument instrument{};
        instrument.volumePointCount = c.count;
        instrument.panPointCount = c.count;
        // Both shape readers are checked with the same count, so the cap applies to volume and
        // panning alike.
        EXPECT_EQ(engine::envelopePointCount(engine::volumeEnvelopeShape(&instrument)), c.expected) << int(c.count);
        EXPECT_EQ(engine::envelopePointCount(engine::panEnvelopeShape(&instrument)), c.expected) << int(c.count);
    }
    // No instrument reads as the empty one: no points, envelope off.
    EXPECT_EQ(engine::envelopePointCount(engine::volumeEnvelopeShape(nullptr)), 0);
    EXPECT_EQ(engine::panEnvelopeShape(nullptr).flags, 0);
}

// When the point index lies outside the points, a step must leave the fraction as it is and read
// the value from its whole part, frac >> 16, clamped to 0..64. The tick still moves on by one, 9 →
// 10.
TEST(Envelope, PointIndexOutsideThePointsHoldsTheFraction) {
    const std::vector<EnvelopePoint> points = {{0, 64}, {4, 0}};
    struct IndexCase {
        std::string name;
        int32_t point;
        int32_t frac;
        int32_t expectedValue;
    };
    // Worked values for each case: (33 << 16) + 5 drops the low 5 and reads 33. 0x7FFF0000 >> 16
    // is 32767, which clamps to 64. -(3 << 16) gives -3, which clamps to 0.
    const std::vector<IndexCase> cases = {
        {"index at the count", 2, 20 << 16, 20},
        {"index far beyond", 1000, (33 << 16) + 5, 33},
        {"negative index", -1, 7 << 16, 7},
        {"fraction out of range reads as the nearest bound", 5, 0x7FFF0000, 64},
        {"negative fraction reads as 0", 5, -(3 << 16), 0},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel{};
        channel.volumeEnvelopePoint = c.point;
        channel.volumeEnvelopeFrac = c.frac;
        channel.volumeEnvelopeTick = 9;
        engine::stepEnvelope(&channel, engine::volumeEnvelopeState(&channel), shapeOf(points, ON), engine::VOLUME);
        EXPECT_EQ(channel.volumeEnvelopeValue, c.expectedValue);
        EXPECT_EQ(channel.volumeEnvelopeTick, 10);
        EXPECT_EQ(channel.volumeEnvelopeFrac, c.frac);
        EXPECT_EQ(channel.updateFlags, engine::VOLUME);
    }
}

TEST(Envelope, NoPointsAtAllNeverReads) {
    Channel channel{};
    channel.volumeEnvelopeFrac = 12 << 16;
    // A null point list whose count claims 5 points. The step must not touch the list, and it
    // reads the value from the fraction: 12 << 16 → 12.
    engine::EnvelopeShape shape{nullptr, 5, 0, 0, 0, LOOP};
    engine::stepEnvelope(&channel, engine::volumeEnvelopeState(&channel), shape, engine::VOLUME);
    EXPECT_EQ(channel.volumeEnvelopeValue, 12);
    // The second shape, with count 0 and the envelope on, must also keep the value that comes from
    // the fraction.
    shape = {nullptr, 0, 0, 0, 0, ON};
    engine::stepEnvelope(&channel, engine::volumeEnvelopeState(&channel), shape, engine::VOLUME);
    EXPECT_EQ(channel.volumeEnvelopeValue, 12);
}

TEST(SetVolumeEnvelopePosition, ReadsOnlyLoadedPoints) {
    // A point count beyond the 12 loaded points, as a hand-made instrument may
    // claim (the loader limits it): the search ends at point 11.
    engine::Instrument instrument{};
    // Point k sits at tick 10k with value 64-5k. The last loaded point, 11, is (110, 9).
    for (int k = 0; k < engine::kMaxEnvelopePoints; ++k) {
        instrument.volumeEnvelope[k] = {uint16_t(10 * k), uint16_t(64 - 5 * k)};
    }
    instrument.volumePointCount = 200;
    instrument.volumeEnvelopeFlags = engine::ENVELOPE_ON;
    engine::Channel channel{};
    // Position 255 lies beyond tick 110, so the search must stop at point 11, take its value 9 and
    // set the done flag.
    engine::setVolumeEnvelopePosition(&channel, &instrument, 255);
    EXPECT_EQ(channel.volumeEnvelopePoint, 11);
    EXPECT_EQ(channel.volumeEnvelopeValue, 9);
    EXPECT_EQ(channel.volumeEnvelopeDone, 1);

    // With no points at all, setting a position must leave the value that was already there.
    instrument.volumePointCount = 0;
    channel = engine::Channel{};
    channel.volumeEnvelopeValue = 33;
    engine::setVolumeEnvelopePosition(&channel, &instrument, 5);
    EXPECT_EQ(channel.volumeEnvelopeValue, 33) << "no points, nothing to position";
}

TEST(SetVolumeEnvelopePosition, PointValuesAboveSixtyFourCountAsSixtyFour) {
    // Files may hold point values up to 65535; the position is found on the
    // envelope as the stepping runs it, on 0..64.
    struct Case {
        std::string name;
        std::vector<EnvelopePoint> points;
        int32_t position;
        int32_t expectedValue;
        int32_t expectedStep;
        uint8_t expectedDone;
    };
    // The step is in 16.16 fixed point. 64 << 16 is 4194304, and dividing by 10 gives 419430.4,
    // stored as -419430. The value at tick 5 is 64 - 32 = 32, with the step read off the clamped
    // 64 and not off 200.
    const std::vector<Case> cases = {
        // From 64 down to 0 over 10 ticks: -6.4 a tick, 32 at tick 5.
        {"segment starting above 64", {{0, 200}, {10, 0}}, 5, 32, -419430, 0},
        // 64 to 64: flat.
        {"segment ending above 64", {{0, 64}, {10, 1000}}, 5, 64, 0, 0},
        {"beyond a last point above 64", {{0, 0}, {10, 300}}, 20, 64, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument instrument{};
        for (size_t k = 0; k < c.points.size(); ++k) instrument.volumeEnvelope[k] = c.points[k];
        instrument.volumePointCount = static_cast<uint8_t>(c.points.size());
        instrument.volumeEnvelopeFlags = ON;
        Channel channel{};
        engine::setVolumeEnvelopePosition(&channel, &instrument, c.position);
        EXPECT_EQ(channel.volumeEnvelopeValue, c.expectedValue);
        EXPECT_EQ(channel.volumeEnvelopeStep, c.expectedStep);
        EXPECT_EQ(channel.volumeEnvelopeDone, c.expectedDone);
    }
}

// --- FastTracker 2 mode ---------------------------------------------------------
// Its envelopes keep a level in 1/256 steps and have no done flag; a strike
// puts the tick one before 0, and a key-off rewinds the tick so that a held
// sustain point is met again.

// An instrument whose volume and panning envelopes are both the given one.
Instrument instrumentWith(const std::vector<EnvelopePoint>& points, uint8_t flags, uint8_t sustain = 0,
                          uint8_t loopStart = 0, uint8_t loopEnd = 0) {
    Instrument instrument{};
    for (size_t k = 0; k < points.size(); ++k) {
        instrument.volumeEnvelope[k] = points[k];
        instrument.panEnvelope[k] = points[k];
    }
    instrument.volumePointCount = instrument.panPointCount = static_cast<uint8_t>(points.size());
    instrument.volumeEnvelopeFlags = instrument.panEnvelopeFlags = flags;
    instrument.volumeSustainPoint = instrument.panSustainPoint = sustain;
    instrument.volumeLoopStart = instrument.panLoopStart = loopStart;
    instrument.volumeLoopEnd = instrument.panLoopEnd = loopEnd;
    return instrument;
}

// The two sequences are recorded side by side, one value per tick. This lets a single run compare
// how the volume and panning envelopes part ways.
struct Ft2Envelopes {
    std::vector<int32_t> volume;  // 0..64 after each tick
    std::vector<int32_t> pan;     // 0..64
};

// Strikes the instrument in FT2 mode and steps both envelopes once per tick;
// keyOffAt releases the key (FT2's key-off) before the step of that tick.
Ft2Envelopes runEnvelopesFt2(const Instrument& instrument, int ticks, int keyOffAt = -1) {
    // playingInstrument holds the caller's instrument by address, so the instrument must outlive
    // the channel. It is set before the reset, which is given only the channel.
    Channel channel{};
    channel.playingInstrument = &instrument;
    engine::ft2ResetInstrument(&channel);
    Ft2Envelopes out;
    for (int tick = 0; tick < ticks; ++tick) {
        // FT2's key-off is called before that tick's steps. This matches how the plain-mode runner
        // handles keyOffAt.
        if (tick == keyOffAt) engine::ft2KeyOff(&channel);
        // Both envelopes are stepped on every tick, volume first and then panning. Nothing here
        // checks a done flag, because this mode has none.
        engine::stepEnvelopeFt2(&channel, engine::volumeEnvelopeStateFt2(&channel),
                                engine::volumeEnvelopeShape(&instrument));
        engine::stepEnvelopeFt2(&channel, engine::panEnvelopeStateFt2(&channel),
                                engine::panEnvelopeShape(&instrument));
        out.volume.push_back(engine::volumeEnvelopeValueFt2(channel));
        // The panning level is kept in 1/256 steps. Shifting it right by 8 gives the whole 0..64
        // value, on the same scale as the volume sequence.
        out.pan.push_back(engine::panEnvelopeLevelFt2(channel) >> 8);
    }
    return out;
}

TEST(EnvelopeFt2, VolumeSequencesFromTheStrike) {
    struct Case {
        std::string name;
        std::vector<EnvelopePoint> points;
        uint8_t flags;
        uint8_t sustain;
        uint8_t loopStart;
        uint8_t loopEnd;
        int keyOffAt;
        std::vector<int32_t> expected;
    };
    // Compared with plain mode, the early release runs one tick longer and ends 0, 0. A sustain
    // point on the loop end makes the loop 0..1 cycle 64, 48 while the key is held.
    const std::vector<Case> cases = {
        // -64 x 256 / 10 = -1638 a tick, whole values rounded down.
        {"falling line", {{0, 64}, {10, 0}}, ON, 0, 0, 0, -1, {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0}},
        {"sustain holds until key off", {{0, 64}, {4, 32}, {8, 0}}, SUSTAIN, 1, 0, 0, 10,
         {64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 24, 16, 8, 0, 0}},
        {"released before the sustain point passes it", {{0, 64}, {4, 32}, {8, 0}}, SUSTAIN, 1, 0, 0, 2,
         {64, 56, 48, 40, 32, 24, 16, 8, 0, 0}},
        {"loop never outputs the loop end's value", {{0, 0}, {2, 64}, {4, 32}}, LOOP, 0, 1, 2, -1,
         {0, 32, 64, 48, 64, 48, 64, 48, 64}},
        {"sustain on the loop end loops while held", {{0, 64}, {2, 32}, {4, 0}},
         LOOP | engine::ENVELOPE_SUSTAIN, 1, 0, 1, -1, {64, 48, 64, 48, 64, 48, 64, 48}},
        // Released, a sustain point on the loop end no longer loops: on to the last point.
        {"released sustain on the loop end runs on", {{0, 64}, {2, 32}, {4, 0}},
         LOOP | engine::ENVELOPE_SUSTAIN, 1, 0, 1, 5, {64, 48, 64, 48, 64, 48, 32, 16, 0, 0}},
        {"decreasing ticks hold the point", {{0, 64}, {4, 32}, {2, 0}, {8, 64}}, ON, 0, 0, 0, -1,
         concat({64, 56, 48, 40}, repeat(32, 100))},
        {"values above 64 count as 64", {{0, 65535}, {4, 0}, {8, 1000}}, ON, 0, 0, 0, -1,
         {64, 48, 32, 16, 0, 16, 32, 48, 64, 64}},
        {"loop start beyond the points switches the loop off", {{0, 0}, {2, 64}, {4, 32}}, LOOP, 0, 200, 2, -1,
         {0, 32, 64, 48, 32, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Instrument instrument = instrumentWith(c.points, c.flags, c.sustain, c.loopStart, c.loopEnd);
        // Only the volume sequence is checked here. The panning envelope is stepped alongside it,
        // but its values are compared only in the next test.
        EXPECT_EQ(runEnvelopesFt2(instrument, static_cast<int>(c.expected.size()), c.keyOffAt).volume, c.expected);
    }
}

// FT2 tests the panning envelope's flag the wrong way round at a key-off: an
// enabled panning envelope is not rewound, so it stays on its sustain point
// while the volume envelope goes on.
TEST(EnvelopeFt2, KeyOffLeavesThePanningEnvelopeOnItsSustainPoint) {
    // The sustain point is 1, at (4,32), and the key-off comes at tick 6. Panning then holds 32
    // through tick 13. Volume shows 32 at tick 6, rises by 8 a tick from tick 7, and holds at 64
    // from tick 10.
    const Instrument instrument = instrumentWith({{0, 0}, {4, 32}, {8, 64}}, SUSTAIN, 1);
    const Ft2Envelopes got = runEnvelopesFt2(instrument, 14, 6);
    EXPECT_EQ(got.pan, (std::vector<int32_t>{0, 8, 16, 24, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}));
    EXPECT_EQ(got.volume, (std::vector<int32_t>{0, 8, 16, 24, 32, 32, 32, 40, 48, 56, 64, 64, 64, 64}));
}

// Effect L: the envelope where the next step puts it on tick `position`.
TEST(EnvelopeFt2, SetPositionLandsOnTheTickWithTheNextStep) {
    struct Case {
        std::string name;
        int32_t position;
        std::vector<int32_t> expected;  // after the next steps
    };
    // Points (0, 64) and (10, 0): 64, 57, 51, 44, 38, 32, 25, ... from the strike.
    const std::vector<Case> cases = {
        {"inside the segment", 5, {32, 25, 19}},
        {"on the first point", 0, {64, 57, 51}},
        {"on the last point's tick", 10, {0, 0}},
        {"beyond the last point", 20, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Instrument instrument = instrumentWith({{0, 64}, {10, 0}}, ON);
        Channel channel{};
        channel.playingInstrument = &instrument;
        // The strike comes first, so the position set after it is not undone. The position call is
        // given only the envelope state and shape, not the channel.
        engine::ft2ResetInstrument(&channel);
        // Position 5 must make the next step show 32, the tick-5 value from the strike sequence.
        // Positions 10 and 20 both show the final 0.
        engine::setEnvelopePositionFt2(engine::volumeEnvelopeStateFt2(&channel),
                                       engine::volumeEnvelopeShape(&instrument), c.position);
        std::vector<int32_t> values;
        for (size_t k = 0; k < c.expected.size(); ++k) {
            engine::stepEnvelopeFt2(&channel, engine::volumeEnvelopeStateFt2(&channel),
                                    engine::volumeEnvelopeShape(&instrument));
            values.push_back(engine::volumeEnvelopeValueFt2(channel));
        }
        EXPECT_EQ(values, c.expected);
    }
}

TEST(TonePortamento, SlidesTowardTheTargetAndStopsThere) {
    struct Case {
        std::string name;
        int32_t period;
        int32_t target;
        uint8_t speed;
        std::vector<int32_t> expected;  // period after each tick
    };
    // Each tick moves the period by 4 × speed. At speed 30 the 120-unit step would carry 1000 past
    // 900 to 880, but the period must land on 900 and stay there.
    const std::vector<Case> cases = {
        {"down onto the target, not past it", 1000, 900, 30, {900, 900, 900}},
        {"up in steps of four times the speed", 800, 900, 10, {840, 880, 900, 900}},
        {"already there", 500, 500, 5, {500, 500}},
        {"speed 0 stays", 700, 900, 0, {700, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel{};
        channel.period = c.period;
        channel.portaTarget = c.target;
        channel.portaSpeed = c.speed;
        for (size_t tick = 0; tick < c.expected.size(); ++tick) {
            channel.updateFlags = 0;
            engine::tonePortamento(&channel);
            EXPECT_EQ(channel.period, c.expected[tick]) << "tick " << tick;
            // FREQUENCY must be raised on every tick, even when the period is already on the
            // target or the speed is 0.
            EXPECT_EQ(channel.updateFlags, engine::FREQUENCY) << "tick " << tick;
        }
    }
}

TEST(Vibrato, PeriodDeltaByWaveformDepthAndPhase) {
    struct Case {
        std::string name;
        uint8_t waveControl;
        uint8_t depth;
        int8_t position;
        int32_t expected;
    };
    // The named amplitudes fit a delta of (amplitude × depth) >> 7, times 4, negative for
    // positions 0..31. For position 8: 181 × 15 = 2715, 2715 >> 7 = 21, times 4 = 84, so -84. For
    // ramp -1: 7 × 15 >> 7 = 0.
    const std::vector<Case> cases = {
        {"sine crest", 0, 15, 16, -116},
        {"sine trough", 0, 15, -16, 116},
        {"sine zero", 0, 15, 0, 0},
        {"sine at -32 is zero", 0, 15, -32, 0},
        {"sine position 1 (amplitude 25)", 0, 15, 1, -8},
        {"sine position 8 (amplitude 181)", 0, 15, 8, -84},
        {"sine depth 0", 0, 0, 16, 0},
        {"square first half", 2, 1, 0, -4},
        {"square last of first half", 2, 1, 31, -4},
        {"square second half", 2, 1, -32, 4},
        {"square -1", 2, 1, -1, 4},
        {"waveform 3 is a square for vibrato", 3, 1, 5, -4},
        {"ramp 0", 1, 15, 0, 0},
        {"ramp 8 (amplitude 64)", 1, 15, 8, -28},
        {"ramp -32 (amplitude 255)", 1, 15, -32, 116},
        {"ramp -16 (amplitude 127)", 1, 15, -16, 56},
        {"ramp -1 (amplitude 7)", 1, 15, -1, 0},
        {"high nibble is the tremolo's", 0x32, 1, 0, -4},
        {"retain bit does not change the waveform", 0x04, 15, 16, -116},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.vibratoDepth = c.depth;
        channel.vibratoSpeed = 9;
        channel.vibratoPosition = c.position;
        channel.periodDelta = 1234;  // replaced, not added to
        engine::vibrato(&channel);
        EXPECT_EQ(channel.periodDelta, c.expected);
        EXPECT_EQ(channel.vibratoPosition, c.position);  // no advance inside
        EXPECT_EQ(channel.updateFlags, engine::FREQUENCY);
    }
}

TEST(Vibrato, AdvanceWrapsIntoMinus32To31) {
    struct Case {
        int8_t position;
        uint8_t speed;
        int8_t expected;
    };
    // Positions wrap by 64 into -32..31. So 31 + 5 = 36 becomes -28, 20 + 15 = 35 becomes -29, 16
    // + 15 = 31 stays, and 17 + 15 = 32 becomes -32.
    const std::vector<Case> cases = {
        {31, 5, -28}, {0, 15, 15}, {20, 15, -29}, {-32, 0, -32}, {-5, 4, -1}, {16, 15, 31}, {17, 15, -32},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.vibratoPosition = c.position;
        channel.vibratoSpeed = c.speed;
        engine::advanceVibrato(&channel);
        EXPECT_EQ(channel.vibratoPosition, c.expected) << int(c.position) << " + " << int(c.speed);
    }
}

TEST(Tremolo, VolumeDeltaKeepsTheSumWithin0To64) {
    struct Case {
        std::string name;
        uint8_t waveControl;
        uint8_t depth;
        int8_t position;
        int32_t volume;
        int32_t expectedDelta;
    };
    // The uncapped deltas fit (amplitude × depth) >> 6, positive for positions 0..31. Ramp -16
    // gives 127 × 15 = 1905, and 1905 >> 6 = 29, so -29. The capped rows cut 59 to 4 when the
    // volume is 60, and -59 to -10 when it is 10, keeping volume plus delta within 0..64.
    const std::vector<Case> cases = {
        {"sine crest capped at 64", 0x00, 15, 16, 60, 4},
        {"sine trough capped at 0", 0x00, 15, -16, 10, -10},
        {"sine crest uncapped", 0x00, 15, 16, 0, 59},
        {"sine trough uncapped", 0x00, 15, -16, 64, -59},
        {"waveform 3 is a sine for tremolo", 0x30, 15, 16, 0, 59},
        {"ramp -16 (amplitude 127)", 0x10, 15, -16, 64, -29},
        {"ramp 8 (amplitude 64)", 0x10, 15, 8, 0, 15},
        {"square", 0x20, 8, 0, 0, 31},
        {"square second half", 0x20, 8, -3, 64, -31},
        {"low nibble is the vibrato's", 0x02, 15, 16, 0, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.tremoloDepth = c.depth;
        channel.tremoloPosition = c.position;
        channel.volume = c.volume;
        engine::tremolo(&channel);
        EXPECT_EQ(channel.volumeDelta, c.expectedDelta);
        EXPECT_EQ(channel.updateFlags, engine::VOLUME);
    }
}

// Unlike vibrato, whose position the earlier test shows is left alone, tremolo moves its own phase
// on each call. 31 + 5 wraps to -28, then -23, then -18.
TEST(Tremolo, AdvancesItsPhaseOnEveryCall) {
    Channel channel{};
    channel.tremoloSpeed = 5;
    channel.tremoloPosition = 31;
    std::vector<int> positions;
    for (int k = 0; k < 3; ++k) {
        engine::tremolo(&channel);
        positions.push_back(channel.tremoloPosition);
    }
    EXPECT_EQ(positions, (std::vector<int>{-28, -23, -18}));
}

TEST(Tremor, SoundsThenMutesInItsRhythm) {
    struct Case {
        std::string name;
        uint8_t on;
        uint8_t off;
        uint8_t counter;
        std::vector<int32_t> expected;  // volumeDelta per tick, volume 40
    };
    // Volume is 40, so muting shows as a delta of -40. With 2 ticks on and 3 off, the cycle is 5
    // ticks long. Counter 3 starts inside the off phase, so it begins muted for two ticks.
    const std::vector<Case> cases = {
        {"2 on 3 off from 0", 2, 3, 0, {0, 0, -40, -40, -40, 0, 0, -40, -40, -40, 0}},
        {"1 on 1 off", 1, 1, 0, {0, -40, 0, -40}},
        {"starts from the counter's value", 2, 3, 3, {-40, -40, 0, 0, -40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel{};
        channel.volume = 40;
        channel.tremorOnTicks = c.on;
        channel.tremorOffTicks = c.off;
        channel.tremorCounter = c.counter;
        std::vector<int32_t> deltas;
        for (size_t tick = 0; tick < c.expected.size(); ++tick) {
            channel.volumeDelta = 0;  // the tick code clears it first
            channel.updateFlags = 0;
            engine::tremor(&channel);
            deltas.push_back(channel.volumeDelta);
            // VOLUME must be raised on every tick, whether that tick sounds or is muted.
            EXPECT_EQ(channel.updateFlags, engine::VOLUME);
        }
        EXPECT_EQ(deltas, c.expected);
    }
}

// Contribution of one autoVibrato call to periodDelta.
int32_t autoVibratoContribution(Channel& channel, const Instrument& instrument) {
    channel.periodDelta = 0;
    engine::autoVibrato(&channel, &instrument);
    return channel.periodDelta;
}

TEST(AutoVibrato, AmplitudeByTypeAndPhase) {
    struct Case {
        std::string name;
        uint8_t type;
        int32_t position;
        int32_t expected;  // depth 64 and no sweep: the amplitude itself
    };
    // At depth 64 the contribution equals the amplitude. Position runs 0..255 per cycle. Square is
    // +64 below 128 and -64 from 128. Falling and rising change sign at 128.
    const std::vector<Case> cases = {
        {"sine 0", 0, 0, 0},       {"sine 32", 0, 32, 45},     {"sine 64", 0, 64, 63},
        {"sine 192", 0, 192, -63}, {"square 0", 1, 0, 64},     {"square 127", 1, 127, 64},
        {"square 128", 1, 128, -64}, {"falling 0", 2, 0, 0},   {"falling 127", 2, 127, -64},
        {"falling 128", 2, 128, 64}, {"falling 255", 2, 255, 0}, {"rising 0", 3, 0, 0},
        {"rising 128", 3, 128, 64}, {"rising 129", 3, 129, -64}, {"rising 255", 3, 255, -1},
        // Types above 3 play the sine.
        {"type 4 is the sine", 4, 64, 63}, {"type 7 is the sine", 7, 192, -63},
        {"type 255 is the sine", 255, 32, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instrument instrument{};
        instrument.autoVibratoType = c.type;
        instrument.autoVibratoDepth = 64;
        Channel channel{};
        channel.autoVibratoPosition = c.position;
        EXPECT_EQ(autoVibratoContribution(channel, instrument), c.expected);
        EXPECT_EQ(channel.updateFlags, engine::FREQUENCY);
    }
}

TEST(AutoVibrato, SweepFadesInFromTheStrike) {
    Instrument instrument{};
    instrument.autoVibratoType = 1;
    instrument.autoVibratoDepth = 8;
    instrument.autoVibratoSweep = 4;
    instrument.autoVibratoRate = 10;
    Channel channel{};
    // The strike starts the sweep count and position at zero, so the first call adds 0 and the
    // fade builds from there.
    engine::resetChannelFromSample(&channel, &engine::emptySample);
    std::vector<int32_t> contributions;
    for (int tick = 0; tick < 8; ++tick) contributions.push_back(autoVibratoContribution(channel, instrument));
    // The full contribution is 64 × 8 >> 6 = 8 for square at depth 8. The fade scales this by
    // count / sweep, giving 0, 2, 4, 6 and then 8 once the count reaches 4. The count stops there,
    // while the position keeps adding the rate of 10 per call, reaching 80 after 8 calls.
    EXPECT_EQ(contributions, (std::vector<int32_t>{0, 2, 4, 6, 8, 8, 8, 8}));
    EXPECT_EQ(channel.autoVibratoSweepCount, 4);
    EXPECT_EQ(channel.autoVibratoPosition, 80);
}

TEST(AutoVibrato, AddsToPeriodDeltaAndWrapsItsPhase) {
    Instrument instrument{};
    instrument.autoVibratoType = 1;
    instrument.autoVibratoDepth = 16;
    instrument.autoVibratoRate = 10;
    Channel channel{};
    channel.autoVibratoPosition = 250;
    channel.periodDelta = -116;  // a vibrato already ran this tick
    engine::autoVibrato(&channel, &instrument);
    EXPECT_EQ(channel.periodDelta, -116 - 16);  // square -64 x 16 >> 6
    // 250 + 10 = 260 wraps to 4, so positions are counted modulo 256.
    EXPECT_EQ(channel.autoVibratoPosition, 4);
}

// The empty instrument must add nothing and must not move the sweep or the phase. FREQUENCY is
// still raised.
TEST(AutoVibrato, RaisesFrequencyEvenWithoutSettings) {
    Channel channel{};
    channel.periodDelta = 12;
    engine::autoVibrato(&channel, &engine::emptyInstrument);
    EXPECT_EQ(channel.periodDelta, 12);
    EXPECT_EQ(channel.updateFlags, engine::FREQUENCY);
    EXPECT_EQ(channel.autoVibratoSweepCount, 0);
    EXPECT_EQ(channel.autoVibratoPosition, 0);
}

}  // namespace
