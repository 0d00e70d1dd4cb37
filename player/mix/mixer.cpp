// The voice mixer: adds every playing voice into a span of float stereo frames.
//
// Each voice's span is cut into segments before anything is mixed: the frame
// count to the next play boundary (exact ceiling division of the 32.32
// distance by the step), the end of a running gain ramp and the end of the
// span. The loops inside a segment only count, interpolate and accumulate
// (player/mix_loops.h). A voice whose gains are all 0 adds nothing to the
// span: its segments only move its position on (player/mix_position.h).
//
// The mixer relies on what the loader guarantees of every Sample: the loop
// end loopStart + loopLength lies within length (below 2^31 frames), and the
// data holds length + kSpareFrames readable frames, the one at the loop end
// being the guard copy used by the interpolation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "player/mix/mixer.h"

#include "player/mix/loops.h"
#include "player/mix/position.h"
#include "player/play/player.h"

namespace xm::engine {

void resetVoices(Player* player) {
    std::memset(player->voices, 0, sizeof player->voices);
    for (int i = 0; i < kVoiceCount; ++i) {
        player->voices[i].index = i;
        player->voices[i].step = 1;
    }
}

void computeRampLength(Player* player) {
    player->rampLength = player->rate * 128 / 44100;
    player->inverseRampLength = 1.0f / static_cast<float>(player->rampLength);
}

namespace {

constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv256 = 1.0f / 256.0f;

// Positions travel as one signed 32.32 value; the arithmetic on it is done in
// uint64_t so that the carry between the halves is plain wrap-around.
int64_t packPosition(const Voice& v) {
    return static_cast<int64_t>((uint64_t{static_cast<uint32_t>(v.position)} << 32) |
                                v.positionFrac);
}

void storePosition(Voice& v, int64_t pos) {
    v.position = static_cast<int32_t>(pos >> 32);
    v.positionFrac = static_cast<uint32_t>(pos);
}

struct Segment {
    float* out;
    int32_t frames;
    const int16_t* data;
    int64_t pos;
    uint64_t step;
};

// A gain multiplier back on the level scale: the nearest integer (ties to
// even) to r x 255 x 256. The product is exact in double; taken in float it
// would be rounded once before the rounding to an integer, and a level just
// above a half could come out one too low.
int32_t levelOf(float r) {
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(r) * (255.0 * 256.0)));
}

#ifdef XM_COMPACT_MIXER
// `frames` of the segment from `pos` on, at levels l, r moving by dL, dR, with
// the single-frame loop for either direction: going backward it adds the step
// negated (p - step and p + (0 - step) are the same modulo 2^64). At fixed
// gains dL = dR = 0, and l + 0 = l (the gains are >= +0): each frame is then
// what the pair loops make of it.
int64_t mixRun(const Segment& s, float* out, int32_t frames, int64_t pos, bool backward, bool clamp,
               float& l, float& r, float dL, float dR) {
    const uint64_t delta = backward ? 0 - s.step : s.step;
    return clamp ? mixSingles<false, true>(out, frames, s.data, pos, delta, l, r, dL, dR)
                 : mixSingles<false, false>(out, frames, s.data, pos, delta, l, r, dL, dR);
}

int64_t mixSegment(const Segment& s, Voice& v, bool backward, bool clamp, bool ramping) {
    float rL = static_cast<float>(v.rampLeft) * kInv256 * kInv255;
    float rR = static_cast<float>(v.rampRight) * kInv256 * kInv255;
    if (ramping) {
        int64_t pos = mixRun(s, s.out, s.frames, s.pos, backward, clamp, rL, rR, v.rampStepLeft, v.rampStepRight);
        v.rampLeft = levelOf(rL);
        v.rampRight = levelOf(rR);
        return pos;
    }
    float gL = static_cast<float>(v.leftVolume) * kInv255;
    float gR = static_cast<float>(v.rightVolume) * kInv255;
    const int32_t even = s.frames & ~1;
    int64_t pos = mixRun(s, s.out, even, s.pos, backward, clamp, gL, gR, 0.0f, 0.0f);
    // The odd last frame at the current levels, as the pair loops leave it.
    if (s.frames & 1) pos = mixRun(s, s.out + 2 * even, 1, pos, backward, clamp, rL, rR, 0.0f, 0.0f);
    return pos;
}
#else
// Inlined into the segment loop: a call per segment was a tenth of the
// time with many short segments (short loops, 30 channels).
template <bool Backward, bool Clamp>
[[gnu::always_inline]] inline int64_t mixSegment(const Segment& s, Voice& v, bool ramping) {
    if (ramping) {
        float rL = static_cast<float>(v.rampLeft) * kInv256 * kInv255;
        float rR = static_cast<float>(v.rampRight) * kInv256 * kInv255;
        int64_t pos = mixSingles<Backward, Clamp>(s.out, s.frames, s.data, s.pos, s.step, rL, rR,
                                                  v.rampStepLeft, v.rampStepRight);
        v.rampLeft = levelOf(rL);
        v.rampRight = levelOf(rR);
        return pos;
    }
    float gL = static_cast<float>(v.leftVolume) * kInv255;
    float gR = static_cast<float>(v.rightVolume) * kInv255;
    int32_t pairs = s.frames / 2;
    int64_t pos = mixPairs<Backward, Clamp>(s.out, pairs, s.data, s.pos, s.step, gL, gR);
    if (s.frames & 1) {
        // The odd last frame goes through the single-frame path at the current levels.
        float rL = static_cast<float>(v.rampLeft) * kInv256 * kInv255;
        float rR = static_cast<float>(v.rampRight) * kInv256 * kInv255;
        pos = mixSingles<Backward, Clamp>(s.out + 2 * (s.frames - 1), 1, s.data, pos, s.step, rL,
                                          rR, 0.0f, 0.0f);
    }
    return pos;
}
#endif

// Lowest position a segment reads: the start going forward; going backward
// the last frame, at most one unit per frame further down than the exact steps.
bool mayReadBelowZero(int64_t pos, int32_t frames, uint64_t step, bool backward) {
    if (!backward || frames == 0) return pos < 0;
    uint64_t drop = static_cast<uint64_t>(frames - 1) * (step + 1);
    return static_cast<int64_t>(static_cast<uint64_t>(pos) - drop) < 0;
}

// Starts a new ramp unless the running one still heads for the current targets.
void prepareRamp(Voice& v, int32_t rampLength, float inverseRampLength) {
    if (v.rampRemaining != 0 && v.leftVolume == v.rampTargetLeft &&
        v.rightVolume == v.rampTargetRight) {
        return;
    }
    v.rampTargetLeft = v.leftVolume;
    v.rampTargetRight = v.rightVolume;
    int32_t dL = v.leftVolume - (v.rampLeft >> 8);
    int32_t dR = v.rightVolume - (v.rampRight >> 8);
    v.rampStepLeft = dL != 0 ? static_cast<float>(dL) * kInv255 * inverseRampLength : 0.0f;
    v.rampStepRight = dR != 0 ? static_cast<float>(dR) * kInv255 * inverseRampLength : 0.0f;
    v.rampRemaining = (dL != 0 || dR != 0) ? rampLength : 0;
}

// The sample's play boundaries, in frames.
struct Bounds {
    int64_t loopStart;
    int64_t loopLength;
    int64_t loopEnd;
    int64_t length;
};

Bounds boundsOf(const Sample& sample) {
    const int64_t loopStart = sample.loopStart;
    const int64_t loopLength = sample.loopLength;
    return {loopStart, loopLength, loopStart + loopLength, sample.length};
}

// How far a segment goes: `frames`, and whether the play boundary lies at its end.
struct Reach {
    int32_t frames;
    bool boundary;
};

// The play boundary ahead (the loop end, or the sample's end once beyond the
// loop; the loop start going backward) if the voice reaches it within
// `remaining` frames: the least frame count that reaches or passes it, by an
// exact ceiling division.
Reach framesToBoundary(int64_t pos, uint64_t step, bool backward, int32_t remaining, const Bounds& b) {
    int64_t distance;
    if (!backward) {
        int64_t boundary = (pos >> 32) > b.loopEnd ? b.length : b.loopEnd;
        distance = static_cast<int64_t>((static_cast<uint64_t>(boundary) << 32) - static_cast<uint64_t>(pos));
    } else {
        distance = pos - b.loopStart * (int64_t{1} << 32);  // (FT2's ping-pong turns at loopStart - 1)
    }
    const bool outOfReach = (step >> 33) == 0 && distance > 0 &&
                            static_cast<uint64_t>(distance) > static_cast<uint64_t>(remaining) * step;
    if (step == 0 || outOfReach) return {remaining, false};  // (out of reach: the division would say so)
    // A boundary 2^24 frames or more away is normally beyond this call; the
    // exact count is still taken, so that a huge step cannot carry the voice
    // past the boundary and out of the sample.
    int64_t k = distance <= 0 ? 0 : (distance - 1) / static_cast<int64_t>(step) + 1;
    if (k > remaining) return {remaining, false};
    return {static_cast<int32_t>(k), true};
}

// The levels of a ramp after `frames` frames, as mixing them would leave
// them (the same float additions), without mixing anything.
void rampLevelsOnly(Voice& v, int32_t frames) {
    float l = static_cast<float>(v.rampLeft) * kInv256 * kInv255;
    float r = static_cast<float>(v.rampRight) * kInv256 * kInv255;
    for (int32_t i = 0; i < frames; ++i) {
        l += v.rampStepLeft;
        r += v.rampStepRight;
    }
    v.rampLeft = levelOf(l);
    v.rampRight = levelOf(r);
}

// The segment's frames into the span, or, for a silent voice (or one not
// heard), only its position and levels moved on; the new position. A segment
// of no frames during a ramp still takes the levels through float and back.
[[gnu::always_inline]] inline int64_t mixFrames(Voice& v, const Segment& s, bool backward, bool ramping,
                                                bool silent, bool audible = true) {
    if (!audible) {
        if (ramping) rampLevelsOnly(v, s.frames);
        const uint64_t n = static_cast<uint64_t>(s.frames);
        return backward ? advancePositionBy<true>(s.pos, s.step, n) : advancePositionBy<false>(s.pos, s.step, n);
    }
    if (s.frames > 0 && silent) {
        const uint64_t n = static_cast<uint64_t>(s.frames);
        return backward ? advancePositionBy<true>(s.pos, s.step, n)
                        : advancePositionBy<false>(s.pos, s.step, n);
    }
    if (s.frames > 0) {
        const bool clamp = mayReadBelowZero(s.pos, s.frames, s.step, backward);
#ifdef XM_COMPACT_MIXER
        return mixSegment(s, v, backward, clamp, ramping);
#else
        if (backward) {
            return clamp ? mixSegment<true, true>(s, v, ramping) : mixSegment<true, false>(s, v, ramping);
        }
        return clamp ? mixSegment<false, true>(s, v, ramping) : mixSegment<false, false>(s, v, ramping);
#endif
    }
#ifdef XM_COMPACT_MIXER
    return ramping ? mixSegment(s, v, false, false, true) : s.pos;
#else
    return ramping ? mixSegment<false, false>(s, v, true) : s.pos;
#endif
}

// After a ramping segment of n frames: once the ramp is over the levels are
// exactly the targets.
void advanceRamp(Voice& v, int32_t n) {
    v.rampRemaining -= n;
    if (v.rampRemaining != 0) return;
    v.rampStepLeft = 0.0f;
    v.rampStepRight = 0.0f;
    v.rampLeft = v.leftVolume * 256;
    v.rampRight = v.rightVolume * 256;
}

// Forward loop: loopLength comes off at least once, then as often as the
// position is still at or beyond the loop end; one division does the count
// where once is not enough (a step longer than the loop).
int64_t wrapForward(int64_t pos, int64_t loopEnd, int64_t loopLength) {
    int64_t beyond = (pos >> 32) - loopEnd;
    int64_t times = beyond < loopLength ? 1 : beyond / loopLength + 1;
    return pos - times * (loopLength << 32);
}

// A voice whose gains and levels are all 0, with no ramp running, adds
// v x 0.0 = +0.0 or -0.0 to every sample of the span. The span starts at +0.0
// (cleared) and a float sum is -0.0 only when both terms are, so no sample of
// it is ever -0.0, and x + 0.0 and x - 0.0 are x itself: the voice's frames
// can be skipped and only its position moved on.
bool isSilent(const Voice& v) {
    return (v.leftVolume | v.rightVolume | v.rampLeft | v.rampRight) == 0;
}

// A silent voice on a forward loop, moving towards the loop end: the position
// after all its frames at once. Taking loopLength off commutes with the
// advance (it keeps the lowest bit), so the position is the straight advance,
// brought back into the loop if it reached the loop end at all. False (and
// nothing done) where the numbers could leave 64 bits; segments then go on.
bool skipForwardLoop(int64_t& pos, uint64_t step, int32_t frames, int64_t loopStart,
                     int64_t loopEnd, int64_t loopLength) {
    if (pos < 0 || (pos >> 32) > loopEnd || loopLength <= 0 || step == 0 || (step >> 40) != 0 ||
        frames >= (1 << 22)) {
        return false;
    }
    const uint64_t end = static_cast<uint64_t>(loopEnd) << 32;
    const uint64_t start = static_cast<uint64_t>(loopStart) << 32;
    const uint64_t reached = static_cast<uint64_t>(
        advancePositionBy<false>(pos, step, static_cast<uint64_t>(frames)));
    const uint64_t length = static_cast<uint64_t>(loopLength) << 32;
    pos = static_cast<int64_t>(reached < end ? reached : start + (reached - start) % length);
    return true;
}

// Ping-pong loop: the position is mirrored about the end it reached, one unit
// short, and the mirrors alternate until it lies inside the loop. Two mirrors
// in a row move the position by exactly twice the loop length, so the number
// of round trips is found by one division instead of bouncing step by step.
void bounce(int64_t& pos, int32_t& direction, int64_t loopStart, int64_t loopEnd) {
    const int64_t start = loopStart << 32;
    const int64_t end = loopEnd << 32;
    const int64_t length = end - start;
    const int64_t period = 2 * length;
    if (direction == 1) {
        // A mirror about the end lands inside once the source lies below end + length;
        // a mirror pair (end, then start) lands inside once it lies below end.
        int64_t trips = pos >= end + length ? (pos - end - length) / period + 1 : 0;
        int64_t p = pos - trips * period;
        if (trips > 0 && p < end) {
            pos = p;
            direction = 1;
        } else {
            pos = end + (end - p) - 1;
            direction = 2;
        }
    } else {
        int64_t trips = pos < start - length ? (start - length - pos - 1) / period + 1 : 0;
        int64_t p = pos + trips * period;
        if (trips > 0 && p >= start) {
            pos = p;
            direction = 2;
        } else {
            pos = start + (start - p) - 1;
            direction = 1;
        }
    }
}

// FastTracker 2's turn. Its voice keeps one position v that only runs forward
// and reads the way back as the mirror L + E - 1 - v, so that the loop sounds
// as if it were written out forwards and then backwards: the frame after the
// end E + o is read at E - 1 - o, and the frame before L - 1 - o going back
// is read at L + o going forward. Every time v reaches E it drops by the loop
// length and the direction turns, as often as a step longer than the loop needs.
void bounceFt2(int64_t& pos, int32_t& direction, int64_t loopStart, int64_t loopEnd) {
    const int64_t start = loopStart << 32;
    const int64_t end = loopEnd << 32;
    const int64_t mirror = start + end - (int64_t{1} << 32);  // v + the read position going back
    bool backward = direction != 1;
    int64_t v = backward ? mirror - pos : pos;
    if (v < end) return;  // short of the turn by a dropped fraction bit: one more frame first
    const int64_t over = v - end;
    const int64_t turns = over < end - start ? 1 : over / (end - start) + 1;
    v -= turns * (end - start);
    if (turns & 1) backward = !backward;
    pos = backward ? mirror - v : v;
    direction = backward ? 2 : 1;
}

// At the play boundary the voice loops or stops; false once it has stopped.
[[gnu::always_inline]] inline bool crossBoundary(Voice& v, int64_t& pos, bool backward, uint8_t loopMode,
                                                 const Bounds& b, bool ft2) {
    if (loopMode == LOOP_FORWARD && b.loopLength > 0) {
        if (backward) {
            v.direction = 1;  // only a foreign state gets here; turn round in place
        } else {
            pos = wrapForward(pos, b.loopEnd, b.loopLength);
        }
    } else if (loopMode == LOOP_PINGPONG && b.loopLength > 0) {
        if (ft2) {
            bounceFt2(pos, v.direction, b.loopStart, b.loopEnd);
        } else {
            bounce(pos, v.direction, b.loopStart, b.loopEnd);
        }
    } else {
        v.sample = nullptr;
        v.position = 0;
        v.positionFrac = 0;
        return false;
    }
    return true;
}

#ifndef XM_COMPACT_MIXER
// Short forward loops, played at steady gains, are mixed from a copy of the
// loop repeated end to end: a loop of a few dozen frames would otherwise cut
// the span into as many segments. Each frame reads the same two values as it
// would from the sample (the copy repeats the loop from its start, and the
// frame after the loop end is the guard copy of the loop's first frame), the
// positions differ only by whole loop lengths and the gains do not change, so
// the sound is the same bit for bit. Rebuilt for every span that uses it.
constexpr int32_t kLoopCopyFrames = 4096;

// Worth it when the span crosses the loop end several times; only at gains
// that a segment's odd last frame would use as well (no level left between
// two steps), since that frame's gains come from the levels.
bool unrollsLoop(const Voice& v, const Sample& sample, int64_t pos, uint64_t step, int32_t frames) {
    if (sample.loopMode != LOOP_FORWARD || v.direction != 1 || v.rampRemaining != 0) return false;
    if (v.rampLeft != v.leftVolume * 256 || v.rampRight != v.rightVolume * 256) return false;
    const int64_t whole = pos >> 32;
    const int64_t loopEnd = int64_t{sample.loopStart} + sample.loopLength;
    if (pos < 0 || whole < sample.loopStart || whole >= loopEnd) return false;
    if (step >> 40 != 0 || frames >= (1 << 22) || sample.data[loopEnd] != sample.data[sample.loopStart]) return false;
    const uint64_t reach = (static_cast<uint64_t>(frames) * step >> 32) + 2;
    return 4 * uint64_t{sample.loopLength} <= reach && sample.loopLength <= kLoopCopyFrames / 2;
}

// The span mixed from the copy; the position afterwards, back in the loop.
int64_t mixUnrolled(Voice& v, const Sample& sample, float* out, int32_t frames, int64_t pos, uint64_t step) {
    const int64_t loopLength = sample.loopLength;
    const int64_t loopStart = int64_t{sample.loopStart} << 32;
    int64_t p = pos - loopStart;  // from the loop's start, below one loop length
    // As many whole loops as the span reaches, at most as fit; the copy holds
    // its spare frames beyond them too.
    const int64_t reach = (p >> 32) + static_cast<int64_t>(static_cast<uint64_t>(frames) * step >> 32) + 2;
    const int64_t loops = std::min((reach + loopLength - 1) / loopLength, kLoopCopyFrames / loopLength);
    const int64_t copied = loops * loopLength + kSpareFrames;
    int16_t loopCopy[kLoopCopyFrames + kSpareFrames];
    std::memcpy(loopCopy, sample.data + sample.loopStart, static_cast<size_t>(loopLength) * sizeof(int16_t));
    for (int64_t filled = loopLength; filled < copied;) {
        const int64_t n = std::min(filled, copied - filled);
        std::memcpy(loopCopy + filled, loopCopy, static_cast<size_t>(n) * sizeof(int16_t));
        filled += n;
    }
    const Bounds copy{0, loops * loopLength, loops * loopLength, loops * loopLength};
    int32_t remaining = frames;
    while (remaining > 0) {
        const Reach reach = framesToBoundary(p, step, false, remaining, copy);
        const Segment s{out + 2 * static_cast<std::ptrdiff_t>(frames - remaining), reach.frames, loopCopy, p, step};
        p = mixFrames(v, s, false, false, false);
        remaining -= reach.frames;
        if (reach.boundary) p = wrapForward(p, copy.loopEnd, copy.loopLength);
    }
    return loopStart + p % (loopLength << 32);
}
#endif

// The span of one voice, segment by segment. `ft2Turn`: a ping-pong loop in
// FastTracker 2 mode, whose way back is read one frame further on: it turns at
// loopStart - 1 (see bounceFt2), and below the loop start it reads the loop
// start in place of the frame before it (the clamped loop, on data from the
// loop start on). The way back down to the loop start is one segment and only
// the last frame's worth goes through the clamped loop, in the compact mixer
// of the programs too: segments end where a ramp's levels are rounded, so
// both mixers must cut them alike.
[[gnu::always_inline]] inline void mixSegments(const Player& player, Voice& v, float* out, int32_t frames,
                                               bool audible, bool ft2Turn) {
    const Sample& sample = *v.sample;
    const Bounds bounds = boundsOf(sample);
    Bounds turns = bounds;  // where the voice turns: FT2's way back one frame further
    turns.loopStart -= ft2Turn ? 1 : 0;
    const uint64_t step = (uint64_t{v.step} << 32) | v.stepFrac;
    int64_t pos = packPosition(v);
    int32_t remaining = frames;

    while (remaining > 0) {
        const bool backward = v.direction != 1;
        prepareRamp(v, player.rampLength, player.inverseRampLength);
        const bool ramping = v.rampRemaining > 0;
        const bool silent = !ramping && isSilent(v);
        // (Both for forward loops only: never a voice of FT2's turn.)
        if (!ft2Turn && (silent || (!audible && !ramping)) && !backward && sample.loopMode == LOOP_FORWARD &&
            skipForwardLoop(pos, step, remaining, bounds.loopStart, bounds.loopEnd, bounds.loopLength)) {
            break;
        }
#ifndef XM_COMPACT_MIXER
        if (!ft2Turn && audible && !silent && unrollsLoop(v, sample, pos, step, remaining)) {
            pos = mixUnrolled(v, sample, out + 2 * static_cast<std::ptrdiff_t>(frames - remaining), remaining,
                              pos, step);
            break;
        }
#endif
        Reach reach = framesToBoundary(pos, step, backward, remaining, turns);
        bool fromLoopStart = ft2Turn && backward;  // reads data from the loop start on
        bool toLoopStart = false;
        if (fromLoopStart) {
            // Frames below the loop start (at most a step's worth, drift included) go on their own.
            const int64_t start = bounds.loopStart << 32;
            fromLoopStart = pos <= start;
            const uint64_t drop = reach.frames > 0 ? static_cast<uint64_t>(reach.frames - 1) * (step + 1) : 0;
            if (!fromLoopStart && static_cast<int64_t>(static_cast<uint64_t>(pos) - drop) < start) {
                reach = framesToBoundary(pos, step, backward, remaining, bounds);
                toLoopStart = true;
            }
        }
        const int32_t n = ramping ? std::min(reach.frames, v.rampRemaining) : reach.frames;
        float* const at = audible ? out + 2 * static_cast<std::ptrdiff_t>(frames - remaining) : nullptr;
        const int64_t origin = fromLoopStart ? bounds.loopStart : 0;  // frame 0 of the segment's data
        const Segment s{at, n, sample.data + origin, pos - (origin << 32), step};
        pos = mixFrames(v, s, backward, ramping, silent, audible) + (origin << 32);
        remaining -= n;
        if (ramping) advanceRamp(v, n);
        // The play boundary, unless the ramp's end cut the segment short.
        if (!reach.boundary || n != reach.frames || toLoopStart) continue;
        if (!crossBoundary(v, pos, backward, sample.loopMode, bounds, ft2Turn)) return;
    }
    storePosition(v, pos);
}

#ifndef XM_COMPACT_MIXER
// A copy of its own for FT2 mode's ping-pong voices, so that the other
// voices' segments carry nothing of their turn.
[[gnu::noinline]] void mixFt2PingPong(const Player& player, Voice& v, float* out, int32_t frames, bool audible) {
    mixSegments(player, v, out, frames, audible, true);
}
#endif

void mixVoice(const Player& player, Voice& v, float* out, int32_t frames, bool audible) {
    const bool ft2Turn = v.sample->loopMode == LOOP_PINGPONG && isFt2(&player);
#ifdef XM_COMPACT_MIXER
    mixSegments(player, v, out, frames, audible, ft2Turn);  // one copy: the programs are judged by size
#else
    if (ft2Turn) {
        mixFt2PingPong(player, v, out, frames, audible);
        return;
    }
    mixSegments(player, v, out, frames, audible, false);
#endif
}

}  // namespace

void mixVoice(const Player* player, Voice* voice, float* out, int32_t frames) {
    if (frames > 0 && voice->sample != nullptr) mixVoice(*player, *voice, out, frames, true);
}

void mixVoices(Player* player, float* out, int32_t frames) {
    if (frames <= 0) return;
#ifdef XM_PROGRAM_MODE
    // The programs do not mute: every voice is heard, but where nothing is
    // mixed (a seek).
    for (Voice& v : player->voices)
        if (v.sample != nullptr) mixVoice(*player, v, out, frames, out != nullptr);
#else
    const uint32_t muted = player->mutedChannels;
    for (Voice& v : player->voices) {
        if (v.sample == nullptr) continue;
        const bool audible = out != nullptr && !(muted >> (v.index & (kChannelCount - 1)) & 1);
        mixVoice(*player, v, out, frames, audible);
    }
#endif
}

}  // namespace xm::engine
