// The whole engine seen from outside: small modules made with the XM builder
// are loaded and rendered through the public C API (xmplayer_load,
// xmplayer_create at 44100 Hz, xmplayer_render_s16: the parser, the song's
// tick handler, the mixer and block filling), and the numbers are read back
// from the 16-bit PCM alone. Every expected value is worked out here from the
// player's arithmetic:
//
//   voice volume  trunc((volume + delta) x envelope x fadeout x global x 255 / 2^35)
//   gains         left = voice volume x (255 - pan) / 255, right = pan x voice volume / 255
//   output        sample value x (gain x 1/255) in float, rounded ties-to-even
//   tick          floor(110250 / bpm) frames; the first block starts with a tick
//   linear pitch  8363 x 2^((4608 - period) x (float)1/768), period 7680 - 64 n - f / 2
//   Amiga pitch   14317056 / period, period from 13.375 x 2^(k x (float)1/12)
//   step          32.32 frames per output frame; lowest fraction bit dropped per frame
//
// Levels are read from a constant ("DC") looped sample: once the 128-frame
// gain ramp is over, every frame of a tick holds exactly the level of the
// voice's gains, so the last frame of a tick tells the voice volume of that
// tick. Changes of level start a new ramp on the first frame of a tick, which
// makes tick and row boundaries visible to the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/builder/xm_builder.h"
#include "tests/playback_fixture.h"
#include "xmplayer/xmplayer.h"

namespace {

// --- Rendering --------------------------------------------------------------

struct Pcm {
    std::vector<int16_t> s;  // interleaved, left first
    size_t frames() const { return s.size() / 2; }
    int16_t left(size_t f) const { return s[2 * f]; }
    int16_t right(size_t f) const { return s[2 * f + 1]; }
};

// The first `frames` frames of the module bytes, played on for ever, as a
// player of them renders them; empty when the bytes do not load.
std::vector<int16_t> renderBytes(const std::vector<uint8_t>& bytes, size_t frames) {
    xmplayer_module* module = xmplayer_load(bytes.data(), bytes.size(), nullptr, 0);
    if (!module) return {};
    xmplayer* player = xmplayer_create(module, 44100, 0);
    EXPECT_NE(player, nullptr);
    std::vector<int16_t> out(2 * frames);
    EXPECT_TRUE(xmplayer_set_loops(player, -1));
    EXPECT_EQ(xmplayer_render_s16(player, out.data(), int32_t(frames)), int32_t(frames));
    xmplayer_free(player);
    xmplayer_module_free(module);
    return out;
}

Pcm render(const xmb::Module& module, size_t frames) {
    Pcm pcm;
    pcm.s = renderBytes(xmb::build(module), frames);
    EXPECT_EQ(pcm.s.size(), 2 * frames) << "the module does not load";
    return pcm;
}

// --- The arithmetic, as the player states it ---------------------------------

int32_t voiceVolume(int32_t volume, int32_t envelope = 64, int32_t fadeout = 65536,
                    int32_t global = 64) {
    return int32_t(std::trunc(double(volume) * envelope * fadeout * global * 255.0 /
                              34359738368.0));
}
int32_t leftGain(int32_t vv, int32_t pan) { return vv * (255 - pan) / 255; }
int32_t rightGain(int32_t vv, int32_t pan) { return pan * vv / 255; }

int16_t toPcm(float x) {
    const float r = std::nearbyint(x);  // ties to even in the default rounding mode
    return int16_t(r > 32767.0f ? 32767.0f : r < -32768.0f ? -32768.0f : r);
}
// One voice's contribution to one output sample: value x gain / 255, in float.
float contribution(float value, int32_t gain) { return value * (float(gain) * (1.0f / 255.0f)); }
int16_t dcLevel(int32_t value, int32_t gain) { return toPcm(contribution(float(value), gain)); }

int32_t linearPeriod(int32_t note0, int32_t finetune) { return 7680 - 64 * note0 - finetune / 2; }

int32_t amigaP(int32_t k) {
    return int32_t(std::trunc(13.375 * std::pow(2.0, double(k) * double(1.0f / 12.0f))));
}
int32_t amigaPeriod(int32_t n, int32_t f) {
    const int32_t base = amigaP(132 - n);
    if (f >= 0 || n == 0) return base - int32_t(std::trunc(double(base - amigaP(131 - n)) * f / 128));
    return base + int32_t(std::trunc(double(amigaP(133 - n) - base) * -f / 128));
}

uint64_t stepOf(int64_t hz) {
    const uint64_t g = hz < 100 ? 100 : uint64_t(hz);
    return (g / 44100) << 32 | ((g % 44100) << 32) / 44100;
}

int32_t tickFrames(int32_t bpm) { return 110250 / bpm; }

// --- Fixtures ----------------------------------------------------------------

constexpr int16_t kDc = 20000;  // value of every frame of the DC sample

xmb::Sample dcSample(int16_t value = kDc, bool sixteenBit = true, uint8_t volume = 64,
                     uint8_t pan = 0) {
    xmb::Sample s = sixteenBit ? xmb::sample16(std::vector<int16_t>(64, value))
                               : xmb::sample8(std::vector<int16_t>(64, value));
    s.loop = xmb::LOOP_FORWARD;
    s.loopStart = 0;
    s.loopLength = 64;
    s.volume = volume;
    s.panning = pan;
    return s;
}

xmb::Module oneChannelSong(int rows, uint16_t speed = 6, uint16_t bpm = 125, int channels = 1) {
    xmb::Module m;
    m.channels = uint16_t(channels);
    m.speed = speed;
    m.bpm = bpm;
    m.orders = {0};
    xmb::addPattern(m, rows);
    return m;
}

// Cells of channel 0: an effect alone, or C-4 of instrument 1 with an effect.
xmb::Cell fx(uint8_t effect, uint8_t param, uint8_t volume = 0) {
    xmb::Cell c;
    c.effect = effect;
    c.param = param;
    c.volume = volume;
    return c;
}
xmb::Cell noteFx(uint8_t effect, uint8_t param, uint8_t volume = 0) {
    return xmb::note(49, 1, volume, effect, param);
}

// With the DC sample at pan 0 the left gain is the voice volume itself: the
// left level of a steady frame names the voice volume, the right one is 0.
int32_t voiceVolumeOfLevel(int16_t level) {
    for (int32_t vv = 0; vv <= 255; ++vv)
        if (dcLevel(kDc, vv) == level) return vv;
    return -1;
}

// The voice volume at the last frame of each of `ticks` ticks of equal length.
std::vector<int32_t> voiceVolumesPerTick(const Pcm& pcm, int ticks, int32_t frames) {
    std::vector<int32_t> out;
    for (int t = 0; t < ticks; ++t) {
        const size_t f = size_t(t + 1) * size_t(frames) - 1;
        out.push_back(pcm.right(f) == 0 ? voiceVolumeOfLevel(pcm.left(f)) : -2);
    }
    return out;
}

// Frames where a new gain ramp begins on the left channel: the frame still
// holds the old steady level and the next one moves away from it.
std::vector<size_t> rampStarts(const Pcm& pcm, size_t from = 1) {
    std::vector<size_t> out;
    for (size_t f = from; f + 1 < pcm.frames(); ++f)
        if (pcm.left(f - 1) == pcm.left(f) && pcm.left(f + 1) != pcm.left(f)) out.push_back(f);
    return out;
}

std::string show(const std::vector<int32_t>& v) {
    std::string s;
    for (int32_t x : v) s += std::to_string(x) + " ";
    return s;
}

// --- 1. Levels --------------------------------------------------------------

TEST(BlackBoxLevels, SteadyDcLevelsFollowVolumePanAndGlobalVolume) {
    struct Case {
        const char* what;
        int16_t value;       // as the builder stores it (8-bit: the byte)
        bool sixteenBit;
        uint8_t sampleVolume;
        uint8_t samplePan;
        uint8_t volumeColumn;  // 0 none
        uint8_t effect, param; // first-tick effect on the note's cell
        int32_t volume, pan, global;  // the channel state that results
        int32_t panEnvelope;          // 32: no pan envelope
    };
    const Case cases[] = {
        {"full volume, centre", 20000, true, 64, 128, 0, 0, 0, 64, 128, 64, 32},
        {"full volume, pan 0 is left", 20000, true, 64, 0, 0, 0, 0, 64, 0, 64, 32},
        {"full volume, pan 255 is right", 20000, true, 64, 255, 0, 0, 0, 64, 255, 64, 32},
        {"negative value, pan 64", -31000, true, 64, 64, 0, 0, 0, 64, 64, 64, 32},
        {"largest value", 32767, true, 64, 200, 0, 0, 0, 64, 200, 64, 32},
        {"smallest value", -32768, true, 64, 30, 0, 0, 0, 64, 30, 64, 32},
        {"sample volume 33", 12345, true, 33, 128, 0, 0, 0, 33, 128, 64, 32},
        {"volume column 0x2A sets 26", 12345, true, 64, 100, 0x2A, 0, 0, 26, 100, 64, 32},
        {"set volume C07", 30000, true, 64, 128, 0, 12, 0x07, 7, 128, 64, 32},
        {"set volume C50 is capped at 64", 30000, true, 20, 128, 0, 12, 0x50, 64, 128, 64, 32},
        {"set panning 8E0", 20000, true, 64, 0, 0, 8, 0xE0, 64, 0xE0, 64, 32},
        {"set panning E83", 20000, true, 64, 0, 0, 14, 0x83, 64, 48, 64, 32},
        {"volume column pan 0xC5", 20000, true, 64, 0, 0xC5, 0, 0, 64, 80, 64, 32},
        {"global volume G20", 20000, true, 64, 128, 0, 16, 0x20, 64, 128, 32, 32},
        {"global volume G01", 32767, true, 64, 0, 0, 16, 0x01, 64, 0, 1, 32},
        {"global volume G7F is capped at 64", 20000, true, 64, 128, 0, 16, 0x7F, 64, 128, 64, 32},
        {"global volume G00 silences", 20000, true, 64, 128, 0, 16, 0x00, 64, 128, 0, 32},
        {"8-bit sample, value 100", 100, false, 64, 128, 0, 0, 0, 64, 128, 64, 32},
        {"8-bit sample, value -128", -128, false, 64, 160, 0, 0, 0, 64, 160, 64, 32},
        {"8-bit sample, value 127, volume 50", 127, false, 50, 90, 0, 0, 0, 50, 90, 64, 32},
        {"pan envelope at 64 from pan 128", 20000, true, 64, 128, 0, 0, 0, 64, 128, 64, 64},
        {"pan envelope at 0 from pan 100", 20000, true, 64, 100, 0, 0, 0, 64, 100, 64, 0},
        {"pan envelope at 50 from pan 20", 20000, true, 64, 20, 0, 0, 0, 64, 20, 64, 50},
    };
    for (const Case& c : cases) {
        xmb::Module m = oneChannelSong(4);
        xmb::addInstrument(m, dcSample(c.value, c.sixteenBit, c.sampleVolume, c.samplePan));
        if (c.panEnvelope != 32) {
            xmb::Envelope& e = m.instruments[0].panEnvelope;
            e.points = {{0, uint16_t(c.panEnvelope)}, {1, uint16_t(c.panEnvelope)}};
            e.flags = 1;
        }
        xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, c.volumeColumn, c.effect, c.param));
        const Pcm pcm = render(m, 1500);

        const int32_t stored = c.sixteenBit ? c.value : c.value * 256;
        const int32_t vv = voiceVolume(c.volume, 64, 65536, c.global);
        int32_t pan = c.pan;
        if (c.panEnvelope != 32) {
            pan += (128 - std::abs(pan - 128)) / 32 * (c.panEnvelope - 32);
            pan = pan < 0 ? 0 : pan > 255 ? 255 : pan;
        }
        const int16_t left = dcLevel(stored, leftGain(vv, pan));
        const int16_t right = dcLevel(stored, rightGain(vv, pan));
        for (size_t f : {size_t(128), size_t(500), size_t(881), size_t(1499)}) {
            EXPECT_EQ(pcm.left(f), left) << c.what << ", frame " << f;
            EXPECT_EQ(pcm.right(f), right) << c.what << ", frame " << f;
        }
        // The note fades in from silence: its first frame is mixed at gain 0.
        EXPECT_EQ(pcm.left(0), 0) << c.what;
        EXPECT_EQ(pcm.right(0), 0) << c.what;
    }
}

TEST(BlackBoxLevels, ChannelsAddUpInFloatAndClipAtSixteenBits) {
    struct Case {
        const char* what;
        std::vector<int16_t> values;  // one channel each, 16-bit DC
        std::vector<uint8_t> pans;
    };
    Case all32{"32 channels", {}, {}};
    for (int i = 0; i < 32; ++i) {
        all32.values.push_back(int16_t(500 + 37 * i - (i % 3) * 900));
        all32.pans.push_back(uint8_t(i * 8));
    }
    const Case cases[] = {
        all32,
        {"two channels, opposite sides", {20000, -12000}, {0, 255}},
        {"three channels at centre", {10000, 7000, -3000}, {128, 128, 128}},
        {"three full channels on the left clip high", {32767, 32767, 32767}, {0, 0, 0}},
        {"three full negative channels clip low", {-32768, -32768, -32768}, {0, 10, 20}},
    };
    // Every channel retriggers on every tick (R81 keeps the volume), so the
    // channels move between their two voices; the sum stays the same.
    for (const Case& c : cases) {
        const int channels = int(c.values.size());
        xmb::Module m = oneChannelSong(4, 3, 125, channels);
        for (int i = 0; i < channels; ++i) {
            xmb::addInstrument(m, dcSample(c.values[size_t(i)], true, 64, c.pans[size_t(i)]));
            xmb::setCell(m, 0, 0, i, xmb::note(49, uint8_t(i + 1), 0, 27, 0x81));
        }
        const int32_t tick = tickFrames(125);
        const Pcm pcm = render(m, 6 * size_t(tick));
        float left = 0.0f, right = 0.0f;  // the voices add in voice order
        const int32_t vv = voiceVolume(64);
        for (int i = 0; i < channels; ++i) {
            left += contribution(float(c.values[size_t(i)]), leftGain(vv, c.pans[size_t(i)]));
            right += contribution(float(c.values[size_t(i)]), rightGain(vv, c.pans[size_t(i)]));
        }
        for (int t = 0; t < 6; ++t) {
            const size_t f = size_t(t + 1) * size_t(tick) - 1;
            EXPECT_EQ(pcm.left(f), toPcm(left)) << c.what << ", tick " << t;
            EXPECT_EQ(pcm.right(f), toPcm(right)) << c.what << ", tick " << t;
        }
    }
}

// The 128 frames of a note's fade-in: the gain rises by (target / 255) / 128
// per frame from 0, in float, one frame at a time.
TEST(BlackBoxLevels, NoteFadesInOverTheGainRamp) {
    xmb::Module m = oneChannelSong(4);
    xmb::addInstrument(m, dcSample(kDc, true, 64, 0));
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1));
    const Pcm pcm = render(m, 300);
    const int32_t target = leftGain(voiceVolume(64), 0);
    const float step = float(target) * (1.0f / 255.0f) * (1.0f / 128.0f);
    float gain = 0.0f;
    for (size_t f = 0; f < 128; ++f) {
        EXPECT_EQ(pcm.left(f), toPcm(float(kDc) * gain)) << "frame " << f;
        gain += step;
    }
    EXPECT_EQ(pcm.left(128), dcLevel(kDc, target));
}

// The same levels with the numbers worked out by hand, so that a rule wrong
// both in the player and in the helpers above still fails. Voice volume:
// volume x 64 x 65536 x global x 255 / 2^35, so volume 64 at global 64 gives
// 127.5 -> 127 and volume 32 gives 63.75 -> 63.
TEST(BlackBoxLevels, SteadyLevelsWorkedOutByHand) {
    struct Case {
        const char* what;
        int16_t value;  // as the builder stores it (8-bit: the byte)
        bool sixteenBit;
        uint8_t sampleVolume, samplePan, volumeColumn, effect, param;
        int16_t left, right;
    };
    const Case cases[] = {
        // gains 127 and 0: 20000 x 127 / 255 = 9960.8
        {"full volume, pan 0", 20000, true, 64, 0, 0, 0, 0, 9961, 0},
        // gains 127 x 0 / 255 = 0 and 255 x 127 / 255 = 127
        {"full volume, pan 255", 20000, true, 64, 255, 0, 0, 0, 0, 9961},
        // gains 127 x 127 / 255 = 63.25 and 128 x 127 / 255 = 63.75, both 63: 4941.2
        {"full volume, pan 128", 20000, true, 64, 128, 0, 0, 0, 4941, 4941},
        // volume 32: 63; 20000 x 63 / 255 = 4941.2
        {"volume column 0x30", 20000, true, 64, 0, 0x30, 0, 0, 4941, 0},
        // global 16: 64 x 64 x 65536 x 16 x 255 / 2^35 = 31.875 -> 31; 2431.4
        {"global volume G10", 20000, true, 64, 0, 0, 16, 0x10, 2431, 0},
        // the byte 100 plays as 25600: 25600 x 127 / 255 = 12749.8
        {"8-bit value 100", 100, false, 64, 0, 0, 0, 0, 12750, 0},
        // volume 48: 95.625 -> 95; gains 95 x 191 / 255 = 71.2 -> 71 and
        // 64 x 95 / 255 = 23.8 -> 23; -31000 x 71 / 255 = -8631.4, x 23 / 255 = -2796.1
        {"volume 48, pan 64, negative value", -31000, true, 48, 64, 0, 0, 0, -8631, -2796},
    };
    for (const Case& c : cases) {
        xmb::Module m = oneChannelSong(4);
        xmb::addInstrument(m, dcSample(c.value, c.sixteenBit, c.sampleVolume, c.samplePan));
        xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, c.volumeColumn, c.effect, c.param));
        const Pcm pcm = render(m, 1500);
        for (size_t f : {size_t(128), size_t(1499)}) {
            EXPECT_EQ(pcm.left(f), c.left) << c.what << ", frame " << f;
            EXPECT_EQ(pcm.right(f), c.right) << c.what << ", frame " << f;
        }
    }
}

// --- 2. Timing --------------------------------------------------------------

// Every row sets a new volume through the volume column, so each row start is
// the first frame of a new ramp. Rows are given as (ticks, bpm in force).
TEST(BlackBoxTiming, RowsStartExactlyOnTickBoundaries) {
    struct Row {
        uint8_t effect = 0, param = 0;  // channel 0
        uint8_t effect2 = 0, param2 = 0;  // channel 1 (no note)
        int ticks;  // expected ticks of the row
        int bpm;    // expected tempo of its ticks
    };
    struct Case {
        const char* what;
        uint16_t speed, bpm;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"speed 6 at 125 bpm: 882-frame ticks",
         6, 125, {{0, 0, 0, 0, 6, 125}, {0, 0, 0, 0, 6, 125}, {0, 0, 0, 0, 6, 125}, {0, 0, 0, 0, 6, 125}}},
        {"speed 3 at 130 bpm: 848-frame ticks",
         3, 130, {{0, 0, 0, 0, 3, 130}, {0, 0, 0, 0, 3, 130}, {0, 0, 0, 0, 3, 130}, {0, 0, 0, 0, 3, 130}}},
        {"speed 1 at 32 bpm: ticks longer than a block",
         1, 32, {{0, 0, 0, 0, 1, 32}, {0, 0, 0, 0, 1, 32}, {0, 0, 0, 0, 1, 32}, {0, 0, 0, 0, 1, 32}}},
        {"speed 2 at 255 bpm",
         2, 255, {{0, 0, 0, 0, 2, 255}, {0, 0, 0, 0, 2, 255}, {0, 0, 0, 0, 2, 255}, {0, 0, 0, 0, 2, 255}}},
        {"F03 and F20 count from the row that sets them",
         6, 125,
         {{15, 0x03, 0, 0, 3, 125}, {15, 0x20, 0, 0, 3, 32}, {15, 0xFF, 15, 0x02, 2, 255},
          {15, 0x00, 0, 0, 1, 255}, {0, 0, 0, 0, 1, 255}, {15, 0x04, 15, 0x97, 4, 151},
          {0, 0, 0, 0, 4, 151}}},
        {"a tempo change on channel 1 of a row",
         4, 125, {{0, 0, 15, 0x50, 4, 80}, {0, 0, 15, 0xA0, 4, 160}, {0, 0, 0, 0, 4, 160}}},
        {"default speed 0 plays rows of one tick",
         0, 125, {{0, 0, 0, 0, 1, 125}, {0, 0, 0, 0, 1, 125}, {15, 0x03, 0, 0, 3, 125}}},
        {"default tempo 1: ticks of 110250 frames",
         1, 1, {{0, 0, 0, 0, 1, 1}, {15, 0xFF, 0, 0, 1, 255}, {0, 0, 0, 0, 1, 255}}},
        {"default tempo 0 is loaded as 125",
         1, 0, {{0, 0, 0, 0, 1, 125}, {0, 0, 0, 0, 1, 125}, {0, 0, 0, 0, 1, 125}}},
        {"EE2 at speed 3 makes a row of 9 ticks",
         3, 125, {{0, 0, 0, 0, 3, 125}, {14, 0xE2, 0, 0, 9, 125}, {0, 0, 0, 0, 3, 125}, {0, 0, 0, 0, 3, 125}}},
        {"EE1 with a speed change on a later channel uses the old speed",
         4, 150, {{14, 0xE1, 15, 0x02, 6, 150}, {0, 0, 0, 0, 2, 150}, {0, 0, 0, 0, 2, 150}}},
    };
    for (const Case& c : cases) {
        const int rows = int(c.rows.size()) + 2;
        xmb::Module m = oneChannelSong(rows, c.speed, c.bpm, 2);
        xmb::addInstrument(m, dcSample());
        for (int r = 0; r < rows; ++r) {
            const uint8_t marker = uint8_t(0x10 + (r % 2 ? 60 - r % 8 : 20 + r % 8));  // alternating volumes
            const Row row = r < int(c.rows.size()) ? c.rows[size_t(r)] : Row{};
            xmb::Cell cell = r == 0 ? xmb::note(49, 1) : xmb::Cell{};
            cell.volume = marker;
            cell.effect = row.effect;
            cell.param = row.param;
            xmb::setCell(m, 0, r, 0, cell);
            if (row.effect2 || row.param2) xmb::setCell(m, 0, r, 1, xmb::effect(row.effect2, row.param2));
        }
        std::vector<size_t> expected;
        size_t frame = 0;
        for (const Row& row : c.rows) {
            frame += size_t(row.ticks) * size_t(tickFrames(row.bpm));
            expected.push_back(frame);
        }
        const Pcm pcm = render(m, frame + 300);
        std::vector<size_t> starts = rampStarts(pcm, 129);
        EXPECT_EQ(starts, expected) << c.what;
    }
}

// Row starts worked out by hand: a tick lasts 110250 / bpm whole frames
// (882 at 125, 848 at 130, 3445 at 32), a row speed ticks.
TEST(BlackBoxTiming, RowStartsWorkedOutByHand) {
    struct Case {
        const char* what;
        uint16_t speed, bpm;
        uint8_t effect, param;  // on row 0
        std::vector<size_t> starts;  // first frames of rows 1, 2 and 3
    };
    const Case cases[] = {
        {"speed 6 at 125 bpm: rows of 5292 frames", 6, 125, 0, 0, {5292, 10584, 15876}},
        {"speed 3 at 130 bpm: rows of 2544 frames", 3, 130, 0, 0, {2544, 5088, 7632}},
        {"F20 on row 0: 32 bpm from its first tick, rows of 6890", 2, 125, 15, 0x20, {6890, 13780, 20670}},
        {"F01 on row 0: one-tick rows of 882", 6, 125, 15, 0x01, {882, 1764, 2646}},
    };
    for (const Case& c : cases) {
        xmb::Module m = oneChannelSong(5, c.speed, c.bpm);
        xmb::addInstrument(m, dcSample());
        // Each row sets another volume, so each row start begins a gain ramp.
        const uint8_t volumes[] = {0x50, 0x30, 0x48, 0x20, 0x40};
        for (int r = 0; r < 5; ++r) {
            xmb::Cell cell = r == 0 ? xmb::note(49, 1) : xmb::Cell{};
            cell.volume = volumes[r];
            if (r == 0) cell.effect = c.effect, cell.param = c.param;
            xmb::setCell(m, 0, r, 0, cell);
        }
        const Pcm pcm = render(m, c.starts.back() + 200);
        EXPECT_EQ(rampStarts(pcm, 129), c.starts) << c.what;
    }
}

// --- 3. Pitch ---------------------------------------------------------------

// A saw: each frame's value tells the position, so the rendered frames trace
// the voice's 32.32 position. SawVoice steps the position as the mixer does
// (lowest fraction bit dropped before each step; a forward loop taken off at
// its end, a ping-pong loop mirrored one unit short at either end) and
// interpolates in float. A step wrong by one hertz is thousands of units off
// after a few thousand frames.
constexpr int kSawFrames = 256;
std::vector<int16_t> sawFrames(int frames = kSawFrames, int slope = 200) {
    std::vector<int16_t> saw(size_t(frames), 0);
    for (int i = 0; i < frames; ++i) saw[size_t(i)] = int16_t((i - frames / 2) * slope);
    return saw;
}

struct SawVoice {
    std::vector<int16_t> data;  // the frames, the guard frame, a zero
    int64_t loopStart, loopEnd;
    bool pingPong;
    uint64_t pos = 0;
    bool backward = false;

    bool oneShot = false;
    bool ended = false;

    SawVoice(int64_t start, bool pingPongLoop, std::vector<int16_t> frames = sawFrames())
        : data(std::move(frames)), loopStart(start), loopEnd(int64_t(data.size())),
          pingPong(pingPongLoop) {
        data.push_back(pingPong ? data.back() : data[size_t(start)]);
        data.push_back(0);
    }
    // Without a loop the frame after the end reads 0 and the voice stops there.
    static SawVoice withoutLoop() {
        SawVoice v(0, false);
        v.data[size_t(v.loopEnd)] = 0;
        v.oneShot = true;
        return v;
    }
    float value() const {
        if (ended) return 0.0f;
        const size_t whole = size_t(pos >> 32);
        const float s0 = data[whole], s1 = data[whole + 1];
        const float w = float(int32_t(uint32_t(pos) >> 1)) * 0x1p-31f;
        return s0 + w * (s1 - s0);
    }
    void advance(uint64_t step) {
        const uint64_t start = uint64_t(loopStart) << 32, end = uint64_t(loopEnd) << 32;
        pos &= ~uint64_t{1};
        pos = backward ? pos - step : pos + step;
        if (oneShot && pos >= end) ended = true;
        for (;;) {
            if (!backward && pos >= end) {
                if (pingPong) pos = 2 * end - pos - 1, backward = true;
                else pos -= end - start;
            } else if (backward && pos <= start) {
                pos = 2 * start - pos - 1, backward = false;
            } else {
                break;
            }
        }
    }
};

// Frequency of a channel's period and per-tick offset, as the voice update
// computes it: in the linear table a positive offset raises the pitch, in the
// Amiga table it lowers it.
int64_t pitchHz(bool linear, int32_t period, int32_t delta) {
    if (linear)
        return int64_t(std::trunc(8363.0 * std::pow(2.0, double(4608 - period + delta) *
                                                             double(1.0f / 768.0f))));
    return 14317056 / (period + delta);
}

struct PitchTick {
    int32_t period, delta;
};

// A new start of the saw at the first frame of a tick: a note (which fades
// in while the old voice fades out, so its first 128 frames are not
// compared) or a rewind of the playing voice (heard at once).
struct Restart {
    int tick;
    uint32_t frame = 0;
    bool fades = true;
};

// Compares the left channel with a saw voice whose step follows `ticks`
// (one entry per tick, a period sum of 0 keeping the step) from the first
// frame on. Returns the largest difference.
int sawDifference(const Pcm& pcm, SawVoice saw, bool linear, const std::vector<PitchTick>& ticks,
                  const std::vector<Restart>& restarts, int32_t tick, size_t* worstFrame) {
    const int32_t gain = leftGain(voiceVolume(64), 0);
    uint64_t step = 1ull << 32;
    int worst = 0;
    size_t frame = 0, quietUntil = 128;
    for (size_t t = 0; t < ticks.size(); ++t) {
        for (const Restart& r : restarts) {
            if (r.tick != int(t)) continue;
            saw.pos = uint64_t(r.frame) << 32;
            saw.backward = false;
            saw.ended = false;
            if (r.fades) quietUntil = frame + 128;
        }
        if (ticks[t].period + ticks[t].delta != 0)
            step = stepOf(pitchHz(linear, ticks[t].period, ticks[t].delta));
        for (int32_t i = 0; i < tick; ++i, ++frame) {
            const int16_t want = toPcm(contribution(saw.value(), gain));
            if (frame >= quietUntil) {
                const int diff = std::abs(int(pcm.left(frame)) - int(want));
                if (diff > worst) worst = diff, *worstFrame = frame;
            }
            saw.advance(step);
        }
    }
    return worst;
}

TEST(BlackBoxPitch, LoopedSawPlaysAtTheFrequencyOfItsPeriod) {
    struct Case {
        const char* what;
        bool linear;
        uint8_t note;  // cell note, 1-based
        int8_t finetune;
        int8_t relativeNote;
        uint32_t loopStart = 0;
        bool pingPong = false;
        bool noLoop = false;
    };
    const Case cases[] = {
        {"linear C-4", true, 49, 0, 0},
        {"linear C-5", true, 61, 0, 0},
        {"linear G-3", true, 44, 0, 0},
        {"linear lowest note", true, 1, 0, 0},
        {"linear B-7", true, 96, 0, 0},
        {"linear finetune -3 (halved toward zero)", true, 49, -3, 0},
        {"linear finetune 127", true, 50, 127, 0},
        {"linear finetune -128", true, 50, -128, 0},
        {"linear relative note +12", true, 37, 0, 12},
        {"linear relative note -7 with finetune 45", true, 60, 45, -7},
        {"Amiga C-4", false, 49, 0, 0},
        {"Amiga C-5", false, 61, 0, 0},
        {"Amiga D#2", false, 28, 0, 0},
        {"Amiga lowest note", false, 1, 0, 0},
        {"Amiga lowest note, finetune -128", false, 1, -128, 0},
        {"Amiga B-7", false, 96, 0, 0},
        {"Amiga finetune 127", false, 49, 127, 0},
        {"Amiga finetune 64", false, 49, 64, 0},
        {"Amiga finetune -64", false, 49, -64, 0},
        {"Amiga finetune -128", false, 49, -128, 0},
        {"Amiga relative note -12", false, 61, 0, -12},
        {"Amiga relative note +5 with finetune -20", false, 40, -20, 5},
        {"forward loop from frame 64", true, 61, 0, 0, 64, false},
        {"ping-pong loop from frame 64", true, 61, 0, 0, 64, true},
        {"ping-pong loop, fast", true, 90, 0, 0, 64, true},
        {"ping-pong loop, slow", false, 20, 0, 0, 200, true},
        {"no loop: the saw plays once and stops at its end", true, 49, 0, 0, 0, false, true},
        {"no loop, faster", false, 64, 0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        xmb::Module m = oneChannelSong(64);
        m.linear = c.linear;
        xmb::Sample s = xmb::sample16(sawFrames());
        s.loop = c.noLoop ? xmb::LOOP_NONE : c.pingPong ? xmb::LOOP_PINGPONG : xmb::LOOP_FORWARD;
        s.loopStart = c.noLoop ? 0 : c.loopStart;
        s.loopLength = c.noLoop ? 0 : kSawFrames - c.loopStart;
        s.panning = 0;
        s.finetune = c.finetune;
        s.relativeNote = c.relativeNote;
        xmb::addInstrument(m, s);
        xmb::setCell(m, 0, 0, 0, xmb::note(c.note, 1));
        const int32_t tick = tickFrames(125);
        const int ticks = 24;
        const Pcm pcm = render(m, size_t(ticks) * size_t(tick));

        const int32_t n = (c.note - 1 + c.relativeNote) & 255;
        const int32_t period = c.linear ? linearPeriod(n, c.finetune) : amigaPeriod(n, c.finetune);
        size_t worstFrame = 0;
        const int worst = sawDifference(pcm, c.noLoop ? SawVoice::withoutLoop()
                                                      : SawVoice(c.loopStart, c.pingPong),
                                        c.linear,
                                        std::vector<PitchTick>(size_t(ticks), {period, 0}), {},
                                        tick, &worstFrame);
        for (size_t f = 128; f < pcm.frames(); f += 97) ASSERT_EQ(pcm.right(f), 0) << c.what;
        // One unit of rounding allowed where the mixer carries more precision.
        EXPECT_LE(worst, 1) << c.what << ": " << pitchHz(c.linear, period, 0)
                            << " Hz expected; off by " << worst << " at frame " << worstFrame;
    }
}

// Pitch effects, tick by tick: the period and offset of every tick are
// written out from the effect rules, and the rendered saw must follow them.
TEST(BlackBoxPitch, PitchEffectsMoveThePeriodTickByTick) {
    struct Case {
        const char* what;
        bool linear;
        uint16_t speed;
        std::vector<xmb::Cell> cells;  // channel 0 from row 0
        std::vector<PitchTick> ticks;
        std::vector<Restart> restarts = {};
        std::function<void(xmb::Module&)> adjust = nullptr;
    };
    const auto run = [](int32_t period, std::initializer_list<int32_t> deltas) {
        std::vector<PitchTick> v;
        for (int32_t d : deltas) v.push_back({period, d});
        return v;
    };
    const auto periods = [](std::initializer_list<int32_t> list) {
        std::vector<PitchTick> v;
        for (int32_t p : list) v.push_back({p, 0});
        return v;
    };
    const auto autoVibrato = [](uint8_t type, uint8_t sweep, uint8_t depth, uint8_t rate) {
        return [=](xmb::Module& m) {
            m.instruments[0].vibratoType = type;
            m.instruments[0].vibratoSweep = sweep;
            m.instruments[0].vibratoDepth = depth;
            m.instruments[0].vibratoRate = rate;
        };
    };
    const Case cases[] = {
        {"arpeggio 037 in the linear table", true, 6, {noteFx(0, 0x37), fx(0, 0)},
         run(4608, {0, 192, 448, 0, 192, 448, 0, 0, 0, 0, 0, 0})},
        {"arpeggio 0C0 in the Amiga table", false, 6, {noteFx(0, 0xC0)},
         run(1712, {0, -856, 0, 0, -856, 0})},
        {"arpeggio 000 does nothing", true, 3, {noteFx(0, 0x00)}, run(4608, {0, 0, 0})},
        {"portamento up 10, then from memory", true, 4, {noteFx(1, 0x10), fx(1, 0)},
         periods({4608, 4544, 4480, 4416, 4416, 4352, 4288, 4224})},
        {"portamento down 08 in the Amiga table", false, 4, {noteFx(2, 0x08), fx(2, 0)},
         periods({1712, 1744, 1776, 1808, 1808, 1840, 1872, 1904})},
        {"portamento up stops at period 56", false, 3, {xmb::note(96, 1, 0, 1, 0xFF)},
         periods({113, 56, 56})},
        {"tone portamento to C-5 stops at the target", true, 6,
         {noteFx(0, 0), xmb::note(61, 0, 0, 3, 0x20), fx(3, 0)},
         periods({4608, 4608, 4608, 4608, 4608, 4608, 4608, 4480, 4352, 4224, 4096, 3968,
                  3968, 3840, 3840, 3840, 3840, 3840})},
        {"volume-column tone portamento 0xF2, 0xF0 keeps the speed", true, 6,
         {noteFx(0, 0), xmb::note(61, 0, 0xF2), fx(0, 0, 0xF0)},
         periods({4608, 4608, 4608, 4608, 4608, 4608, 4608, 4480, 4352, 4224, 4096, 3968,
                  3968, 3840, 3840, 3840, 3840, 3840})},
        {"tone portamento with an instrument byte does not restart the note", false, 4,
         {noteFx(0, 0), xmb::note(37, 1, 0, 3, 0x40)},
         periods({1712, 1712, 1712, 1712, 1712, 1968, 2224, 2480})},
        {"vibrato 84, sine, into a second row from memory", true, 6, {noteFx(4, 0x84), fx(4, 0)},
         run(4608, {0, 0, -20, -28, -20, 0, 20, 20, 28, 20, 0, -20})},
        {"vibrato square (E42), depth 1", true, 6, {noteFx(14, 0x42), fx(4, 0x41), fx(4, 0)},
         run(4608, {0, 0, 0, 0, 0, 0, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, 4, 4})},
        {"volume-column vibrato 0xA8 then 0xB4 runs on the later ticks only", true, 6,
         {noteFx(0, 0, 0xA8), fx(0, 0, 0xB4)},
         run(4608, {0, 0, 0, 0, 0, 0, 0, 0, -20, -28, -20, 0})},
        {"volume-column vibrato with effect 4: the phase moves twice a tick", true, 6,
         {noteFx(0, 0), fx(4, 0x80, 0xB4)},
         run(4608, {0, 0, 0, 0, 0, 0, 0, -20, -20, 20, 20, -20})},
        {"volume-column vibrato with effect 1: the portamento drops the offset", true, 6,
         {noteFx(0, 0), fx(1, 0x01, 0xB4)},
         periods({4608, 4608, 4608, 4608, 4608, 4608, 4608, 4604, 4600, 4596, 4592, 4588})},
        {"effect 6 goes on with the vibrato of effect 4", true, 6, {noteFx(4, 0x84), fx(6, 0)},
         run(4608, {0, 0, -20, -28, -20, 0, 20, 20, 28, 20, 0, -20})},
        {"effect 5 goes on with the tone portamento of effect 3", true, 6,
         {noteFx(0, 0), xmb::note(61, 0, 0, 3, 0x20), fx(5, 0)},
         periods({4608, 4608, 4608, 4608, 4608, 4608, 4608, 4480, 4352, 4224, 4096, 3968,
                  3968, 3840, 3840, 3840, 3840, 3840})},
        // Ramp amplitudes 0, 64, 128, 192 up to phase 24; 255, 191, 127, 63 from -32 to -8.
        {"vibrato ramp (E41), speed 8, depth 8", true, 6,
         {noteFx(14, 0x41), fx(4, 0x88), fx(4, 0)},
         run(4608, {0, 0, 0, 0, 0, 0, 0, 0, -16, -32, -48, 60, 44, 44, 28, 12, 0, -16})},
        {"vibrato in the Amiga table", false, 4, {noteFx(4, 0x8F)},
         run(1712, {0, 0, -84, -116})},
        {"fine and extra-fine portamento on the first tick only", true, 3,
         {noteFx(0, 0), fx(14, 0x14), fx(14, 0x10), fx(14, 0x23), fx(33, 0x13), fx(33, 0x22),
          fx(33, 0x10)},
         periods({4608, 4608, 4608, 4592, 4592, 4592, 4576, 4576, 4576, 4588, 4588, 4588,
                  4585, 4585, 4585, 4587, 4587, 4587, 4584, 4584, 4584})},
        {"E5F: the row's own note keeps the old finetune, later notes take 15", true, 3,
         {noteFx(0, 0), noteFx(14, 0x5F), noteFx(0, 0)},
         periods({4608, 4608, 4608, 4608, 4608, 4608, 4601, 4601, 4601}), {{3}, {6}}},
        {"ED2 keeps the old pitch until the delayed note starts", true, 4,
         {noteFx(0, 0), xmb::note(61, 1, 0, 14, 0xD2), fx(0, 0)},
         periods({4608, 4608, 4608, 4608, 4608, 4608, 3840, 3840, 3840, 3840, 3840, 3840}), {{6}}},
        {"ED1 in the Amiga table with a portamento still running before it", false, 3,
         {noteFx(2, 0x04), xmb::note(37, 1, 0, 14, 0xD1)},
         periods({1712, 1728, 1744, 1744, 3424, 3424}), {{4}}},
        {"auto-vibrato square, depth 8, sweep 4", true, 8, {noteFx(0, 0)},
         run(4608, {0, 2, 4, 6, 8, 8, 8, 8}), {}, autoVibrato(1, 4, 8, 1)},
        {"auto-vibrato sine, depth 15, rate 64", true, 8, {noteFx(0, 0)},
         run(4608, {0, 14, 0, -15, 0, 14, 0, -15}), {}, autoVibrato(0, 0, 15, 64)},
        {"auto-vibrato rising ramp, depth 4, rate 64", true, 8, {noteFx(0, 0)},
         run(4608, {0, 2, 4, -2, 0, 2, 4, -2}), {}, autoVibrato(3, 0, 4, 64)},
        {"auto-vibrato falling ramp, depth 4, rate 32", false, 8, {noteFx(0, 0)},
         run(1712, {0, -1, -2, -3, 4, 3, 2, 1}), {}, autoVibrato(2, 0, 4, 32)},
        {"an Amiga arpeggio step to period 0 keeps the step", false, 3,
         {xmb::note(96, 1, 0, 0, 0x70)}, {{1, 0}, {1, -1}, {1, 0}}, {},
         [](xmb::Module& m) { m.instruments[0].samples[0].relativeNote = 75; }},
    };
    const int32_t tick = tickFrames(125);
    for (const Case& c : cases) {
        xmb::Module m = oneChannelSong(int(c.cells.size()) + 4, c.speed);
        m.linear = c.linear;
        xmb::Sample s = xmb::sample16(sawFrames());
        s.loop = xmb::LOOP_FORWARD;
        s.loopStart = 0;
        s.loopLength = kSawFrames;
        s.panning = 0;
        xmb::addInstrument(m, s);
        for (size_t r = 0; r < c.cells.size(); ++r) xmb::setCell(m, 0, int(r), 0, c.cells[r]);
        if (c.adjust) c.adjust(m);
        const Pcm pcm = render(m, c.ticks.size() * size_t(tick));
        size_t worstFrame = 0;
        const int worst = sawDifference(pcm, SawVoice(0, false), c.linear, c.ticks, c.restarts,
                                        tick, &worstFrame);
        EXPECT_LE(worst, 1) << c.what << ": off by " << worst << " at frame " << worstFrame
                            << " (tick " << worstFrame / size_t(tick) << ")";
    }
}

// The sample offset effect moves the start of the next note by 256 frames a
// step; at or beyond the loop end it rewinds the playing voice instead.
TEST(BlackBoxPitch, SampleOffsetStartsTheSawFurtherOn) {
    struct Case {
        const char* what;
        std::vector<xmb::Cell> cells;
        std::vector<Restart> restarts;
    };
    const Case cases[] = {
        {"901 starts at frame 256", {noteFx(9, 0x01)}, {{0, 256}}},
        {"903 starts at frame 768", {noteFx(9, 0x03)}, {{0, 768}}},
        {"900 takes the last offset", {noteFx(9, 0x02), noteFx(9, 0x00)}, {{0, 512}, {6, 512}}},
        {"904 at the loop end rewinds the playing note, without a fade",
         {noteFx(0, 0), noteFx(9, 0x04)}, {{0, 0}, {6, 0, false}}},
        {"904 without a note rewinds too", {noteFx(0, 0), fx(9, 0x04)}, {{0, 0}, {6, 0, false}}},
        {"902 without a note is kept for the next note",
         {noteFx(0, 0), fx(9, 0x02), noteFx(0, 0)}, {{0, 0}, {12, 512}}},
    };
    constexpr int kFrames = 1024;
    const int32_t tick = tickFrames(125);
    for (const Case& c : cases) {
        xmb::Module m = oneChannelSong(int(c.cells.size()) + 4);
        xmb::Sample s = xmb::sample16(sawFrames(kFrames, 60));
        s.loop = xmb::LOOP_FORWARD;
        s.loopStart = 0;
        s.loopLength = kFrames;
        s.panning = 0;
        xmb::addInstrument(m, s);
        for (size_t r = 0; r < c.cells.size(); ++r) xmb::setCell(m, 0, int(r), 0, c.cells[r]);
        const size_t ticks = 6 * (c.cells.size() + 1);
        const Pcm pcm = render(m, ticks * size_t(tick));
        size_t worstFrame = 0;
        const int worst = sawDifference(pcm, SawVoice(0, false, sawFrames(kFrames, 60)), true,
                                        std::vector<PitchTick>(ticks, {4608, 0}), c.restarts,
                                        tick, &worstFrame);
        EXPECT_LE(worst, 1) << c.what << ": off by " << worst << " at frame " << worstFrame;
    }
}

// --- 4. Row sequence ---------------------------------------------------------

// Every (pattern, row) has its own volume, set through the volume column; the
// played sequence is read back from the levels between ramp starts.
struct PlayedRow {
    int pattern, row, ticks;
    bool operator==(const PlayedRow& o) const {
        return pattern == o.pattern && row == o.row && ticks == o.ticks;
    }
};
std::ostream& operator<<(std::ostream& out, const PlayedRow& r) {
    return out << "(" << r.pattern << "," << r.row << " x" << r.ticks << ")";
}

// Rows are numbered through the song, pattern after pattern; row k gets
// volume 6 + 2k, two volume steps apart, so that even neighbouring markers
// ramp by more than one unit a frame.
int markerVolume(const std::vector<int>& rowCounts, int pattern, int row) {
    int k = row;
    for (int p = 0; p < pattern; ++p) k += rowCounts[size_t(p)];
    return 6 + 2 * k;
}

std::vector<PlayedRow> decodeRows(const Pcm& pcm, const std::vector<int>& rowCounts,
                                  int32_t tick, size_t count) {
    std::map<int16_t, std::pair<int, int>> byLevel;
    for (int p = 0; p < int(rowCounts.size()); ++p)
        for (int r = 0; r < rowCounts[size_t(p)]; ++r)
            byLevel[dcLevel(kDc, voiceVolume(markerVolume(rowCounts, p, r)))] = {p, r};
    std::vector<size_t> starts = rampStarts(pcm, 129);
    starts.insert(starts.begin(), 0);
    std::vector<PlayedRow> out;
    for (size_t i = 0; i + 1 < starts.size() && out.size() < count; ++i) {
        const int16_t level = pcm.left(starts[i] + 200);
        const auto it = byLevel.find(level);
        const size_t length = starts[i + 1] - starts[i];
        PlayedRow row{-1, level, int(length / size_t(tick))};
        if (it != byLevel.end() && length % size_t(tick) == 0)
            row = {it->second.first, it->second.second, row.ticks};
        out.push_back(row);
    }
    return out;
}

TEST(BlackBoxSequence, RowsPlayInTheOrderThatJumpsBreaksLoopsAndDelaysGive) {
    struct Effect {
        int pattern, row, channel;
        uint8_t effect, param;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> orders;
        uint16_t restart;
        std::vector<int> rowCounts;  // per pattern
        std::vector<Effect> effects;
        std::vector<PlayedRow> played;  // the first rows played
    };
    const auto rows = [](int pattern, int from, int to, int ticks = 2) {
        std::vector<PlayedRow> v;
        for (int r = from; r <= to; ++r) v.push_back({pattern, r, ticks});
        return v;
    };
    const auto join = [](std::initializer_list<std::vector<PlayedRow>> parts) {
        std::vector<PlayedRow> v;
        for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    const Case cases[] = {
        {"orders in turn, then the restart position",
         {0, 1, 2}, 1, {3, 4, 2}, {},
         join({rows(0, 0, 2), rows(1, 0, 3), rows(2, 0, 1), rows(1, 0, 3), rows(2, 0, 1), rows(1, 0, 1)})},
        {"B02 jumps to order 2, row 0",
         {0, 1, 2}, 0, {6, 4, 3}, {{0, 2, 0, 11, 0x02}},
         join({rows(0, 0, 2), rows(2, 0, 2), rows(0, 0, 2), rows(2, 0, 2)})},
        {"B beyond the song length goes to order 0",
         {0, 1}, 1, {3, 3}, {{1, 1, 0, 11, 0x07}},
         join({rows(0, 0, 2), rows(1, 0, 1), rows(0, 0, 2), rows(1, 0, 1)})},
        {"D05 breaks to row 5 of the next order",
         {0, 1, 2}, 0, {6, 8, 3}, {{0, 3, 0, 13, 0x05}},
         join({rows(0, 0, 3), rows(1, 5, 7), rows(2, 0, 2), rows(0, 0, 3)})},
        {"D on the last order goes to order 0 whatever the restart",
         {0, 1}, 1, {4, 4}, {{1, 1, 0, 13, 0x02}},
         join({rows(0, 0, 3), rows(1, 0, 1), rows(0, 2, 3), rows(1, 0, 1), rows(0, 2, 3)})},
        {"D64 and DFF break to row 0",
         {0, 1, 2}, 0, {3, 3, 3}, {{0, 1, 0, 13, 0x64}, {1, 1, 0, 13, 0xFF}},
         join({rows(0, 0, 1), rows(1, 0, 1), rows(2, 0, 2), rows(0, 0, 1)})},
        {"B02 then D03 on a later channel: row 3 of order 2",
         {0, 1, 2}, 0, {5, 5, 5}, {{0, 1, 0, 11, 0x02}, {0, 1, 1, 13, 0x03}},
         join({rows(0, 0, 1), rows(2, 3, 4), rows(0, 0, 1), rows(2, 3, 4)})},
        {"D03 then B02 on a later channel: row 0 of order 2",
         {0, 1, 2}, 0, {5, 5, 5}, {{0, 1, 0, 13, 0x03}, {0, 1, 1, 11, 0x02}},
         join({rows(0, 0, 1), rows(2, 0, 4), rows(0, 0, 1)})},
        {"E60 on row 4 and E62 on row 9: rows 4 to 9 three times",
         {0}, 0, {12}, {{0, 4, 0, 14, 0x60}, {0, 9, 0, 14, 0x62}},
         join({rows(0, 0, 9), rows(0, 4, 9), rows(0, 4, 9), rows(0, 10, 11), rows(0, 0, 3)})},
        {"E61 without E60 loops back to row 0; the loop runs again next pass",
         {0, 1}, 0, {3, 2}, {{0, 2, 0, 14, 0x61}},
         join({rows(0, 0, 2), rows(0, 0, 2), rows(1, 0, 1), rows(0, 0, 2), rows(0, 0, 2)})},
        {"loops on two channels keep their own state",
         {0}, 0, {6}, {{0, 1, 0, 14, 0x60}, {0, 2, 0, 14, 0x61}, {0, 0, 1, 14, 0x60}, {0, 4, 1, 14, 0x61}},
         join({rows(0, 0, 2), rows(0, 1, 2), rows(0, 3, 4), rows(0, 0, 2), rows(0, 1, 2), rows(0, 3, 5),
               rows(0, 0, 0)})},
        {"EE3 at speed 2 gives a row of 8 ticks",
         {0}, 0, {4}, {{0, 2, 0, 14, 0xE3}},
         join({rows(0, 0, 1), {{0, 2, 8}}, rows(0, 3, 3), rows(0, 0, 1), {{0, 2, 8}}})},
        {"a pattern loop after a jump in the same row keeps the jump's order",
         {0, 1, 2}, 0, {4, 4, 4}, {{0, 1, 1, 14, 0x60}, {0, 2, 0, 11, 0x02}, {0, 2, 1, 14, 0x61}},
         join({rows(0, 0, 2), rows(2, 1, 3), rows(0, 0, 2), rows(2, 0, 3)})},
        {"a pattern loop after a break in the same row takes the loop's row",
         {0, 1}, 0, {4, 4}, {{0, 1, 1, 14, 0x60}, {0, 2, 0, 13, 0x00}, {0, 2, 1, 14, 0x61}},
         join({rows(0, 0, 2), rows(1, 1, 3), rows(0, 0, 2), rows(1, 0, 3)})},
        {"a restart position beyond the song starts again at order 0",
         {0, 1}, 5, {2, 3}, {}, join({rows(0, 0, 1), rows(1, 0, 2), rows(0, 0, 1), rows(1, 0, 2)})},
        {"EE1 on a looped row delays each pass",
         {0}, 0, {4}, {{0, 1, 0, 14, 0x60}, {0, 2, 0, 14, 0x61}, {0, 2, 1, 14, 0xE1}},
         join({rows(0, 0, 1), {{0, 2, 4}}, rows(0, 1, 1), {{0, 2, 4}}, rows(0, 3, 3)})},
    };
    constexpr int kSpeed = 2, kBpm = 255;
    const int32_t tick = tickFrames(kBpm);
    for (const Case& c : cases) {
        xmb::Module m;
        m.channels = 2;
        m.speed = kSpeed;
        m.bpm = kBpm;
        m.orders = c.orders;
        m.restart = c.restart;
        xmb::addInstrument(m, dcSample());
        for (size_t p = 0; p < c.rowCounts.size(); ++p) {
            xmb::addPattern(m, c.rowCounts[p]);
            for (int r = 0; r < c.rowCounts[p]; ++r) {
                xmb::Cell cell = (p == 0 && r == 0) ? xmb::note(49, 1) : xmb::Cell{};
                cell.volume = uint8_t(0x10 + markerVolume(c.rowCounts, int(p), r));
                xmb::setCell(m, int(p), r, 0, cell);
            }
        }
        for (const Effect& e : c.effects) {
            xmb::Cell cell = xmb::getCell(m, e.pattern, e.row, e.channel);
            cell.effect = e.effect;
            cell.param = e.param;
            xmb::setCell(m, e.pattern, e.row, e.channel, cell);
        }
        size_t ticks = 0;
        for (const PlayedRow& r : c.played) ticks += size_t(r.ticks);
        const Pcm pcm = render(m, (ticks + 4) * size_t(tick));
        EXPECT_EQ(decodeRows(pcm, c.rowCounts, tick, c.played.size()), c.played) << c.what;
    }
}

// --- 5. Effects, tick by tick --------------------------------------------------

// The channel state that reaches the voice on one tick.
struct TickState {
    int32_t volume;  // volume + volumeDelta
    int32_t envelope = 64;
    int32_t fadeout = 65536;
    int32_t global = 64;
};
std::vector<TickState> volumes(std::initializer_list<int32_t> v) {
    std::vector<TickState> out;
    for (int32_t x : v) out.push_back({x});
    return out;
}

struct TickCase {
    const char* what;
    uint16_t speed;
    std::vector<xmb::Cell> cells;  // rows of channel 0, from row 0
    std::vector<TickState> expected;  // one per tick from the first
    std::function<void(xmb::Module&)> adjust = nullptr;
    uint8_t sampleVolume = 64;
};

void runTickCases(const std::vector<TickCase>& cases) {
    for (const TickCase& c : cases) {
        const int rows = int(c.cells.size()) + 4;
        xmb::Module m = oneChannelSong(rows, c.speed);
        xmb::addInstrument(m, dcSample(kDc, true, c.sampleVolume, 0));
        for (size_t r = 0; r < c.cells.size(); ++r) xmb::setCell(m, 0, int(r), 0, c.cells[r]);
        if (c.adjust) c.adjust(m);
        const int32_t tick = tickFrames(125);
        const Pcm pcm = render(m, (c.expected.size() + 1) * size_t(tick));
        std::vector<int32_t> want;
        for (const TickState& s : c.expected)
            want.push_back(voiceVolume(s.volume, s.envelope, s.fadeout, s.global));
        EXPECT_EQ(show(voiceVolumesPerTick(pcm, int(c.expected.size()), tick)), show(want))
            << c.what;
    }
}


TEST(BlackBoxEffects, VolumeSlides) {
    runTickCases({
        {"A04 slides down on the later ticks, A00 repeats it, A40 slides up", 6,
         {noteFx(10, 0x04), fx(10, 0x00), fx(10, 0x40)},
         volumes({64, 60, 56, 52, 48, 44, 44, 40, 36, 32, 28, 24, 24, 28, 32, 36, 40, 44})},
        {"A05 stops at 0", 6, {noteFx(10, 0x05, 0x18)}, volumes({8, 3, 0, 0, 0, 0})},
        {"AF0 stops at 64", 6, {noteFx(10, 0xF0, 0x3C)}, volumes({44, 59, 64, 64, 64, 64})},
        {"A41 slides up only", 4, {noteFx(10, 0x41, 0x30)}, volumes({32, 36, 40, 44})},
        {"EA3, EB5 and their shared memory act on the first tick only", 3,
         {noteFx(0, 0, 0x30), fx(14, 0xA3), fx(14, 0xB5), fx(14, 0xB0), fx(14, 0xA0)},
         volumes({32, 32, 32, 35, 35, 35, 30, 30, 30, 25, 25, 25, 30, 30, 30})},
        {"EB and EA stop at 0 and 64", 2,
         {noteFx(14, 0xBF, 0x1A), fx(14, 0xAF), fx(14, 0xAF), fx(14, 0xAF), fx(14, 0xAF), fx(14, 0xAF)},
         volumes({0, 0, 15, 15, 30, 30, 45, 45, 60, 60, 64, 64})},
        {"volume column 0x65 slides on every tick, 0x85 on the first only", 6,
         {noteFx(0, 0, 0x65), fx(0, 0, 0x85), fx(0, 0, 0x93), fx(0, 0, 0x72)},
         volumes({59, 54, 49, 44, 39, 34, 29, 29, 29, 29, 29, 29, 32, 32, 32, 32, 32, 32,
                  34, 36, 38, 40, 42, 44})},
        {"A with a volume-column volume on the same row", 3,
         {noteFx(10, 0x0A, 0x38)}, volumes({40, 30, 20})},
    });
}

TEST(BlackBoxEffects, GlobalVolume) {
    const auto globals = [](int32_t volume, std::initializer_list<int32_t> g) {
        std::vector<TickState> out;
        for (int32_t x : g) out.push_back({volume, 64, 65536, x});
        return out;
    };
    runTickCases({
        {"G20 then G7F (capped) then G00", 2,
         {noteFx(16, 0x20), fx(16, 0x7F), fx(16, 0x00), fx(16, 0x05)},
         globals(64, {32, 32, 64, 64, 0, 0, 5, 5})},
        // The slide changes the global volume on every later tick, but a voice
        // takes it only at its next volume update: the first tick of a row here.
        {"H02 slides down, seen at each row start; H00 repeats; H20 slides up", 6,
         {noteFx(16, 0x20), fx(17, 0x02), fx(17, 0x00), fx(0, 0), fx(17, 0x20), fx(0, 0)},
         globals(64, {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 22, 22, 22, 22, 22, 22,
                      12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 22, 22, 22, 22, 22, 22})},
        {"H slides stop at 0 and 64", 4,
         {noteFx(16, 0x08), fx(17, 0x05), fx(0, 0), fx(17, 0xF0), fx(0, 0)},
         globals(64, {8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 45, 45, 45, 45})},
        // A running volume slide updates the voice every tick, and with it the global volume.
        {"H04 seen every tick while a volume-column slide runs", 4,
         {noteFx(0, 0, 0x50), fx(17, 0x04, 0x70)},
         {{64, 64, 65536, 64}, {64, 64, 65536, 64}, {64, 64, 65536, 64}, {64, 64, 65536, 64},
          {64, 64, 65536, 64}, {64, 64, 65536, 60}, {64, 64, 65536, 56}, {64, 64, 65536, 52}}},
    });
}

TEST(BlackBoxEffects, TremorNoteCutAndNoteDelay) {
    runTickCases({
        {"T12: 2 ticks on, 3 off, the cycle going on into the next row", 6,
         {noteFx(29, 0x12), fx(29, 0x00), fx(0, 0)},
         volumes({64, 64, 0, 0, 0, 64, 64, 0, 0, 0, 64, 64, 64, 64, 64, 64, 64, 64})},
        {"T00 on a fresh channel: no sounding ticks, muted throughout", 4,
         {noteFx(29, 0x00)}, volumes({0, 0, 0, 0})},
        {"EC2 cuts from tick 2; EC0 never cuts; EC6 beyond the row never cuts", 6,
         {noteFx(14, 0xC2), fx(14, 0xC0, 0x40), fx(14, 0xC5), fx(14, 0xC6, 0x50)},
         volumes({64, 64, 0, 0, 0, 0, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 0,
                  64, 64, 64, 64, 64, 64})},
        // The delayed note starts on tick 2 with its volume column applied
        // then; until then the old note plays on untouched.
        {"ED2 with a note: the old level until tick 2", 6,
         {noteFx(0, 0, 0x50), xmb::note(49, 1, 0x30, 14, 0xD2), fx(0, 0)},
         volumes({64, 64, 64, 64, 64, 64, 64, 64, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32})},
        {"ED0 never starts the note; the row keeps the old volume", 4,
         {noteFx(0, 0, 0x40), xmb::note(49, 1, 0x20, 14, 0xD0), fx(0, 0)},
         volumes({48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48})},
        {"ED3 without a note restarts the last note with its sample volume", 4,
         {noteFx(0, 0, 0x20), fx(14, 0xD3)}, volumes({16, 16, 16, 16, 16, 16, 16, 64})},
    });
}

TEST(BlackBoxEffects, TremoloAndMissingInstruments) {
    runTickCases({
        // Later ticks only; the phase steps by the speed after each tick.
        {"tremolo 4: sine 0, 181, 255, 181, 0 x 4 / 64, carried into the next row", 5,
         {noteFx(7, 0x84, 0x30), fx(0, 0)}, volumes({32, 32, 43, 47, 43, 43, 43, 43, 43, 43})},
        // Speed 15: phases 0, 15, 30, -19, -4; the last offset (-10) stays in the volume.
        {"tremolo FF: capped at 64 above and at 0 below", 6, {noteFx(7, 0xFF, 0x1A), fx(0, 0)},
         volumes({10, 10, 64, 21, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"tremolo ramp (E71), speed 8, depth 8, carried after the last row", 6,
         {noteFx(14, 0x71, 0x30), fx(7, 0x88), fx(7, 0), fx(0, 0)},
         volumes({32, 32, 32, 32, 32, 32, 32, 32, 40, 48, 56, 1, 32, 9, 17, 25, 32, 40,
                  40, 40, 40, 40, 40, 40})},
        {"tremolo square (E72), depth 8", 4, {noteFx(14, 0x72, 0x30), fx(7, 0x88), fx(7, 0)},
         volumes({32, 32, 32, 32, 32, 63, 63, 63, 32, 63, 1, 1})},
        {"an instrument beyond the song's is silent", 3,
         {noteFx(0, 0), xmb::note(49, 5), xmb::note(49, 1)},
         volumes({64, 64, 64, 0, 0, 0, 64, 64, 64})},
        {"a note before any instrument is silent", 3, {xmb::note(49), noteFx(0, 0)},
         volumes({0, 0, 0, 64, 64, 64})},
    });
}

// Pan through the two gains: left = vv (255 - pan) / 255, right = pan vv / 255.
TEST(BlackBoxEffects, PanningSlidesAndTheVoicePanClamp) {
    struct Case {
        const char* what;
        uint8_t samplePan;
        uint16_t speed;
        std::vector<xmb::Cell> cells;
        std::vector<int32_t> pans;  // voice pan per tick
        std::function<void(xmb::Module&)> adjust = nullptr;
    };
    const auto panEnvelope = [](std::vector<xmb::EnvelopePoint> points) {
        return [=](xmb::Module& m) {
            m.instruments[0].panEnvelope.points = points;
            m.instruments[0].panEnvelope.flags = 1;
        };
    };
    const Case cases[] = {
        {"P20 slides right by 2 on the later ticks, P00 repeats", 128, 3,
         {noteFx(25, 0x20), fx(25, 0x00)}, {128, 130, 132, 132, 134, 136}},
        {"P0F from 10 stops at 0", 10, 3, {noteFx(25, 0x0F)}, {10, 0, 0}},
        {"PF0 from 250 stops at 255", 250, 3, {noteFx(25, 0xF0)}, {250, 255, 255}},
        // The column's slides leave the channel pan unclamped; only the voice's is clamped.
        {"volume column 0xD5 below 0 and back with 0xE5", 2, 4,
         {noteFx(0, 0, 0xD5), fx(0, 0, 0xE5), fx(0, 0, 0xE5)},
         {0, 0, 0, 0, 0, 0, 0, 2, 7, 12, 17, 22}},
        {"volume column 0xEF above 255 and back with 0xDF", 250, 3,
         {noteFx(0, 0, 0xEF), fx(0, 0, 0xDF), fx(0, 0, 0xDF)},
         {255, 255, 255, 255, 255, 250, 235, 220, 205}},
        // The envelope moves the pan by a multiplier that depends on the
        // channel's pan: 4 at 128, 2 at 64, 0 near the edges.
        {"pan envelope 0 to 64 around pan 128", 128, 5, {noteFx(0, 0)},
         {0, 64, 128, 192, 255}, panEnvelope({{0, 0}, {4, 64}})},
        {"pan envelope 0 to 64 around pan 70", 70, 5, {noteFx(0, 0)},
         {6, 38, 70, 102, 134}, panEnvelope({{0, 0}, {4, 64}})},
        {"pan envelope at pan 20 does nothing", 20, 3, {noteFx(0, 0)}, {20, 20, 20},
         panEnvelope({{0, 0}, {2, 64}})},
        {"8xx and E8x set the pan on the first tick", 0, 2,
         {noteFx(8, 0x40), fx(14, 0x8C), fx(8, 0xFF)}, {64, 64, 192, 192, 255, 255}},
    };
    const int32_t tick = tickFrames(125);
    const int32_t vv = voiceVolume(64);
    for (const Case& c : cases) {
        xmb::Module m = oneChannelSong(int(c.cells.size()) + 4, c.speed);
        xmb::addInstrument(m, dcSample(kDc, true, 64, c.samplePan));
        for (size_t r = 0; r < c.cells.size(); ++r) xmb::setCell(m, 0, int(r), 0, c.cells[r]);
        if (c.adjust) c.adjust(m);
        const Pcm pcm = render(m, c.pans.size() * size_t(tick));
        for (size_t t = 0; t < c.pans.size(); ++t) {
            const size_t f = (t + 1) * size_t(tick) - 1;
            EXPECT_EQ(pcm.left(f), dcLevel(kDc, leftGain(vv, c.pans[t]))) << c.what << ", tick " << t;
            EXPECT_EQ(pcm.right(f), dcLevel(kDc, rightGain(vv, c.pans[t]))) << c.what << ", tick " << t;
        }
    }
}

// Channel 0 sits on the left, channel 1 on the right: a global volume change
// reaches later channels of its row at once and earlier ones at their next
// volume update.
TEST(BlackBoxEffects, GlobalVolumeReachesChannelsInTheirOrder) {
    struct Case {
        const char* what;
        int channel;  // the one with G20 on row 1
        std::vector<int32_t> leftGlobal, rightGlobal;  // per tick, speed 3
    };
    const Case cases[] = {
        {"G20 on channel 1: channel 0 takes it a row later", 1,
         {64, 64, 64, 64, 64, 64, 32, 32, 32}, {64, 64, 64, 32, 32, 32, 32, 32, 32}},
        {"G20 on channel 0: channel 1 takes it at once", 0,
         {64, 64, 64, 32, 32, 32, 32, 32, 32}, {64, 64, 64, 32, 32, 32, 32, 32, 32}},
    };
    const int32_t tick = tickFrames(125);
    for (const Case& c : cases) {
        xmb::Module m = oneChannelSong(6, 3, 125, 2);
        xmb::addInstrument(m, dcSample(kDc, true, 64, 0));
        xmb::addInstrument(m, dcSample(kDc, true, 64, 255));
        xmb::setCell(m, 0, 0, 0, xmb::note(49, 1));
        xmb::setCell(m, 0, 0, 1, xmb::note(49, 2));
        xmb::setCell(m, 0, 1, c.channel, xmb::effect(16, 0x20));
        const Pcm pcm = render(m, c.leftGlobal.size() * size_t(tick));
        for (size_t t = 0; t < c.leftGlobal.size(); ++t) {
            const size_t f = (t + 1) * size_t(tick) - 1;
            EXPECT_EQ(pcm.left(f), dcLevel(kDc, voiceVolume(64, 64, 65536, c.leftGlobal[t])))
                << c.what << ", tick " << t;
            EXPECT_EQ(pcm.right(f), dcLevel(kDc, voiceVolume(64, 64, 65536, c.rightGlobal[t])))
                << c.what << ", tick " << t;
        }
    }
}

TEST(BlackBoxEffects, RetriggerVolumeModes) {
    // Each retrigger starts the note again on the partner voice; once both
    // ramps are over only the new volume is heard.
    runTickCases({
        {"mode 1 (-1), then R00 keeps mode and interval", 6,
         {noteFx(27, 0x11, 0x38), fx(27, 0x00)},
         volumes({40, 39, 38, 37, 36, 35, 35, 34, 33, 32, 31, 30})},
        {"mode 6 (x2/3) every 2 ticks, mode 14 (x3/2) every 3", 6,
         {noteFx(27, 0x62, 0x38), fx(27, 0xE3)},
         volumes({40, 40, 26, 26, 17, 17, 17, 17, 17, 25, 25, 25})},
        {"mode 15 (x2) clamps at 64, mode 7 (/2)", 6, {noteFx(27, 0xF1, 0x38), fx(27, 0x71)},
         volumes({40, 64, 64, 64, 64, 64, 64, 32, 16, 8, 4, 2})},
        {"modes 13 (+16), 5 (-16) clamp at 64 and 0", 6, {noteFx(27, 0xD1, 0x38), fx(27, 0x51)},
         volumes({40, 56, 64, 64, 64, 64, 64, 48, 32, 16, 0, 0})},
        {"modes 9, 10, 11, 12 add 1, 2, 4, 8", 3,
         {noteFx(27, 0x91, 0x10), fx(27, 0xA1), fx(27, 0xB1), fx(27, 0xC1)},
         volumes({0, 1, 2, 2, 4, 6, 6, 10, 14, 14, 22, 30})},
        {"modes 2, 3, 4 take 2, 4, 8; mode 8 keeps", 3,
         {noteFx(27, 0x21, 0x38), fx(27, 0x31), fx(27, 0x41), fx(27, 0x81)},
         volumes({40, 38, 36, 36, 32, 28, 28, 20, 12, 12, 12, 12})},
        {"mode 0 changes nothing", 4, {noteFx(27, 0x01, 0x38)}, volumes({40, 40, 40, 40})},
    });
}

std::vector<TickState> envelopeValues(std::initializer_list<int32_t> values) {
    std::vector<TickState> out;
    for (int32_t x : values) out.push_back({64, x});
    return out;
}
std::function<void(xmb::Module&)> volumeEnvelope(std::vector<xmb::EnvelopePoint> points,
                                                 uint8_t flags, uint8_t sustain = 0,
                                                 uint8_t loopStart = 0, uint8_t loopEnd = 0,
                                                 uint16_t fadeout = 0) {
    return [=](xmb::Module& m) {
        xmb::Envelope& e = m.instruments[0].volumeEnvelope;
        e.points = points;
        e.flags = flags;
        e.sustain = sustain;
        e.loopStart = loopStart;
        e.loopEnd = loopEnd;
        m.instruments[0].fadeout = fadeout;
    };
}

TEST(BlackBoxEffects, KeyOffAndFadeout) {
    // A stored fadeout of 2048 takes 4096 of 65536 per tick once the key is
    // released, from the key-off row's first tick on; 0 on the sixteenth tick.
    std::vector<TickState> fading;
    for (int t = 0; t < 24; ++t) {
        const int32_t fade = t < 6 ? 65536 : std::max(0, 65536 - 4096 * (t - 5));
        fading.push_back({64, 64, fade});
    }
    const auto flat = volumeEnvelope({{0, 64}, {1, 64}}, 1, 0, 0, 0, 2048);
    // Every factor away from its maximum at once: volume 37, envelope 45,
    // global volume 50, a fadeout of 2 x 1000 a tick.
    std::vector<TickState> product;
    for (int t = 0; t < 12; ++t) product.push_back({37, 45, t < 4 ? 65536 : 65536 - 2000 * (t - 3), 50});
    const auto flat45 = volumeEnvelope({{0, 45}, {1, 45}}, 1, 0, 0, 0, 1000);
    runTickCases({
        {"key-off note with a volume envelope fades out", 6,
         {noteFx(0, 0), xmb::note(xmb::kKeyOff)}, fading, flat},
        {"K00 fades out alike", 6, {noteFx(0, 0), fx(20, 0x00)}, fading, flat},
        {"K with any parameter releases on the first tick", 6, {noteFx(0, 0), fx(20, 0x05)},
         fading, flat},
        {"key-off note without a volume envelope is silent at once", 6,
         {noteFx(0, 0), xmb::note(xmb::kKeyOff)},
         volumes({64, 64, 64, 64, 64, 64, 0, 0, 0, 0, 0, 0})},
        {"volume, envelope, fadeout and global volume multiply", 4,
         {noteFx(16, 0x32, 0x35), xmb::note(xmb::kKeyOff), fx(0, 0)}, product, flat45},
        {"a note without instrument stays released; one with instrument sounds", 3,
         {noteFx(0, 0), xmb::note(xmb::kKeyOff), xmb::note(49), xmb::note(49, 1)},
         envelopeValues({64, 64, 64, 0, 0, 0, 0, 0, 0, 64, 64, 64})},
    });
}

TEST(BlackBoxEffects, VolumeEnvelopeSequences) {
    runTickCases({
        {"points (0,64) (10,0): a straight fall in 16.16 steps", 6, {noteFx(0, 0)},
         envelopeValues({64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0, 0}),
         volumeEnvelope({{0, 64}, {10, 0}}, 1)},
        {"sustain on point 1 holds until key off", 6,
         {noteFx(0, 0), fx(0, 0), xmb::note(xmb::kKeyOff)},
         envelopeValues({64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 32, 32, 24, 16, 8, 0, 0, 0}),
         volumeEnvelope({{0, 64}, {4, 32}, {8, 0}}, 1 | 2, 1)},
        {"loop from point 1 to point 2 never outputs the loop end", 4, {noteFx(0, 0)},
         envelopeValues({0, 32, 64, 48, 64, 48, 64, 48, 64, 48}),
         volumeEnvelope({{0, 0}, {2, 64}, {4, 32}}, 1 | 4, 0, 1, 2)},
        {"L05 puts the envelope at tick 5 after this tick's step", 6, {noteFx(0, 0), fx(21, 0x05)},
         envelopeValues({64, 57, 51, 44, 38, 32, 32, 25, 19, 12, 6, 0, 0, 0}),
         volumeEnvelope({{0, 64}, {10, 0}}, 1)},
        {"L beyond the last point ends the envelope at its last value", 4,
         {noteFx(0, 0), fx(21, 0x30)},
         envelopeValues({64, 60, 56, 52, 16, 16, 16, 16, 16}),
         volumeEnvelope({{0, 64}, {16, 0}, {20, 16}}, 1)},
        // The delayed note restarts the envelope after this tick's step, so
        // its first tick has the reset's 64; the row's later ticks leave the
        // voice alone, and the first point's 32 is heard from the next row.
        {"ED2: the envelope of the delayed note starts a tick late", 4,
         {noteFx(0, 0), noteFx(14, 0xD2), fx(0, 0)},
         envelopeValues({32, 32, 32, 32, 32, 32, 64, 64, 32, 32, 32, 32}),
         volumeEnvelope({{0, 32}, {4, 32}}, 1)},
        {"sustain with fadeout: the fade starts with the key-off row", 4,
         {noteFx(0, 0), xmb::note(xmb::kKeyOff)},
         {{64, 64}, {64, 48}, {64, 32}, {64, 32}, {64, 32, 61440}, {64, 16, 57344},
          {64, 0, 53248}, {64, 0, 49152}},
         volumeEnvelope({{0, 64}, {2, 32}, {4, 0}}, 1 | 2, 1, 0, 0, 2048)},
    });
}

// A one-shot DC sample that ends after 1319 frames at 8363 Hz, shorter than
// two ticks: the last frame of a tick is heard only if the note started on
// that tick, so the ticks with a retrigger can be read off one by one.
TEST(BlackBoxEffects, RetriggersStartTheNoteAgainOnTheirTicks) {
    struct Case {
        const char* what;
        uint8_t effect, param;    // channel 0, with the note
        uint8_t effect2, param2;  // channel 1
        std::vector<int> heard;   // per tick
    };
    const Case cases[] = {
        {"no retrigger", 0, 0, 0, 0, {1, 0, 0, 0, 0, 0, 1}},
        {"E92", 14, 0x92, 0, 0, {1, 0, 1, 0, 1, 0, 1}},
        {"E93", 14, 0x93, 0, 0, {1, 0, 0, 1, 0, 0, 1}},
        {"E91", 14, 0x91, 0, 0, {1, 1, 1, 1, 1, 1, 1}},
        {"E90 never", 14, 0x90, 0, 0, {1, 0, 0, 0, 0, 0, 1}},
        {"E93 through a pattern delay of one row", 14, 0x93, 14, 0xE1,
         {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"R02: mode 0 every 2 ticks", 27, 0x02, 0, 0, {1, 0, 1, 0, 1, 0, 1}},
        {"R03", 27, 0x03, 0, 0, {1, 0, 0, 1, 0, 0, 1}},
        {"R00 on a fresh channel retriggers nothing", 27, 0x00, 0, 0, {1, 0, 0, 0, 0, 0, 1}},
    };
    const int32_t tick = tickFrames(125);
    for (const Case& c : cases) {
        xmb::Module m = oneChannelSong(4, 6, 125, 2);
        xmb::Sample s = xmb::sample16(std::vector<int16_t>(250, kDc));
        s.panning = 0;
        xmb::addInstrument(m, s);
        xmb::setCell(m, 0, 0, 0, noteFx(c.effect, c.param));
        xmb::setCell(m, 0, 0, 1, xmb::effect(c.effect2, c.param2));
        xmb::setCell(m, 0, 1, 0, xmb::note(49, 1));
        const Pcm pcm = render(m, c.heard.size() * size_t(tick));
        const int16_t level = dcLevel(kDc, voiceVolume(64));
        for (size_t t = 0; t < c.heard.size(); ++t) {
            const size_t f = (t + 1) * size_t(tick) - 1;
            EXPECT_EQ(pcm.left(f), c.heard[t] ? level : 0) << c.what << ", tick " << t;
        }
    }
}

// --- 6. Absurd songs ------------------------------------------------------------

// Songs no tracker writes, built to push positions, periods, envelopes and
// loops out of their usual ranges. Each case says whether the loader takes it
// or refuses it; one that loads must render two seconds without a fault under
// the sanitizers, and render the same on a second start from a fresh load.
TEST(BlackBoxRobustness, AbsurdSongsRenderWithoutFault) {
    enum Outcome { LOADS, REFUSED };
    struct Case {
        const char* what;
        Outcome outcome;
        std::function<void(xmb::Module&)> make;  // on a 2-channel, 8-row song with one note
    };
    const auto cellAt = [](xmb::Module& m, int row, int channel, xmb::Cell c) {
        xmb::setCell(m, 0, row, channel, c);
    };
    const Case cases[] = {
        {"a pattern of 0 rows in the order list", LOADS,
         [](xmb::Module& m) { xmb::addPattern(m, 0); m.orders = {1, 0, 1}; }},
        {"a break into a shorter pattern, row 63", LOADS,
         [&](xmb::Module& m) {
             xmb::addPattern(m, 2);
             m.orders = {0, 1};
             cellAt(m, 1, 0, fx(13, 0x63));
         }},
        {"a pattern loop back to a row beyond the next pattern", LOADS,
         [&](xmb::Module& m) {
             xmb::addPattern(m, 3);
             m.orders = {0, 1};
             cellAt(m, 6, 0, fx(14, 0x60));
             xmb::setCell(m, 1, 1, 0, fx(14, 0x62));
         }},
        {"orders naming patterns that do not exist", LOADS,
         [](xmb::Module& m) { m.orders = {0, 200, 3, 0}; }},
        {"song length 0", LOADS, [](xmb::Module& m) { m.songLengthField = 0; }},
        {"song length beyond the order table", LOADS, [](xmb::Module& m) { m.songLengthField = 300; }},
        {"restart position 0xFFFF", LOADS, [](xmb::Module& m) { m.restart = 0xFFFF; }},
        {"notes 97 to 254 as cells", LOADS,
         [&](xmb::Module& m) {
             for (int r = 0; r < 8; ++r) cellAt(m, r, 1, xmb::note(uint8_t(98 + r * 22), 1));
         }},
        {"instrument numbers up to 255", LOADS,
         [&](xmb::Module& m) { cellAt(m, 2, 1, xmb::note(49, 129)); cellAt(m, 3, 1, xmb::note(49, 255)); }},
        {"envelope indices beyond the points, values above 64, ticks going back", LOADS,
         [](xmb::Module& m) {
             xmb::Envelope& v = m.instruments[0].volumeEnvelope;
             v.points = {{0, 255}, {5, 10}, {2, 200}, {3, 64}};
             v.flags = 1 | 2 | 4;
             v.sustain = 200;
             v.loopStart = 50;
             v.loopEnd = 99;
             xmb::Envelope& p = m.instruments[0].panEnvelope;
             p.points = {{0, 0}, {1, 255}};
             p.flags = 1 | 4;
             p.loopStart = 1;
             p.loopEnd = 0;
             p.pointCountField = 40;
         }},
        {"a loop beyond the sample's end", LOADS,
         [](xmb::Module& m) {
             xmb::Sample& s = m.instruments[0].samples[0];
             s.loopStartField = 0xFFFFFF00u;
             s.loopLengthField = 0x1000;
         }},
        {"a one-frame ping-pong loop at frame 0", LOADS,
         [](xmb::Module& m) {
             xmb::Sample& s = m.instruments[0].samples[0];
             s.loop = xmb::LOOP_PINGPONG;
             s.loopStart = 0;
             s.loopLength = 1;
         }},
        {"default speed 31 with pattern delays EEF on every row", LOADS,
         [&](xmb::Module& m) {
             m.speed = 31;
             for (int r = 0; r < 8; ++r) cellAt(m, r, 1, fx(14, 0xEF));
         }},
        {"tempo 1 and 1023", LOADS,
         [&](xmb::Module& m) { m.bpm = 1023; cellAt(m, 3, 1, fx(15, 0x20)); cellAt(m, 4, 1, fx(15, 0xFF)); m.bpm = 1; }},
        {"portamento up and fine portamento up without end (linear)", LOADS,
         [&](xmb::Module& m) {
             m.speed = 31;
             for (int r = 0; r < 8; ++r) cellAt(m, r, 0, fx(r % 2 ? 1 : 33, r % 2 ? 0xFF : 0x1F));
         }},
        {"portamento down without end (Amiga)", LOADS,
         [&](xmb::Module& m) {
             m.linear = false;
             m.speed = 31;
             for (int r = 0; r < 8; ++r) cellAt(m, r, 0, fx(2, 0xFF));
         }},
        {"arpeggio F F on the highest notes, relative note 127, Amiga", LOADS,
         [&](xmb::Module& m) {
             m.linear = false;
             m.instruments[0].samples[0].relativeNote = 127;
             m.instruments[0].samples[0].finetune = -128;
             for (int r = 0; r < 8; ++r) cellAt(m, r, 0, xmb::note(uint8_t(90 + r), 1, 0, 0, 0xFF));
         }},
        {"relative note -128 in the linear table", LOADS,
         [&](xmb::Module& m) {
             m.instruments[0].samples[0].relativeNote = -128;
             cellAt(m, 2, 0, xmb::note(1, 1));
         }},
        {"auto-vibrato of an unknown type at full depth and rate", LOADS,
         [](xmb::Module& m) {
             m.instruments[0].vibratoType = 200;
             m.instruments[0].vibratoDepth = 255;
             m.instruments[0].vibratoRate = 255;
         }},
        {"sample offset FF on a short sample, with and without notes", LOADS,
         [&](xmb::Module& m) {
             cellAt(m, 1, 0, noteFx(9, 0xFF));
             cellAt(m, 2, 0, fx(9, 0xFF));
             cellAt(m, 3, 0, noteFx(0, 0));
         }},
        {"32 channels retriggering every tick", LOADS,
         [](xmb::Module& m) {
             m.channels = 32;
             m.patterns[0].cells.clear();
             for (int c = 0; c < 32; ++c)
                 for (int r = 0; r < 8; ++r)
                     xmb::setCell(m, 0, r, c, xmb::note(uint8_t(1 + 3 * c), 1, 0, 27, 0xF1));
         }},
        {"volume column junk and pan slides without end", LOADS,
         [&](xmb::Module& m) {
             for (int r = 0; r < 8; ++r) cellAt(m, r, 1, fx(0, 0, uint8_t(0x51 + r)));
             for (int r = 0; r < 8; ++r) cellAt(m, r, 0, fx(0, 0, 0xDF));
         }},
        {"33 channels, one more than the channel pool", REFUSED,
         [](xmb::Module& m) { m.channels = 33; }},
        {"an instrument of 300 samples, its keymap naming slots up to 255", LOADS,
         [](xmb::Module& m) {
             m.instruments[0].samples.resize(300, m.instruments[0].samples[0]);
             for (int n = 0; n < 96; ++n) m.instruments[0].noteSampleMap[size_t(n)] = uint8_t(160 + n);
         }},
    };
    for (const Case& c : cases) {
        xmb::Module m = oneChannelSong(8, 6, 125, 2);
        xmb::addInstrument(m, playback::toneSample(true, 37));
        xmb::setCell(m, 0, 0, 0, xmb::note(49, 1));
        c.make(m);
        const std::vector<uint8_t> bytes = xmb::build(m);
        std::vector<std::vector<int16_t>> renders;
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<int16_t> out = renderBytes(bytes, 100 * 884);
            EXPECT_EQ(!out.empty(), c.outcome == LOADS) << c.what;
            if (out.empty()) break;
            renders.push_back(std::move(out));
        }
        if (renders.size() == 2) {
            EXPECT_TRUE(renders[0] == renders[1]) << c.what;
        }
    }
}

}  // namespace
