#include "player/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "player/mix/mixer.h"
#include "player/play/pass.h"
#include "player/play/position.h"
#include "player/play/start.h"
#include "player/play/tempo.h"

namespace xm::engine {

namespace {

uint64_t maxPassFrames(const Player* player) { return kMaxPassSeconds * uint64_t(player->rate); }

void observe(Player* player, uint64_t frame, int32_t tick) {
    const RowReached& at = player->reached;
    const TickInfo info{frame, at.order, at.pattern, at.row, tick, channelsInPlay(player->song),
                        frame >= renderEndFrame(player)};
    player->observer(player, info, player->observerContext);
}

// A pass ends at the tick that repeats playback; with passes left the next
// one begins right there, with no row of it played yet.
void notePassEnd(Player* player, uint64_t frame) {
    if (player->loops < 0 || player->passesDone < player->loops) {
        player->passesDone += 1;
        player->pass = SongPass{};
        player->passStart = frame;
        return;
    }
    player->passEnded = true;
    player->passEnd = frame;
}

}  // namespace

void runTick(Player* player, uint64_t frame) {
#ifdef XM_PROGRAM_MODE
    // The programs play for ever and show no position: nothing to keep.
    (void)frame;
    player->song->tickHandler(player);
    return;
#endif
    if (!player->passEnded && passEndsAt(player->pass, player)) notePassEnd(player, frame);
    const int32_t tick = player->tick;
    if (player->song->tickHandler) player->song->tickHandler(player);
    if (tick == 0 && !player->passEnded) notePlayedRow(player->pass, player);
    // Where the render has ended, the position stays on the last row heard.
    if (!player->passEnded) player->reached = {player->order, patternNumberAt(player->song, player->order), player->row};
    if (player->observer && player->observing) observe(player, frame, tick);
}

uint64_t passEndFrame(const Player* player) {
    const uint64_t longest = player->passStart + maxPassFrames(player);
    return player->passEnded ? std::min(player->passEnd, longest) : longest;
}

uint64_t renderEndFrame(const Player* player) {
#ifdef XM_PROGRAM_MODE
    (void)player;
    return UINT64_MAX;  // the programs play for ever
#endif
    const uint64_t length = player->length > 0 ? player->length : UINT64_MAX;
    if (player->loops < 0) return length;
    const uint64_t longest = uint64_t(player->loops + 1) * maxPassFrames(player);
    return std::min(length, player->passEnded ? std::min(player->passEnd, longest) : longest);
}

namespace {

// The frames `from` .. from + n of the block; with the channels' own copies
// on, each voice is mixed once more, from a copy of itself, into its
// channel's copy.
void mixSpan(Player* player, float* block, int32_t from, int32_t n) {
    float* const out = block ? block + size_t(from) * 2 : nullptr;
#ifndef XM_PROGRAM_MODE
    if (out && player->channelAudio) {
        for (const Voice& v : player->voices) {
            const int32_t channel = v.index & (kChannelCount - 1);
            if (v.sample == nullptr || (player->mutedChannels >> channel & 1)) continue;
            Voice copy = v;
            float* own = player->channelAudio + (size_t(channel) * size_t(player->blockFrames) + size_t(from)) * 2;
            mixVoice(player, &copy, own, n);
        }
    }
#endif
    mixVoices(player, out, n);
}

#ifndef XM_PROGRAM_MODE
// Each channel's peak in the block: measured on its copy where there is one,
// else its voices' louder gain times their samples' peak.
void measurePeaks(Player* player) {
    float* peaks = player->channelPeaks;
    std::fill(peaks, peaks + kChannelCount, 0.0f);
    if (player->channelAudio) {
        const size_t samples = size_t(player->blockFrames) * 2;
        for (int32_t c = 0; c < kChannelCount; c++) {
            const float* own = player->channelAudio + size_t(c) * samples;
            float peak = 0.0f;
            for (size_t i = 0; i < samples; i++) peak = std::max(peak, std::fabs(own[i]));
            peaks[c] = peak / 32768.0f;
        }
        return;
    }
    for (const Voice& v : player->voices) {
        if (v.sample == nullptr) continue;
        const int32_t gain = std::max(std::max(v.leftVolume, v.rightVolume), std::max(v.rampLeft, v.rampRight) >> 8);
        const float peak = float(gain) / 255.0f * float(v.sample->peak) / 32768.0f;
        float& channel = peaks[v.index & (kChannelCount - 1)];
        channel = std::max(channel, peak);
    }
}

// Stereo separation about the middle (0: mono, 100: as mixed, 200: twice as
// wide), then the gain.
void applyControls(const Player* player, float* block) {
    const int32_t samples = player->blockFrames * 2;
    if (player->separation != 100) {
        const float width = float(player->separation) / 100.0f;
        for (int32_t i = 0; i < samples; i += 2) {
            const float mid = (block[i] + block[i + 1]) * 0.5f;
            const float side = (block[i] - block[i + 1]) * 0.5f * width;
            block[i] = mid + side;
            block[i + 1] = mid - side;
        }
    }
    if (player->gain != 1.0f) {
        for (int32_t i = 0; i < samples; i++) block[i] *= player->gain;
    }
}

#endif

}  // namespace

void fillBlock(Player* player, float* block) {
    const int32_t frames = player->blockFrames;
    if (block) std::memset(block, 0, size_t(frames) * 2 * sizeof(float));
    int32_t left = player->samplesUntilTick;
    int32_t done = 0;
    while (done < frames) {
        if (left <= 0) {
            runTick(player, player->framesFilled + uint64_t(done));
            left = tickFrames(player);
        }
        const int32_t n = left < frames - done ? left : frames - done;
        mixSpan(player, block, done, n);
        done += n;
        left -= n;
    }
    player->samplesUntilTick = left;
    player->framesFilled += uint64_t(frames);
}

void mixBlock(Player* player, float* block) {
#ifdef XM_PROGRAM_MODE
    // The programs play their song as it is: no listener's controls.
    fillBlock(player, block);
#else
    if (player->channelAudio) {
        std::memset(player->channelAudio, 0, size_t(player->blockFrames) * 2 * kChannelCount * sizeof(float));
    }
    fillBlock(player, block);
    applyControls(player, block);
    measurePeaks(player);
#endif
}

void convertToPcm16(int16_t* out, const float* in, int32_t frames) {
    if (frames <= 0 || !out || !in) return;
    const int32_t count = frames * 2;
    int32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Same results four at a time: the conversion rounds to nearest even (the
    // default rounding mode), the clamp keeps it in range, the pack saturates.
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        __m128 a = _mm_loadu_ps(in + i);
        __m128 b = _mm_loadu_ps(in + i + 4);
        a = _mm_and_ps(a, _mm_cmpord_ps(a, a));  // not a number: 0
        b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
        a = _mm_min_ps(_mm_max_ps(a, low), high);
        b = _mm_min_ps(_mm_max_ps(b, low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < count; i++) {
        float v = in[i];
        // Clipping before rounding gives the same result and keeps lrint in range.
        if (!(v > -32768.0f)) v = v != v ? 0.0f : -32768.0f;
        if (v > 32767.0f) v = 32767.0f;
        out[i] = int16_t(std::lrint(v));  // nearest, ties to even
    }
}

namespace {

// The frames the render may still hand out, at most `frames`.
int32_t framesLeft(const Player* player, int32_t frames) {
    const uint64_t end = renderEndFrame(player);
    if (player->delivered >= end) return 0;
    return int32_t(std::min<uint64_t>(uint64_t(frames), end - player->delivered));
}

// Hands out the next frames as whole blocks are filled, so that the sound
// does not depend on the chunks it is asked for in; `put` writes n frames
// from the block.
template <class Put>
int32_t render(Player* player, int32_t frames, Put put) {
    if (player == nullptr || frames <= 0) return 0;
    int32_t done = 0;
    while (done < frames) {
        // Where the render ends is known only as its ticks run, ahead of the frames.
        if (player->pendingFrames == 0) {
            if (framesLeft(player, 1) == 0) break;
            mixBlock(player, player->block);
            player->pendingFrom = 0;
            player->pendingFrames = player->blockFrames;
        }
        const int32_t n = framesLeft(player, std::min(frames - done, player->pendingFrames));
        if (n == 0) break;
        put(done, player->block + size_t(player->pendingFrom) * 2, n);
        player->pendingFrom += n;
        player->pendingFrames -= n;
        player->delivered += uint64_t(n);
        done += n;
    }
    return done;
}

}  // namespace

int32_t renderS16(Player* player, int16_t* out, int32_t frames) {
    if (out == nullptr) return 0;
    return render(player, frames, [out](int32_t at, const float* from, int32_t n) {
        convertToPcm16(out + size_t(at) * 2, from, n);
    });
}

int32_t renderMix(Player* player, float* out, int32_t frames) {
    if (out == nullptr) return 0;
    return render(player, frames, [out](int32_t at, const float* from, int32_t n) {
        std::memcpy(out + size_t(at) * 2, from, size_t(n) * 2 * sizeof(float));
    });
}

int32_t renderF32(Player* player, float* out, int32_t frames) {
    if (out == nullptr) return 0;
    return render(player, frames, [out](int32_t at, const float* from, int32_t n) {
        constexpr float kFullScale = 1.0f / 32768.0f;  // a power of two: exact
        float* to = out + size_t(at) * 2;
        for (int32_t i = 0; i < 2 * n; i++) to[i] = from[i] * kFullScale;
    });
}

namespace {

// Runs the ticks from the player's start, without sound, up to the first
// tick of (order, row); the frame that tick starts at, or UINT64_MAX when the
// render ends first.
uint64_t frameOfRow(Player* player, int32_t order, int32_t row) {
    resetPlayback(player, player->startOrder);
    player->observing = false;
    uint64_t frame = 0;
    uint64_t found = UINT64_MAX;
    // A render that loops for ever would search for ever: there the first
    // pass (30 minutes at most) holds every row the song reaches. The end is
    // read afresh each tick, as the ticks find where the passes end.
    const bool forever = player->loops < 0;
    const uint64_t longest = forever ? maxPassFrames(player) : UINT64_MAX;
    while (frame < std::min(renderEndFrame(player), longest) && !(forever && player->passesDone > 0)) {
        const int32_t nextOrder = player->nextOrder >= 0 ? player->nextOrder : player->order;
        const int32_t nextRow = player->nextRow >= 0 ? player->nextRow : player->row;
        if (player->tick == 0 && nextOrder == order && nextRow == row) {
            found = frame;
            break;
        }
        runTick(player, frame);
        frame += uint64_t(tickFrames(player));
    }
    player->observing = true;
    return found;
}

}  // namespace

bool seekFrame(Player* player, uint64_t frame) {
    resetPlayback(player, player->startOrder);
    const uint64_t blockFrames = uint64_t(player->blockFrames);
    player->observing = false;
    while (player->framesFilled + blockFrames <= frame && player->framesFilled < renderEndFrame(player))
        fillBlock(player, nullptr);
    player->observing = true;
    player->delivered = player->framesFilled;
    if (frame < renderEndFrame(player)) {
        // The block that holds the frame, mixed now: its ticks may end the
        // render at or before the frame.
        const uint64_t blockStart = player->framesFilled;
        mixBlock(player, player->block);
        player->pendingFrom = int32_t(frame - blockStart);
        player->pendingFrames = player->blockFrames - player->pendingFrom;
        player->delivered = frame;
    }
    if (frame >= renderEndFrame(player)) {
        player->delivered = renderEndFrame(player);
        return false;
    }
    return true;
}

bool seekRow(Player* player, int32_t order, int32_t row) {
    if (!startOrderExists(player->song, order) || row < 0 || row > 255) return false;
    const int32_t startOrder = player->startOrder;
    uint64_t frame = frameOfRow(player, order, row);
    if (frame == UINT64_MAX) {
        // Not reached from where the player starts (a song within the song
        // that jumps never lead to): the player starts there instead.
        player->startOrder = order;
        frame = frameOfRow(player, order, row);
    }
    if (frame == UINT64_MAX) {
        resetPlayback(player, startOrder);  // a row no start reaches leaves the start as it was
        return false;
    }
    return seekFrame(player, frame);
}

uint64_t runPass(Player* player, int32_t startOrder) {
    const int32_t loops = player->loops;
    const uint64_t length = player->length;
    player->loops = 0;
    player->length = 0;
    resetPlayback(player, startOrder);
    player->observing = false;
    // Tick lengths and the song's course depend on the sequencer alone, so the
    // voices need not be mixed.
    uint64_t frame = 0;
    const uint64_t longest = maxPassFrames(player);
    while (frame < longest && !player->passEnded) {
        runTick(player, frame);
        if (player->passEnded) break;
        frame += uint64_t(tickFrames(player));
    }
    player->observing = true;
    const uint64_t end = passEndFrame(player);
    player->loops = loops;
    player->length = length;
    return end;
}

}  // namespace xm::engine
