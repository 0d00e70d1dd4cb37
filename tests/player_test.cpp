// Players as instances, through the public C API (this test links
// xmplayer-core alone): players of one module and of several side by side,
// on one thread and on several; exact seeks; other rates; the listener's
// controls (mute, solo, gain, separation, loops, length); channel state and
// channel audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/api_fixture.h"
#include "tests/builder/xm_builder.h"
#include "xmplayer/xmplayer.h"

namespace {

// A tick lasts 2.5 / bpm seconds, so 44100 × 2.5 / 125 = 882 frames; at 48000 the same tick is 960
// frames, the figure the pass-length check in the rate tests uses.
constexpr int32_t kTickFrames = 882;  // 125 bpm at 44100
// A row at speed 6, the speed twoOrders never changes: 6 × 882 = 5292 frames. The row counts of
// the loop tests are multiplied by this to get their frame counts.
constexpr int32_t kRowFrames = 6 * kTickFrames;
// Seeks report ticks from the start of the block holding the target frame, block starts are
// multiples of this, and channel audio holds exactly this many frames.
constexpr int32_t kBlockFrames = 884;  // mixing block at 44100
// Each test that loops over these runs once with no flags and once with the FT2 flag, and labels
// its failures through modeName.
constexpr uint32_t kModes[] = {0, XMPLAYER_FT2};
// PLAYER_SOURCE_DIR comes from the build, so the asset is found wherever the test binary runs.
const std::string kVeltrane = std::string(PLAYER_SOURCE_DIR) + "/assets/veltrane.xm";

constexpr double kPi = 3.14159265358979323846;

const char* modeName(uint32_t flags) { return flags & XMPLAYER_FT2 ? "FT2 mode" : "default mode"; }

// A sawtooth that repeats every 50 frames, stepping by 4 from -100 up to 96 (i = 49 gives 96, i =
// 50 wraps to -100). The forward loop from frame 100 over 300 frames ends exactly at the 400th
// frame, so the voice sounds for as long as its note is held.
xmb::Sample saw(uint8_t volume = 64) {
    std::vector<int16_t> frames(400);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t(int(i % 50) * 4 - 100);
    xmb::Sample s = xmb::sample8(frames);
    s.loop = xmb::LOOP_FORWARD;
    s.loopStart = 100;
    s.loopLength = 300;
    s.volume = volume;
    return s;
}

// A looped sine of `period` frames, 16-bit.
xmb::Sample sine(int period, int periods = 8) {
    // A whole number of periods keeps the wrap from the last frame back to frame 0 smooth:
    // sine(32) gives 256 frames, which the loop below covers from start to end.
    std::vector<int16_t> frames(size_t(period * periods));
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int16_t(std::lround(20000.0 * std::sin(2.0 * kPi * double(i) / period)));
    xmb::Sample s = xmb::sample16(frames);
    s.loop = xmb::LOOP_FORWARD;
    s.loopLength = uint32_t(frames.size());
    return s;
}

// Three channels over orders {0, 1, 2, 3, 1}: a pattern loop and a note delay
// in pattern 0, a jump from pattern 1 over order 2 to order 3, whose last row
// jumps back to order 2, changes of speed and tempo, and voices with vibrato,
// slides, portamento, an envelope with sustain and fadeout, a retrigger and a
// key off, so that any state a seek fails to rebuild shows in the sound.
// One pass: order 0 (rows 2..4 three times), order 1 rows 0..2, order 3,
// order 2, then order 3 again ends it.
xmb::Module courseModule() {
    // Patterns are addressed as (pattern, row, channel) in setCell, and instruments are numbered
    // from 1 in note cells but from 0 in m.instruments.
    xmb::Module m;
    m.channels = 3;
    m.orders = {0, 1, 2, 3, 1};
    // Four patterns of eight rows, one for each distinct entry in the orders list; order 4 repeats
    // pattern 1 and is never reached.
    for (int p = 0; p < 4; ++p) xmb::addPattern(m, 8);
    xmb::addInstrument(m, saw());
    // A second instrument at volume 48 and panned off centre, so the channels differ in both level
    // and pan.
    xmb::Sample held = saw(48);
    held.panning = 60;
    xmb::addInstrument(m, held);
    // Index 1 is the instrument just added, the one cells call instrument 2.
    xmb::Instrument& enveloped = m.instruments[1];
    enveloped.volumeEnvelope.points = {{0, 64}, {6, 16}, {12, 48}, {30, 0}};
    enveloped.volumeEnvelope.flags = 7;
    // Sustain holds at point 2, {12, 48}, while the loop runs between points 1 and 2, that is from
    // envelope tick 6 to tick 12.
    enveloped.volumeEnvelope.sustain = 2;
    enveloped.volumeEnvelope.loopStart = 1;
    enveloped.volumeEnvelope.loopEnd = 2;
    enveloped.panEnvelope.points = {{0, 10}, {20, 54}};
    enveloped.panEnvelope.flags = 1;
    enveloped.fadeout = 900;
    enveloped.vibratoDepth = 6;
    enveloped.vibratoRate = 12;

    // Row 0 of pattern 0: channel 0 starts a vibrato note and channel 1 a note on the enveloped
    // instrument; channel 2 has no note in this pattern, only the loop commands.
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, 0, 0x4, 0x38));  // vibrato
    xmb::setCell(m, 0, 0, 1, xmb::note(56, 2));
    xmb::setCell(m, 0, 1, 0, xmb::effect(0x4, 0x00));
    // The loop start on row 2 and the loop command on row 4 make rows 2, 3 and 4 play three times,
    // so a row in this range has three distinct first ticks in the recorded pass.
    xmb::setCell(m, 0, 2, 2, xmb::effect(0xE, 0x60));  // loop start
    xmb::setCell(m, 0, 3, 1, xmb::effect(0xA, 0x04));  // volume slide down
    xmb::setCell(m, 0, 4, 2, xmb::effect(0xE, 0x62));  // rows 2..4 twice more
    xmb::setCell(m, 0, 5, 1, xmb::note(61, 2, 0, 0xE, 0xD4));  // a note delayed by 4 ticks
    xmb::setCell(m, 0, 6, 0, xmb::note(xmb::kKeyOff));
    // Pattern 1 plays at order 1: a volume column value, portamento on channel 0, a release on
    // channel 1 that starts the fadeout, and a new note on channel 2.
    xmb::setCell(m, 1, 0, 0, xmb::note(52, 1, 0x30, 0x1, 0x08));  // portamento up
    xmb::setCell(m, 1, 0, 1, xmb::note(xmb::kKeyOff));  // release: fadeout
    xmb::setCell(m, 1, 0, 2, xmb::note(64, 1, 0x28));
    // On row 2 of pattern 1 channel 2 jumps to order 3, so order 2 is skipped here and rows 3 to 7
    // of pattern 1 never play.
    xmb::setCell(m, 1, 2, 2, xmb::effect(0xB, 3));
    xmb::setCell(m, 3, 2, 2, xmb::note(57, 2, 0, 0x0, 0x47));  // arpeggio
    xmb::setCell(m, 2, 0, 0, xmb::note(60, 1, 0, 0x3, 0x10));  // tone portamento
    // Pattern 2 is reached only by the jump back from order 3, and it changes the speed to 4 ticks
    // a row there.
    xmb::setCell(m, 2, 0, 2, xmb::effect(0xF, 4));
    xmb::setCell(m, 2, 3, 1, xmb::note(49, 2, 0, 0xE, 0x92));  // retrigger
    xmb::setCell(m, 3, 0, 0, xmb::note(45, 1, 0, 0x1, 0x08));
    xmb::setCell(m, 3, 1, 2, xmb::effect(0xF, 0x96));  // 150 bpm
    xmb::setCell(m, 3, 4, 1, xmb::note(54, 2, 0, 0x7, 0x48));  // tremolo
    // The last row of pattern 3 jumps back to order 2; play then runs on into order 3 again, where
    // the pass ends.
    xmb::setCell(m, 3, 7, 2, xmb::effect(0xB, 2));
    return m;
}

// Two orders of four rows, a note each, played again from order 0.
xmb::Module twoOrders(uint16_t restart = 0, std::vector<uint8_t> orders = {0, 1}) {
    // The number of patterns is the highest entry in orders plus one, so orders {0, 1, 2} give
    // three patterns. Each pattern p has note 49 + 3p on channel 0, row 0, and on channel 1, row
    // 2, note 56 + p with vibrato, so every order sounds different. orders must not be empty,
    // since max_element is dereferenced.
    xmb::Module m;
    m.channels = 2;
    m.orders = std::move(orders);
    m.restart = restart;
    const int patterns = *std::max_element(m.orders.begin(), m.orders.end()) + 1;
    for (int p = 0; p < patterns; ++p) {
        xmb::addPattern(m, 4);
        xmb::setCell(m, p, 0, 0, xmb::note(uint8_t(49 + 3 * p), 1));
        xmb::setCell(m, p, 2, 1, xmb::note(uint8_t(56 + p), 1, 0, 0x4, 0x26));
    }
    xmb::addInstrument(m, saw());
    return m;
}

// The position of one tick, copied out of the callback's struct.
struct Tick {
    uint64_t frame;
    int32_t order, row, tick;
};

// The context must point to a std::vector<Tick>; ticks are appended in the order the player
// reports them.
void recordTick(const xmplayer*, const xmplayer_tick* tick, void* context) {
    static_cast<std::vector<Tick>*>(context)->push_back({tick->frame, tick->order, tick->row, tick->tick});
}

// A render of one pass and the ticks it ran.
struct Pass {
    std::vector<int16_t> frames;
    std::vector<Tick> ticks;
};

// The player records into pass.ticks while it renders the pass to its end. The player is released
// when this function returns, so the callback has no use for that pointer afterwards.
Pass playPass(const api::Module& module, int32_t rate, uint32_t flags) {
    Pass pass;
    api::Player player = api::create(module, rate, flags);
    xmplayer_set_tick_callback(player.get(), recordTick, &pass.ticks);
    pass.frames = api::renderToEnd(player.get());
    return pass;
}

// The frame of the n-th tick (0: the first) at order, row and tick.
uint64_t frameOf(const std::vector<Tick>& ticks, int32_t order, int32_t row, int32_t tick, int n = 0) {
    // n counts down with each match, so n = 0 returns the first match and n = 1 the second: the
    // loop test uses this to pick a row's second pass through the pattern loop.
    for (const Tick& t : ticks)
        if (t.order == order && t.row == row && t.tick == tick && n-- == 0) return t.frame;
    // A missing tick fails the test but still returns 0, so the caller goes on and reports its own
    // mismatches as well.
    ADD_FAILURE() << "no tick " << tick << " at order " << order << ", row " << row;
    return 0;
}

std::vector<int16_t> from(const std::vector<int16_t>& frames, uint64_t frame) {
    // Output is interleaved stereo, two values a frame, so frame f starts at index 2f; the clamp
    // makes a frame at or past the end give an empty vector instead of running off the end.
    return std::vector<int16_t>(frames.begin() + ptrdiff_t(std::min<size_t>(frame * 2, frames.size())), frames.end());
}

// --- Players side by side ----------------------------------------------------

// Each player with its own settings, rendered in chunks of changing size in
// turn with the others: each must render what it renders alone.
struct PlayerSetup {
    const char* what;
    const api::Module* module;
    int32_t rate;
    uint32_t flags;
    int32_t solo;  // -1 none
    float gain;
};

api::Player start(const PlayerSetup& s) {
    // Loops of -1 let the song repeat without end, so both the 8-second and the 6-second renders
    // stay full length even when a pass is shorter than that.
    api::Player player = api::create(*s.module, s.rate, s.flags);
    xmplayer_set_loops(player.get(), -1);
    // Solo is applied only for a channel index of zero or more, and the gain is set every time, so
    // 1.0 is applied as a setting too.
    if (s.solo >= 0) xmplayer_solo_channel(player.get(), s.solo);
    xmplayer_set_gain(player.get(), s.gain);
    return player;
}

TEST(Instances, PlayersInterleavedRenderWhatEachRendersAlone) {
    const api::Module course = api::load(courseModule());
    const api::Module song = api::loadFile(kVeltrane);
    ASSERT_NE(course, nullptr);
    ASSERT_NE(song, nullptr);
    const PlayerSetup setups[] = {
        {"course, default mode", &course, 44100, 0, -1, 1.0f},
        {"course, FT2 mode at 48000, channel 1 alone", &course, 48000, XMPLAYER_FT2, 1, 1.0f},
        {"course, default mode, half gain", &course, 44100, 0, -1, 0.5f},
        {"veltrane", &song, 44100, 0, -1, 1.0f},
        {"veltrane, FT2 mode at 22050", &song, 22050, XMPLAYER_FT2, -1, 1.0f},
    };
    constexpr size_t kPlayers = std::size(setups);
    const uint64_t frames = 8 * uint64_t(api::kRate);
    std::vector<std::vector<int16_t>> alone;
    for (const PlayerSetup& s : setups) {
        api::Player player = start(s);
        // The reference is each player rendered by itself, before any other player exists.
        alone.push_back(api::render(player.get(), frames, {4096}));
    }
    std::vector<api::Player> players;
    for (const PlayerSetup& s : setups) players.push_back(start(s));
    std::vector<std::vector<int16_t>> together(kPlayers);
    // The sizes 883 and 885 end one frame short of and one frame past an 884-frame block, and 1, 3
    // and 7 cut blocks into small pieces, so render calls start and stop at many points inside a
    // block.
    const int32_t chunks[] = {1, 883, 4410, 7, 885, 2000, 64, 3};
    size_t turn = 0;
    for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < kPlayers; ++i) {
            std::vector<int16_t>& out = together[i];
            const uint64_t done = out.size() / 2;
            if (done >= frames) continue;
            // turn is shared by all players, so each player gets a different sequence of chunk
            // sizes in turn; the min trims the last chunk to the frames still missing.
            const int32_t n = int32_t(std::min<uint64_t>(uint64_t(chunks[turn++ % std::size(chunks)]), frames - done));
            // The buffer grows before the render, which writes into the new tail starting at frame
            // done.
            out.resize(out.size() + size_t(n) * 2);
            ASSERT_EQ(xmplayer_render_s16(players[i].get(), out.data() + done * 2, n), n) << setups[i].what;
            more = true;
        }
    }
    for (size_t i = 0; i < kPlayers; ++i) {
        EXPECT_EQ(together[i], alone[i]) << setups[i].what;
        // A silent reference would make the equality meaningless, so every setup must actually
        // sound.
        EXPECT_FALSE(api::silent(alone[i])) << setups[i].what;
    }
}

// Four players on four threads, two of them of one module: the same frames as
// on one thread. (Also run under ThreadSanitizer.)
TEST(Instances, PlayersOnThreadsRenderWhatTheyRenderOnOne) {
    const api::Module course = api::load(courseModule());
    const api::Module song = api::loadFile(kVeltrane);
    ASSERT_NE(course, nullptr);
    ASSERT_NE(song, nullptr);
    const PlayerSetup setups[] = {
        {"veltrane", &song, 44100, 0, -1, 1.0f},
        {"veltrane, FT2 mode at 48000, channel 2 alone", &song, 48000, XMPLAYER_FT2, 2, 1.0f},
        {"course", &course, 44100, 0, -1, 1.0f},
        {"course, FT2 mode at 32000", &course, 32000, XMPLAYER_FT2, -1, 2.0f},
    };
    const uint64_t frames = 6 * uint64_t(api::kRate);
    std::vector<std::vector<int16_t>> single;
    for (const PlayerSetup& s : setups) {
        api::Player player = start(s);
        single.push_back(api::render(player.get(), frames, {1000}));
    }
    std::vector<std::vector<int16_t>> threaded(std::size(setups));
    std::vector<std::thread> threads;
    // i is captured by value and each thread writes only threaded[i], which was sized up front, so
    // the vector never reallocates while the threads run.
    for (size_t i = 0; i < std::size(setups); ++i)
        threads.emplace_back([&, i] {
            // Each thread creates, renders, reads and frees its own player.
            api::Player player = start(setups[i]);
            std::vector<int16_t> out(size_t(frames) * 2);
            const int32_t chunks[] = {333, 4096, 1, 1500};
            uint64_t done = 0;
            for (size_t c = 0; done < frames; ++c) {
                // Offsetting the cycle by i gives each thread a different pattern of chunk sizes.
                const int32_t n = int32_t(std::min<uint64_t>(uint64_t(chunks[(c + i) % 4]), frames - done));
                // A short render stops the loop; the resize below then keeps only the frames
                // rendered, so the comparison fails and reports the gap.
                if (xmplayer_render_s16(player.get(), out.data() + done * 2, n) != n) break;
                done += uint64_t(n);
                xmplayer_song_position at;
                xmplayer_channel_info state;
                // Reading the position and a channel's state between renders, on the thread that
                // owns the player, puts those reads in the threaded run as well.
                xmplayer_position(player.get(), &at);
                xmplayer_channel_state(player.get(), 0, &state);
            }
            out.resize(size_t(done) * 2);
            threaded[i] = std::move(out);
        });
    for (std::thread& t : threads) t.join();
    for (size_t i = 0; i < std::size(setups); ++i) EXPECT_EQ(threaded[i], single[i]) << setups[i].what;
}

// --- Seeks ---------------------------------------------------------------------

TEST(Seek, ToAFrameRendersWhatFollowsItFromTheStart) {
    const api::Module module = api::load(courseModule());
    ASSERT_NE(module, nullptr);
    for (uint32_t flags : kModes) {
        const Pass pass = playPass(module, api::kRate, flags);
        // The recorded pass is the reference; end is its length in frames, and the library's own
        // pass length must match it.
        const uint64_t end = pass.frames.size() / 2;
        ASSERT_EQ(xmplayer_pass_frames(module.get(), api::kRate, flags), end) << modeName(flags);
        struct Case {
            const char* what;
            uint64_t frame;
        };
        const Case cases[] = {
            {"the start", 0},
            {"inside the pattern loop, its second time", frameOf(pass.ticks, 0, 3, 2, 1) + 17},
            {"during the note delay", frameOf(pass.ticks, 0, 5, 2) + 5},
            {"just after the pattern jump", frameOf(pass.ticks, 3, 0, 0) + 1},
            {"after the jump back", frameOf(pass.ticks, 2, 4, 1) + 300},
            {"in the middle of a block", 10 * kBlockFrames + 442},
            {"at a block's start", 20 * kBlockFrames},
            {"the last frame", end - 1},
        };
        // One player through all seeks, back and forth, a stretch after each.
        api::Player reused = api::create(module, api::kRate, flags);
        // Each case uses a fresh player, rendered to the end in chunks of 999, and the shared
        // player. The shared player's cases jump forward and back in time, since the block cases
        // come after the jump back.
        for (const Case& c : cases) {
            api::Player player = api::create(module, api::kRate, flags);
            ASSERT_TRUE(xmplayer_seek_frame(player.get(), c.frame)) << modeName(flags) << ": " << c.what;
            // After a seek, the reported frame is the target itself, not the start of its block.
            EXPECT_EQ(api::position(player.get()).frame, c.frame) << modeName(flags) << ": " << c.what;
            EXPECT_EQ(api::renderToEnd(player.get(), 999), from(pass.frames, c.frame))
                << modeName(flags) << ": " << c.what;

            ASSERT_TRUE(xmplayer_seek_frame(reused.get(), c.frame)) << modeName(flags) << ": " << c.what;
            const std::vector<int16_t> stretch = api::render(reused.get(), 3000);
            const std::vector<int16_t> expected = from(pass.frames, c.frame);
            // Near the end the stretch is shorter than 3000 frames (a single frame for the
            // last-frame case), so only its own length is compared with the reference.
            ASSERT_GE(expected.size(), stretch.size());
            EXPECT_TRUE(std::equal(stretch.begin(), stretch.end(), expected.begin()))
                << modeName(flags) << ": " << c.what << " (reused player)";
        }
        // At and beyond the end: refused, and nothing more renders.
        for (uint64_t frame : {end, end + 1, end + 100000}) {
            api::Player player = api::create(module, api::kRate, flags);
            EXPECT_FALSE(xmplayer_seek_frame(player.get(), frame)) << modeName(flags) << ": " << frame;
            int16_t out[2];
            EXPECT_EQ(xmplayer_render_s16(player.get(), out, 1), 0) << modeName(flags) << ": " << frame;
            EXPECT_TRUE(api::position(player.get()).ended) << modeName(flags) << ": " << frame;
        }
    }
}

TEST(Seek, ToARowStartsWhereTheSongFirstReachesIt) {
    const api::Module module = api::load(courseModule());
    ASSERT_NE(module, nullptr);
    for (uint32_t flags : kModes) {
        const Pass pass = playPass(module, api::kRate, flags);
        const struct {
            const char* what;
            int32_t order, row;
        } cases[] = {
            {"the first row", 0, 0},
            {"a row the pattern loop repeats: its first time", 0, 3},
            {"the row of the note delay", 0, 5},
            {"the row of the jump", 1, 2},
            {"the order the jump leads to", 3, 0},
            {"an order reached only by the jump back", 2, 6},
        };
        for (const auto& c : cases) {
            // The frame of tick 0 the first time the song reaches that order and row, so a
            // repeated row means its first pass through the loop.
            const uint64_t frame = frameOf(pass.ticks, c.order, c.row, 0);
            api::Player player = api::create(module, api::kRate, flags);
            ASSERT_TRUE(xmplayer_seek_order(player.get(), c.order, c.row)) << modeName(flags) << ": " << c.what;
            // The row reached: its first tick and the others of the block
            // that holds it, which here is shorter than a row.
            const xmplayer_song_position at = api::position(player.get());
            EXPECT_EQ(at.frame, frame) << modeName(flags) << ": " << c.what;
            EXPECT_EQ(at.order, c.order) << modeName(flags) << ": " << c.what;
            EXPECT_EQ(at.row, c.row) << modeName(flags) << ": " << c.what;
            EXPECT_EQ(api::renderToEnd(player.get()), from(pass.frames, frame)) << modeName(flags) << ": " << c.what;
        }
        // Order 1's rows after the jump are never reached, from any start.
        api::Player player = api::create(module, api::kRate, flags);
        // Row 5 of order 1 lies after the jump on row 2, so no play through the song ever reaches
        // it and the seek is refused.
        EXPECT_FALSE(xmplayer_seek_order(player.get(), 1, 5)) << modeName(flags);
    }
}

TEST(Seek, SecondsAndLaterPassesAtAnyRate) {
    const api::Module module = api::load(twoOrders());
    ASSERT_NE(module, nullptr);
    for (int32_t rate : {44100, 48000, 8000}) {
        // Loops of 2 mean three passes in all, the reference every seek in this test is cut from.
        api::Player whole = api::create(module, rate);
        xmplayer_set_loops(whole.get(), 2);
        const std::vector<int16_t> reference = api::renderToEnd(whole.get());
        // At 44100 the pass is 8 rows × 6 ticks × 882 = 42336 frames, at 8000 it is 8 × 6 × 160 =
        // 7680.
        const uint64_t pass = xmplayer_pass_frames(module.get(), rate, 0);
        ASSERT_EQ(reference.size(), 3 * pass * 2) << rate;
        const struct {
            const char* what;
            double seconds;
            uint64_t frame;
        } cases[] = {
            {"half a second", 0.5, uint64_t(rate) / 2},
            {"into the second pass", 0.0, pass + 123},
            {"into the third pass", 0.0, 2 * pass + 5000},
        };
        for (const auto& c : cases) {
            api::Player player = api::create(module, rate);
            xmplayer_set_loops(player.get(), 2);
            if (c.seconds > 0)
                ASSERT_TRUE(xmplayer_seek_seconds(player.get(), c.seconds)) << rate << ": " << c.what;
            else
                ASSERT_TRUE(xmplayer_seek_frame(player.get(), c.frame)) << rate << ": " << c.what;
            // The pass index is the frame divided by the pass length, rounded down: pass + 123
            // gives 1 and 2 × pass + 5000 gives 2.
            EXPECT_EQ(api::position(player.get()).pass, int32_t(c.frame / pass)) << rate << ": " << c.what;
            EXPECT_EQ(api::renderToEnd(player.get()), from(reference, c.frame)) << rate << ": " << c.what;
        }
        // The length ends the render before the loops do.
        api::Player player = api::create(module, rate);
        xmplayer_set_loops(player.get(), 2);
        // With the length at pass + 10 and the seek to pass, ten frames remain, which makes 20
        // interleaved values. A seek to the length itself is refused, as the end of a pass is.
        xmplayer_set_length(player.get(), pass + 10);
        EXPECT_TRUE(xmplayer_seek_frame(player.get(), pass));
        EXPECT_EQ(api::renderToEnd(player.get()).size(), 20u) << rate;
        EXPECT_FALSE(xmplayer_seek_frame(player.get(), pass + 10)) << rate;
    }
}

// The ticks seen from a seek on are those a render from the start sees from
// the mixing block that holds the frame on: the sequencer's run up to there
// is not reported.
TEST(Seek, TheTickCallbackSeesNoTickBeforeTheFramesBlock) {
    const api::Module module = api::load(courseModule());
    const Pass pass = playPass(module, api::kRate, 0);
    for (uint64_t frame : {uint64_t(0), uint64_t(30 * kBlockFrames), uint64_t(50 * kBlockFrames + 600)}) {
        api::Player player = api::create(module);
        std::vector<Tick> seen;
        xmplayer_set_tick_callback(player.get(), recordTick, &seen);
        ASSERT_TRUE(xmplayer_seek_frame(player.get(), frame));
        api::renderToEnd(player.get());
        // Rounded down to its block: 50 × 884 + 600 = 44800 gives 44200, so ticks from 44200 on
        // are expected even though they come before the seek frame.
        const uint64_t blockStart = frame - frame % kBlockFrames;
        std::vector<Tick> expected;
        for (const Tick& t : pass.ticks)
            if (t.frame >= blockStart) expected.push_back(t);
        ASSERT_EQ(seen.size(), expected.size()) << frame;
        for (size_t i = 0; i < seen.size(); ++i) {
            // Only frame and row are compared for each tick; the count check above already makes
            // sure no tick is missing or extra.
            EXPECT_EQ(seen[i].frame, expected[i].frame) << frame << ", tick " << i;
            EXPECT_EQ(seen[i].row, expected[i].row) << frame << ", tick " << i;
        }
    }
}

// A real song: seeks far into it, in both modes.
TEST(Seek, ARealSongAtFramesFarIn) {
    const api::Module song = api::loadFile(kVeltrane);
    ASSERT_NE(song, nullptr);
    // 20000 frames from 37 seconds plus 3 still ends inside the 40-second reference, so the slice
    // taken from expected stays in range.
    const uint64_t window = 20000;
    for (uint32_t flags : kModes) {
        api::Player whole = api::create(song, api::kRate, flags);
        const std::vector<int16_t> reference = api::render(whole.get(), 40 * uint64_t(api::kRate));
        for (uint64_t frame : {uint64_t(1234567), uint64_t(37 * api::kRate + 3)}) {
            api::Player player = api::create(song, api::kRate, flags);
            ASSERT_TRUE(xmplayer_seek_frame(player.get(), frame));
            const std::vector<int16_t> expected = from(reference, frame);
            EXPECT_EQ(api::render(player.get(), window),
                      std::vector<int16_t>(expected.begin(), expected.begin() + ptrdiff_t(window) * 2))
                << modeName(flags) << ": " << frame;
        }
    }
}

// --- Rates -----------------------------------------------------------------------

// The same ticks in the same order at another rate, each starting at its
// 44100-Hz frame times the ratio; each tick's length is truncated to whole
// frames on its own, so the difference grows by less than one frame (times
// the ratio) a tick.
void expectScaledTicks(const api::Module& module, int32_t rate, uint32_t flags, const char* what) {
    // The same module rendered twice, at 44100 and at the rate under test.
    const Pass base = playPass(module, api::kRate, flags);
    const Pass other = playPass(module, rate, flags);
    const double ratio = double(rate) / api::kRate;
    ASSERT_EQ(other.ticks.size(), base.ticks.size()) << what << " at " << rate;
    for (size_t i = 0; i < base.ticks.size(); ++i) {
        const Tick& a = base.ticks[i];
        const Tick& b = other.ticks[i];
        ASSERT_TRUE(a.order == b.order && a.row == b.row && a.tick == b.tick) << what << " at " << rate << ", tick " << i;
        // The allowed drift grows with the tick index i: at 48000 the ratio is about 1.088, so
        // tick 100 may be up to about 109.8 frames from its scaled 44100 frame.
        ASSERT_LE(std::fabs(double(b.frame) - double(a.frame) * ratio), double(i) * std::max(1.0, ratio) + 1.0)
            << what << " at " << rate << ", tick " << i;
    }
    const double pass = double(base.frames.size() / 2);
    const double scaled = double(other.frames.size() / 2);
    EXPECT_LE(std::fabs(scaled - pass * ratio), double(base.ticks.size()) * std::max(1.0, ratio) + 1.0)
        << what << " at " << rate;
    // The library's pass length at the new rate must equal the frames actually rendered, not the
    // scaled estimate.
    EXPECT_EQ(xmplayer_pass_frames(module.get(), rate, flags), uint64_t(scaled)) << what << " at " << rate;
}

TEST(Rates, APassLastsAsLongInSecondsAtAnyRate) {
    const api::Module course = api::load(courseModule());
    for (int32_t rate : {48000, 8000, 22050, 96000})
        for (uint32_t flags : kModes) expectScaledTicks(course, rate, flags, modeName(flags));
    const api::Module song = api::loadFile(kVeltrane);
    ASSERT_NE(song, nullptr);
    expectScaledTicks(song, 48000, 0, "veltrane");
    // 125 bpm: ticks of exactly 20 ms at both rates.
    const api::Module plain = api::load(twoOrders());
    // 48000 × 2.5 / 125 = 960 frames a tick, a whole number, so a pass is exactly 8 rows × 6 ticks
    // × 960 frames with nothing truncated.
    EXPECT_EQ(xmplayer_pass_frames(plain.get(), 48000, 0), 8u * 6 * 960);
}

// Only the left values, the even indices, are counted; a sign change between two neighbouring
// frames is one crossing.
size_t zeroCrossings(const std::vector<float>& stereo) {
    size_t crossings = 0;
    for (size_t i = 2; i < stereo.size(); i += 2) crossings += (stereo[i - 2] < 0.0f) != (stereo[i] < 0.0f);
    return crossings;
}

// C-4 plays its sample at 8363 Hz at every rate: a 32-frame sine sounds at
// 8363 / 32 Hz, whose zero crossings in a second the output counts.
TEST(Rates, APitchInHzIsTheSameAtAnyRate) {
    for (bool linear : {true, false}) {
        xmb::Module m;
        m.channels = 1;
        m.linear = linear;
        xmb::addPattern(m, 64);
        xmb::setCell(m, 0, 0, 0, xmb::note(49, 1));
        // One C-4 on a 32-frame looped sine, which plays for the whole second rendered.
        xmb::addInstrument(m, sine(32));
        const api::Module module = api::load(m);
        double at44100 = 0.0;
        for (int32_t rate : {44100, 8000, 22050, 48000, 96000, 384000}) {
            api::Player player = api::create(module, rate);
            const std::vector<float> second = api::render<float>(player.get(), uint64_t(rate));
            // The frequency is read after a full second has rendered, from channel 0's state.
            const double hz = api::channelState(player.get(), 0).frequency;
            const std::string what = std::to_string(rate) + (linear ? " linear" : " Amiga");
            // 44100 comes first in the list, so at44100 is set before any other rate is compared
            // with it.
            if (rate == api::kRate) at44100 = hz;
            EXPECT_NEAR(hz, 8363.0, 2.0) << what;
            EXPECT_NEAR(hz, at44100, 1e-3) << what;  // the 32.32 step rounds to rate / 2^32 Hz
            // A sine at f Hz crosses zero 2f times a second: 8363 / 32 ≈ 261.3 Hz gives about 523
            // crossings.
            EXPECT_NEAR(double(zeroCrossings(second)), 2.0 * hz / 32.0, 2.0) << what;
        }
    }
}

// --- Controls --------------------------------------------------------------------

TEST(Mute, SoloedChannelsAddUpToTheMix) {
    const api::Module module = api::load(courseModule());
    for (uint32_t flags : kModes) {
        api::Player whole = api::create(module, api::kRate, flags);
        const std::vector<float> mix = api::renderToEnd<float>(whole.get());

        api::Player allMuted = api::create(module, api::kRate, flags);
        // Muting every channel leaves the length of the render unchanged but makes every value
        // zero, so muted channels keep their place in the song.
        for (int32_t c = 0; c < 3; ++c) ASSERT_TRUE(xmplayer_mute_channel(allMuted.get(), c, true));
        EXPECT_TRUE(xmplayer_channel_muted(allMuted.get(), 2));
        const std::vector<float> muted = api::renderToEnd<float>(allMuted.get());
        EXPECT_EQ(muted.size(), mix.size()) << modeName(flags) << ": muted channels play on";
        EXPECT_TRUE(std::all_of(muted.begin(), muted.end(), [](float v) { return v == 0.0f; })) << modeName(flags);

        std::vector<float> sum(mix.size(), 0.0f);
        for (int32_t c = 0; c < 3; ++c) {
            api::Player solo = api::create(module, api::kRate, flags);
            // Solo leaves only channel c unmuted, which the loop below reads back through
            // channel_muted.
            ASSERT_TRUE(xmplayer_solo_channel(solo.get(), c));
            for (int32_t other = 0; other < 3; ++other)
                EXPECT_EQ(xmplayer_channel_muted(solo.get(), other), other != c) << c << ", " << other;
            const std::vector<float> alone = api::renderToEnd<float>(solo.get());
            ASSERT_EQ(alone.size(), mix.size());
            EXPECT_FALSE(std::all_of(alone.begin(), alone.end(), [](float v) { return v == 0.0f; }))
                << modeName(flags) << ": channel " << c << " must sound";
            for (size_t i = 0; i < sum.size(); ++i) sum[i] += alone[i];
        }
        // The three solo renders summed must match the full mix value by value, so each channel's
        // contribution to the mix is the same whether or not the others sound.
        for (size_t i = 0; i < mix.size(); ++i)
            ASSERT_NEAR(sum[i], mix[i], 1e-6f) << modeName(flags) << ", value " << i;

        // Solo -1 and unmuting give the whole mix back, from the next block on.
        api::Player back = api::create(module, api::kRate, flags);
        ASSERT_TRUE(xmplayer_solo_channel(back.get(), 1));
        // Solo -1 unmutes every channel, undoing the solo of channel 1; the mute and unmute of
        // channel 0 after it must leave no trace either.
        ASSERT_TRUE(xmplayer_solo_channel(back.get(), -1));
        ASSERT_TRUE(xmplayer_mute_channel(back.get(), 0, true));
        ASSERT_TRUE(xmplayer_mute_channel(back.get(), 0, false));
        for (int32_t c = 0; c < 3; ++c) EXPECT_FALSE(xmplayer_channel_muted(back.get(), c));
        EXPECT_EQ(api::renderToEnd<float>(back.get()), mix) << modeName(flags);
    }
}

TEST(Loops, CountThePassesAfterTheFirst) {
    struct Case {
        const char* what;
        xmb::Module module;
        int32_t loops;
        int32_t rows;  // of the whole render
    };
    // Each case gives its render length in rows, converted to frames with kRowFrames at the check
    // below.
    const Case cases[] = {
        {"one pass", twoOrders(), 0, 8},
        {"two passes of a song that restarts at order 0", twoOrders(), 1, 16},
        {"three passes", twoOrders(), 2, 24},
        // The second pass begins where playback repeats: order 1 after the restart.
        {"two passes, restart position 1", twoOrders(1, {0, 1, 2}), 1, 12 + 8},
    };
    for (const Case& c : cases) {
        const api::Module module = api::load(c.module);
        api::Player player = api::create(module);
        ASSERT_TRUE(xmplayer_set_loops(player.get(), c.loops));
        EXPECT_EQ(api::renderToEnd(player.get(), 1001).size(), size_t(c.rows) * kRowFrames * 2) << c.what;
        const xmplayer_song_position at = api::position(player.get());
        EXPECT_TRUE(at.ended) << c.what;
        // At the end the pass index equals the loop count: zero loops end in pass 0.
        EXPECT_EQ(at.pass, c.loops) << c.what;
    }
    // For ever: ten passes and on.
    const api::Module module = api::load(twoOrders());
    api::Player player = api::create(module);
    ASSERT_TRUE(xmplayer_set_loops(player.get(), -1));
    // Ten passes of 8 rows plus one row ends a row into the eleventh pass, which is pass index 10
    // counting from 0.
    const uint64_t frames = 10 * 8 * uint64_t(kRowFrames) + kRowFrames;
    EXPECT_EQ(api::render(player.get(), frames).size(), frames * 2);
    EXPECT_FALSE(api::position(player.get()).ended);
    EXPECT_EQ(api::position(player.get()).pass, 10);
}

TEST(Loops, TheLengthEndsTheRenderWhereItComesFirst) {
    const api::Module module = api::load(twoOrders());
    const uint64_t pass = 8 * uint64_t(kRowFrames);
    const struct {
        const char* what;
        int32_t loops;
        uint64_t length;
        uint64_t frames;
    } cases[] = {
        {"inside the first pass", 0, 1000, 1000},
        {"beyond the only pass", 0, pass + 5000, pass},
        {"inside the second pass", 1, pass + 5000, pass + 5000},
        {"for ever, cut", -1, 7 * pass + 3, 7 * pass + 3},
        {"no limit", 1, 0, 2 * pass},
    };
    for (const auto& c : cases) {
        api::Player player = api::create(module);
        ASSERT_TRUE(xmplayer_set_loops(player.get(), c.loops));
        ASSERT_TRUE(xmplayer_set_length(player.get(), c.length));
        EXPECT_EQ(api::renderToEnd(player.get(), 4000).size(), c.frames * 2) << c.what;
        EXPECT_TRUE(api::position(player.get()).ended) << c.what;
    }
    // A length the render has already passed ends it at once.
    api::Player player = api::create(module);
    // 3000 frames rendered before a length of 2000 is set: the next render gives no frames at all.
    api::render(player.get(), 3000);
    ASSERT_TRUE(xmplayer_set_length(player.get(), 2000));
    int16_t out[2];
    EXPECT_EQ(xmplayer_render_s16(player.get(), out, 1), 0);
}

TEST(GainAndSeparation, NeutralSettingsLeaveTheBytesAlone) {
    const api::Module module = api::load(courseModule());
    api::Player plain = api::create(module);
    const std::vector<int16_t> reference = api::renderToEnd(plain.get());
    api::Player reset = api::create(module);
    // Gain 3 and separation 20 are replaced, not combined, by the neutral 1 and 100 set after
    // them, so the 16-bit output must match a player that never had them.
    ASSERT_TRUE(xmplayer_set_gain(reset.get(), 3.0f));
    ASSERT_TRUE(xmplayer_set_separation(reset.get(), 20));
    ASSERT_TRUE(xmplayer_set_gain(reset.get(), 1.0f));
    ASSERT_TRUE(xmplayer_set_separation(reset.get(), 100));
    EXPECT_EQ(api::renderToEnd(reset.get()), reference);
}

TEST(GainAndSeparation, ScaleAndWidenTheFloatMix) {
    const api::Module module = api::load(courseModule());
    api::Player plain = api::create(module);
    const std::vector<float> mix = api::renderToEnd<float>(plain.get());
    const auto rendered = [&module](float gain, int32_t separation) {
        api::Player player = api::create(module);
        EXPECT_TRUE(xmplayer_set_gain(player.get(), gain));
        EXPECT_TRUE(xmplayer_set_separation(player.get(), separation));
        return api::renderToEnd<float>(player.get());
    };
    const std::vector<float> half = rendered(0.5f, 100);
    const std::vector<float> mono = rendered(1.0f, 0);
    const std::vector<float> wide = rendered(1.0f, 200);
    const std::vector<float> silentGain = rendered(0.0f, 100);
    ASSERT_EQ(half.size(), mix.size());
    bool stereo = false;
    for (size_t i = 0; i < mix.size(); i += 2) {
        // Scaling by 0.5 only changes the float exponent, so exact equality holds.
        ASSERT_EQ(half[i], mix[i] * 0.5f) << i;  // a power of two: exact
        // Separation 0 gives the same value on both sides: the mean of left and right.
        ASSERT_EQ(mono[i], mono[i + 1]) << i;
        ASSERT_FLOAT_EQ(mono[i], (mix[i] + mix[i + 1]) * 0.5f) << i;
        // Separation 200 doubles the left minus right difference while keeping the sum, so the
        // side signal scales with separation / 100 and the mid signal is kept.
        ASSERT_NEAR(wide[i] - wide[i + 1], 2.0f * (mix[i] - mix[i + 1]), 1e-6f) << i;
        ASSERT_NEAR(wide[i] + wide[i + 1], mix[i] + mix[i + 1], 1e-6f) << i;
        ASSERT_EQ(silentGain[i], 0.0f) << i;
        stereo = stereo || mix[i] != mix[i + 1];
    }
    // Without a panned mix, mono and wide would equal the plain mix and the separation checks
    // would test nothing.
    EXPECT_TRUE(stereo) << "the fixture must pan";
}

// --- Channel state and channel audio ----------------------------------------------------

TEST(ChannelState, TellsTheNoteItsPitchInstrumentAndPan) {
    // Notes on channels 0..2 with samples tuned apart; channel 3 plays none,
    // channel 4 a short sample that has ended by the second row.
    xmb::Module m;
    // Five channels on one four-row pattern: three tuned notes, an empty channel 3, and a short
    // unlooped sample on channel 4.
    m.channels = 5;
    xmb::addPattern(m, 4);
    xmb::addInstrument(m, sine(32));
    xmb::Sample octaveUp = sine(32);
    octaveUp.relativeNote = 12;
    octaveUp.panning = 40;
    octaveUp.volume = 32;
    xmb::addInstrument(m, octaveUp);
    xmb::Sample sharp = sine(32);
    sharp.finetune = 64;  // half a semitone
    xmb::addInstrument(m, sharp);
    // 2000 frames at C-4's 8363 Hz last 2000 × 44100 / 8363 ≈ 10546 output frames, less than the
    // 10 + 3 × 5292 = 15886 frames rendered before the check that it has ended.
    xmb::addInstrument(m, xmb::sample8(std::vector<int16_t>(2000, 60)));  // 10547 frames at 44100
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1));       // C-4
    xmb::setCell(m, 0, 0, 1, xmb::note(49 + 7, 2));   // G-4 an octave up
    xmb::setCell(m, 0, 0, 2, xmb::note(49 + 9, 3));   // A-4, half a semitone sharp
    xmb::setCell(m, 0, 0, 4, xmb::note(49, 4));
    struct Expected {
        int32_t note, instrument;
        double hz;
        int32_t pan;
        float level;
    };
    const Expected expected[] = {
        {48, 0, 8363.0, 128, 1.0f},
        {55, 1, 8363.0 * 2.0 * std::pow(2.0, 7.0 / 12.0), 40, 0.5f},
        {57, 2, 8363.0 * std::pow(2.0, 9.5 / 12.0), 128, 1.0f},
    };
    for (bool linear : {true, false}) {
        m.linear = linear;
        const api::Module module = api::load(m);
        for (uint32_t flags : kModes) {
            api::Player player = api::create(module, api::kRate, flags);
            const std::string what = std::string(modeName(flags)) + (linear ? ", linear" : ", Amiga");
            // Ten frames are enough for the notes of row 0 to start.
            api::render(player.get(), 10);
            for (int32_t c = 0; c < 3; ++c) {
                const xmplayer_channel_info state = api::channelState(player.get(), c);
                const Expected& e = expected[c];
                EXPECT_TRUE(state.active) << what << ", channel " << c;
                EXPECT_EQ(state.note, e.note) << what << ", channel " << c;
                EXPECT_EQ(state.instrument, e.instrument) << what << ", channel " << c;
                // Equal temperament; the Amiga table's whole periods come within 9 cents of it.
                EXPECT_NEAR(state.frequency, e.hz, e.hz * (linear ? 0.0005 : 0.005)) << what << ", channel " << c;
                EXPECT_EQ(state.pan, e.pan) << what << ", channel " << c;
                EXPECT_NEAR(state.level, e.level, 0.02f) << what << ", channel " << c;
                EXPECT_GT(state.period, 0) << what << ", channel " << c;
            }
            const xmplayer_channel_info idle = api::channelState(player.get(), 3);
            EXPECT_FALSE(idle.active) << what;
            EXPECT_EQ(idle.frequency, 0.0) << what;
            EXPECT_EQ(idle.level, 0.0f) << what;
            // The short sample is still playing after ten frames; three rows later it has run out
            // while channel 0's looped sine plays on.
            EXPECT_TRUE(api::channelState(player.get(), 4).active) << what;
            api::render(player.get(), 3 * kRowFrames);
            EXPECT_FALSE(api::channelState(player.get(), 4).active) << what << ": the sample has ended";
            EXPECT_TRUE(api::channelState(player.get(), 0).active) << what << ": a looped sample plays on";
        }
    }
}

// Each channel's own audio of the last block, a block rendered at a time.
std::vector<std::vector<float>> channelAudio(const xmplayer* player, int32_t channels) {
    // A copy of each channel's buffer of the last rendered block, interleaved stereo, frames × 2
    // floats. A null buffer fails the expectation and gives an empty vector.
    std::vector<std::vector<float>> own;
    for (int32_t c = 0; c < channels; ++c) {
        int32_t frames = 0;
        const float* audio = xmplayer_channel_audio(player, c, &frames);
        EXPECT_NE(audio, nullptr) << c;
        own.emplace_back(audio, audio + (audio ? size_t(frames) * 2 : 0));
    }
    return own;
}

TEST(ChannelAudio, TheChannelsOwnAudioAddsUpToTheMix) {
    const api::Module module = api::load(courseModule());
    for (uint32_t flags : kModes) {
        api::Player player = api::create(module, api::kRate, flags);
        // Starting at -1 shows that the call sets frames to 0 when channel audio is off.
        int32_t frames = -1;
        EXPECT_EQ(xmplayer_channel_audio(player.get(), 0, &frames), nullptr) << "off by default";
        EXPECT_EQ(frames, 0);
        ASSERT_TRUE(xmplayer_enable_channel_audio(player.get(), true));
        ASSERT_TRUE(xmplayer_enable_channel_audio(player.get(), true));  // twice is once
        ASSERT_NE(xmplayer_channel_audio(player.get(), 0, &frames), nullptr);
        // Once enabled, the buffer reports a full block even before anything has rendered.
        ASSERT_EQ(frames, kBlockFrames);
        // Gain and separation come after: the channels add up to the mix without them.
        ASSERT_TRUE(xmplayer_set_gain(player.get(), 2.0f));
        ASSERT_TRUE(xmplayer_set_separation(player.get(), 50));
        // plain has neither gain nor separation, so the sum of player's channels has to match
        // plain's mix: channel audio is taken before both are applied.
        api::Player plain = api::create(module, api::kRate, flags);
        xmplayer_mute_channel(player.get(), 2, true);
        xmplayer_mute_channel(plain.get(), 2, true);
        std::vector<float> mix(size_t(frames) * 2);
        bool sounded[3] = {};
        // Each render is one block, so every call fills the channel buffers with exactly the
        // frames just mixed. Channel 2 is muted in both players.
        for (int32_t block = 0; block < 60; ++block) {
            ASSERT_EQ(xmplayer_render_f32(plain.get(), mix.data(), frames), frames);
            std::vector<float> ignored(size_t(frames) * 2);
            ASSERT_EQ(xmplayer_render_f32(player.get(), ignored.data(), frames), frames);
            const std::vector<std::vector<float>> own = channelAudio(player.get(), 3);
            for (size_t i = 0; i < mix.size(); ++i) {
                // The channels' audio is on the scale of the 16-bit output.
                const float sum = (own[0][i] + own[1][i] + own[2][i]) / 32768.0f;
                ASSERT_NEAR(sum, mix[i], 1e-6f) << modeName(flags) << ", block " << block << ", value " << i;
            }
            for (int32_t c = 0; c < 3; ++c) {
                float peak = 0.0f;
                for (float v : own[size_t(c)]) peak = std::max(peak, std::fabs(v) / 32768.0f);
                sounded[c] = sounded[c] || peak > 0.0f;
                // The reported peak is the channel's largest absolute value in the block on the
                // float scale, capped at 1.
                EXPECT_FLOAT_EQ(api::channelState(player.get(), c).peak, std::min(1.0f, peak)) << c;
            }
        }
        EXPECT_TRUE(sounded[0] && sounded[1]) << modeName(flags);
        EXPECT_FALSE(sounded[2]) << modeName(flags) << ": a muted channel has no audio";
        // Turning channel audio off makes the buffer query return null again.
        ASSERT_TRUE(xmplayer_enable_channel_audio(player.get(), false));
        EXPECT_EQ(xmplayer_channel_audio(player.get(), 0, &frames), nullptr);
    }
}

// The peak without channel audio: an estimate from the voices' gains, zero
// for a channel that is silent.
TEST(ChannelAudio, PeaksWithoutChannelAudio) {
    const api::Module module = api::load(courseModule());
    api::Player player = api::create(module);
    // One row in: channel 0 plays the vibrato note from row 0, while channel 2 has no note
    // anywhere in pattern 0, only pattern-loop commands.
    api::render(player.get(), kRowFrames);
    const xmplayer_channel_info sounding = api::channelState(player.get(), 0);
    EXPECT_GT(sounding.peak, 0.0f);
    EXPECT_LE(sounding.peak, 1.0f);
    EXPECT_EQ(api::channelState(player.get(), 2).peak, 0.0f);
}

}  // namespace
