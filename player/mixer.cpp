// The voice mixer: adds every playing voice into a span of float stereo frames.
//
// Each voice's span is cut into segments before anything is mixed: the frame
// count to the next play boundary (exact ceiling division of the 32.32
// distance by the step), the end of a running gain ramp and the end of the
// span. The loops inside a segment only count, interpolate and accumulate.
//
// The mixer relies on what the loader guarantees of every Sample: the loop
// end loopStart + loopLength lies within length (below 2^31 frames), and the
// data holds length + 8 readable frames, the one at the loop end being the
// guard copy used by the interpolation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "player/voice.h"

namespace xm {

Voice voices[kVoiceCount];
int32_t rampLength = 128;
float inverseRampLength = 1.0f / 128.0f;

void resetVoices() {
    std::memset(voices, 0, sizeof voices);
    for (int i = 0; i < kVoiceCount; ++i) {
        voices[i].index = i;
        voices[i].step = 1;
    }
}

void computeRampLength() {
    rampLength = mixRate * 128 / 44100;
    inverseRampLength = 1.0f / static_cast<float>(rampLength);
}

namespace {

constexpr float kInv255 = 1.0f / 255.0f;
constexpr float kInv256 = 1.0f / 256.0f;
constexpr float kFracUnit = 0x1p-31f;        // weight of one unit of positionFrac >> 1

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

// One interpolated frame. Clamp is the careful variant for segments that may
// sit below frame 0 (a loop that starts at frame 0 can leave the position a
// fraction of a frame under it): frame 0 stands in for the frame before it,
// so nothing before the sample's memory is read.
template <bool Clamp>
inline float frameValue(const int16_t* data, int64_t pos) {
    int32_t whole = static_cast<int32_t>(pos >> 32);
    int32_t i0 = Clamp ? std::max(whole, 0) : whole;
    int32_t i1 = Clamp ? std::max(whole + 1, 0) : whole + 1;
    float s0 = data[i0];
    float s1 = data[i1];
    float w = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(pos) >> 1)) * kFracUnit;
    return s0 + w * (s1 - s0);
}

// The lowest fraction bit is dropped before every step.
template <bool Backward>
inline int64_t advance(int64_t pos, uint64_t step) {
    uint64_t p = static_cast<uint64_t>(pos) & ~uint64_t{1};
    return static_cast<int64_t>(Backward ? p - step : p + step);
}

// Fixed gains, two frames per pass.
template <bool Backward, bool Clamp>
int64_t mixPairs(float* out, int32_t pairs, const int16_t* data, int64_t pos, uint64_t step,
                 float gL, float gR) {
    for (int32_t i = 0; i < pairs; ++i) {
        float v0 = frameValue<Clamp>(data, pos);
        pos = advance<Backward>(pos, step);
        float v1 = frameValue<Clamp>(data, pos);
        pos = advance<Backward>(pos, step);
        out[0] += v0 * gL;
        out[1] += v0 * gR;
        out[2] += v1 * gL;
        out[3] += v1 * gR;
        out += 4;
    }
    return pos;
}

// One frame per pass; the gains move by dL, dR after every frame.
template <bool Backward, bool Clamp>
int64_t mixSingles(float* out, int32_t frames, const int16_t* data, int64_t pos, uint64_t step,
                   float& rL, float& rR, float dL, float dR) {
    float l = rL, r = rR;
    for (int32_t i = 0; i < frames; ++i) {
        float v = frameValue<Clamp>(data, pos);
        pos = advance<Backward>(pos, step);
        out[0] += v * l;
        out[1] += v * r;
        out += 2;
        l += dL;
        r += dR;
    }
    rL = l;
    rR = r;
    return pos;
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

template <bool Backward, bool Clamp>
int64_t mixSegment(const Segment& s, Voice& v, bool ramping) {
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

// Lowest position a segment reads: the start going forward; going backward
// the last frame, at most one unit per frame further down than the exact steps.
bool mayReadBelowZero(int64_t pos, int32_t frames, uint64_t step, bool backward) {
    if (!backward || frames == 0) return pos < 0;
    uint64_t drop = static_cast<uint64_t>(frames - 1) * (step + 1);
    return static_cast<int64_t>(static_cast<uint64_t>(pos) - drop) < 0;
}

// Starts a new ramp unless the running one still heads for the current targets.
void prepareRamp(Voice& v) {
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

// Forward loop: loopLength comes off at least once, then as often as the
// position is still at or beyond the loop end; one division does the count.
int64_t wrapForward(int64_t pos, int64_t loopEnd, int64_t loopLength) {
    int64_t whole = pos >> 32;
    int64_t times = whole >= loopEnd ? (whole - loopEnd) / loopLength + 1 : 1;
    return pos - times * (loopLength << 32);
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

void mixVoice(Voice& v, float* out, int32_t frames) {
    const Sample& sample = *v.sample;
    const int64_t loopStart = sample.loopStart;
    const int64_t loopLength = sample.loopLength;
    const int64_t loopEnd = loopStart + loopLength;
    const int64_t length = sample.length;
    const uint64_t step = (uint64_t{v.step} << 32) | v.stepFrac;
    int64_t pos = packPosition(v);
    int32_t remaining = frames;

    while (remaining > 0) {
        const bool backward = v.direction != 1;

        // 1. Frames to the play boundary.
        int64_t distance;
        if (!backward) {
            int64_t boundary = (pos >> 32) > loopEnd ? length : loopEnd;
            distance = static_cast<int64_t>((static_cast<uint64_t>(boundary) << 32) -
                                            static_cast<uint64_t>(pos));
        } else {
            distance = pos - (loopStart << 32);
        }
        int32_t count = remaining;
        bool atBoundary = false;
        if (step != 0) {
            // A boundary 2^24 frames or more away is normally beyond this call;
            // the exact count is still taken, so that a huge step cannot carry
            // the voice past the boundary and out of the sample.
            int64_t k = distance <= 0 ? 0 : (distance - 1) / static_cast<int64_t>(step) + 1;
            if (k <= remaining) {
                count = static_cast<int32_t>(k);
                atBoundary = true;
            }
        }
        const int32_t boundaryCount = count;

        // 2. Gain ramp.
        prepareRamp(v);
        const bool ramping = v.rampRemaining > 0;
        int32_t n = ramping ? std::min(count, v.rampRemaining) : count;

        // 3./4. Mix the segment.
        Segment s{out + 2 * static_cast<std::ptrdiff_t>(frames - remaining), n, sample.data, pos, step};
        if (n > 0) {
            bool clamp = mayReadBelowZero(pos, n, step, backward);
            if (backward) {
                pos = clamp ? mixSegment<true, true>(s, v, ramping) : mixSegment<true, false>(s, v, ramping);
            } else {
                pos = clamp ? mixSegment<false, true>(s, v, ramping) : mixSegment<false, false>(s, v, ramping);
            }
        } else if (ramping) {
            // No frame, but the levels still take the trip through float and back.
            pos = mixSegment<false, false>(s, v, true);
        }
        remaining -= n;

        // 5. End of the ramp.
        if (ramping) {
            v.rampRemaining -= n;
            if (v.rampRemaining == 0) {
                v.rampStepLeft = 0.0f;
                v.rampStepRight = 0.0f;
                v.rampLeft = v.leftVolume * 256;
                v.rampRight = v.rightVolume * 256;
            }
        }

        // 6. The play boundary, unless the ramp's end cut the segment short.
        if (!atBoundary || n != boundaryCount) continue;
        if (sample.loopMode == LOOP_FORWARD && loopLength > 0) {
            if (backward) {
                v.direction = 1;  // only a foreign state gets here; turn round in place
            } else {
                pos = wrapForward(pos, loopEnd, loopLength);
            }
        } else if (sample.loopMode == LOOP_PINGPONG && loopLength > 0) {
            bounce(pos, v.direction, loopStart, loopEnd);
        } else {
            v.sample = nullptr;
            v.position = 0;
            v.positionFrac = 0;
            return;
        }
    }
    storePosition(v, pos);
}

}  // namespace

void mixVoices(float* out, int32_t frames) {
    if (frames <= 0) return;
    for (Voice& v : voices) {
        if (v.sample != nullptr) mixVoice(v, out, frames);
    }
}

}  // namespace xm
