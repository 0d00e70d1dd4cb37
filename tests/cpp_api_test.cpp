// The C++ API (xmplayer/xmplayer.hpp): failures thrown with their reasons,
// each call reaching the C call it wraps with its arguments in order, and
// handles that change owner on a move and are freed once (the sanitizer
// build reports a leak or a double free).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/builder/xm_builder.h"
#include "xmplayer/xmplayer.hpp"

namespace {

// Two channels that sound differently (a note each, one with vibrato), over
// three short patterns, so that every control changes the frames.
std::vector<uint8_t> songBytes() {
    // Channel 0 plays a plain note and channel 1 a note carrying the vibrato, with other pitches
    // in each of the three patterns, so a seek to another order, a mute or a solo each changes the
    // frames.
    xmb::Module m;
    m.channels = 2;
    m.orders = {0, 1, 2};
    std::vector<int16_t> wave(600);
    // A sawtooth repeating every 40 frames: i = 0 gives -100, i = 39 gives 95, and i = 40 starts
    // again at -100.
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = int16_t(int(i % 40) * 5 - 100);
    xmb::Sample tone = xmb::sample8(wave);
    tone.loop = xmb::LOOP_FORWARD;
    // The loop runs from frame 100 to 100 + 500 = 600, the end of the wave, so the tone keeps
    // sounding for the whole render.
    tone.loopStart = 100;
    tone.loopLength = 500;
    tone.name = "tone";
    xmb::addInstrument(m, tone);
    // The two trailing spaces let ModuleInfoAndNames check that the name comes back as "lead",
    // without them.
    m.instruments[0].name = "lead  ";
    for (int p = 0; p < 3; ++p) {
        xmb::addPattern(m, 8);
        // Row 0 of pattern p gets note 49 + 5p on channel 0 (49, 54, 59) and 61 + p on channel 1
        // (61, 62, 63), both on instrument 1.
        xmb::setCell(m, p, 0, 0, xmb::note(uint8_t(49 + 5 * p), 1));
        xmb::setCell(m, p, 0, 1, xmb::note(uint8_t(61 + p), 1, 0, 4, 0x46));
    }
    return xmb::build(m);
}

// Returns the message of the xm::Error the call throws; any other exception passes through and
// fails the test, and a call that throws nothing gives a text that no case expects.
std::string thrownReason(const std::function<void()>& make) {
    try {
        make();
    } catch (const xm::Error& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

TEST(CppApi, FailuresThrowTheReason) {
    const std::vector<uint8_t> song = songBytes();
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string reason;
    };
    // Each lambda builds a temporary whose constructor, or the call after it, must throw; where a
    // range applies, the expected reason carries the rejected value and the allowed bounds.
    const Case cases[] = {
        {"bytes that are no module", [&] { xm::Module(text.data(), text.size()); }, "not an XM module"},
        {"a file that is not there", [] { xm::Module("/nonexistent/song.xm"); }, "cannot open the file"},
        {"a rate below the lowest",
         [&] {
             const xm::Module module(song.data(), song.size());
             xm::Player(module, XMPLAYER_MIN_RATE - 1);
         },
         "rate 7999 is outside 8000..384000"},
        {"a rate above the highest",
         [&] {
             const xm::Module module(song.data(), song.size());
             xm::Player(module, XMPLAYER_MAX_RATE + 1);
         },
         "rate 384001 is outside 8000..384000"},
        {"a flag the library does not know",
         [&] {
             const xm::Module module(song.data(), song.size());
             xm::Player(module, 44100, 2u);
         },
         "unknown flags"},
        {"a module moved from",
         [&] {
             xm::Module module(song.data(), song.size());
             const xm::Module taken = std::move(module);
             // A player built from the moved-from module must be refused with a reason of its own.
             xm::Player(module, 44100);
         },
         "no module (it was moved from)"},
        {"playing a player moved from",
         [&] {
             const xm::Module module(song.data(), song.size());
             xm::Player player(module);
             const xm::Player taken = std::move(player);
             // Unlike render and setLoops on a moved-from player, which give 0 and false in
             // MovesHandTheHandlesOver, xm::play throws.
             xm::play(player);
         },
         "no song to play"},
    };
    for (const Case& c : cases) EXPECT_EQ(thrownReason(c.make), c.reason) << c.what;

    // An Error is a std::runtime_error.
    EXPECT_THROW(xm::Module(text.data(), text.size()), std::runtime_error);
}

// Each control through the C++ class and through the C call it stands for:
// the same frames after it, 16-bit and float, at a rate and in a mode other
// than the defaults.
TEST(CppApi, EachCallDoesWhatItsCCallDoes) {
    const std::vector<uint8_t> song = songBytes();
    const xm::Module module(song.data(), song.size());
    struct Case {
        const char* what;
        std::function<void(xm::Player&)> cpp;
        std::function<void(xmplayer*)> c;
    };
    // The C side of "mute and unmute" is empty: muting channel 0 and unmuting it again must leave
    // the frames as if nothing had been called.
    const Case cases[] = {
        {"nothing", [](xm::Player&) {}, [](xmplayer*) {}},
        {"loops", [](xm::Player& p) { p.setLoops(2); }, [](xmplayer* p) { xmplayer_set_loops(p, 2); }},
        {"length", [](xm::Player& p) { p.setLength(3000); }, [](xmplayer* p) { xmplayer_set_length(p, 3000); }},
        {"seek to a frame", [](xm::Player& p) { p.seekFrame(12345); },
         [](xmplayer* p) { xmplayer_seek_frame(p, 12345); }},
        {"seek to a time", [](xm::Player& p) { p.seekSeconds(0.3); },
         [](xmplayer* p) { xmplayer_seek_seconds(p, 0.3); }},
        {"seek to a row", [](xm::Player& p) { p.seekOrder(1, 3); },
         [](xmplayer* p) { xmplayer_seek_order(p, 1, 3); }},
        {"seek to an order's first row", [](xm::Player& p) { p.seekOrder(2); },
         [](xmplayer* p) { xmplayer_seek_order(p, 2, 0); }},
        {"mute", [](xm::Player& p) { p.mute(1); }, [](xmplayer* p) { xmplayer_mute_channel(p, 1, true); }},
        {"mute and unmute", [](xm::Player& p) { p.mute(0); p.mute(0, false); },
         [](xmplayer*) {}},
        {"solo", [](xm::Player& p) { p.solo(1); }, [](xmplayer* p) { xmplayer_solo_channel(p, 1); }},
        {"gain", [](xm::Player& p) { p.setGain(2.5f); }, [](xmplayer* p) { xmplayer_set_gain(p, 2.5f); }},
        {"separation", [](xm::Player& p) { p.setSeparation(40); },
         [](xmplayer* p) { xmplayer_set_separation(p, 40); }},
    };
    const int32_t rate = 22050;
    const int32_t frames = 20000;
    for (const Case& c : cases) {
        // There are separate players for 16-bit and float output, because rendering moves a player
        // on; one player rendering both would give the float call the frames after the 16-bit
        // ones.
        xm::Player player(module, rate, xm::FT2);
        xm::Player floats(module, rate, xm::FT2);
        xmplayer* const cPlayer = xmplayer_create(module.get(), rate, XMPLAYER_FT2);
        xmplayer* const cFloats = xmplayer_create(module.get(), rate, XMPLAYER_FT2);
        c.cpp(player);
        c.cpp(floats);
        c.c(cPlayer);
        c.c(cFloats);
        std::vector<int16_t> got(2 * frames), expected(2 * frames);
        std::vector<float> gotFloats(2 * frames), expectedFloats(2 * frames);
        // The frame count each render returns is compared as well as the frames, so a control that
        // changes how many frames come out is checked alongside one that changes their values.
        EXPECT_EQ(player.render(got.data(), frames), xmplayer_render_s16(cPlayer, expected.data(), frames)) << c.what;
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(floats.render(gotFloats.data(), frames),
                  xmplayer_render_f32(cFloats, expectedFloats.data(), frames)) << c.what;
        EXPECT_EQ(gotFloats, expectedFloats) << c.what;

        // After rendering, the position and each channel's mute flag and period are read against
        // the C player's, so the two agree in state as well as in output.
        xmplayer_song_position cPosition;
        xmplayer_position(cPlayer, &cPosition);
        const xm::Position position = player.position();
        EXPECT_EQ(position.frame, cPosition.frame) << c.what;
        EXPECT_EQ(position.order, cPosition.order) << c.what;
        EXPECT_EQ(position.row, cPosition.row) << c.what;
        for (int32_t channel = 0; channel < 2; ++channel) {
            EXPECT_EQ(player.muted(channel), xmplayer_channel_muted(cPlayer, channel)) << c.what;
            xmplayer_channel_info cState;
            xmplayer_channel_state(cPlayer, channel, &cState);
            EXPECT_EQ(player.channelState(channel).period, cState.period) << c.what;
        }
        // Only the C handles are freed here; the xm::Player objects are left to their destructors.
        xmplayer_free(cPlayer);
        xmplayer_free(cFloats);
    }
    // The defaults: 44100 Hz, the player's own rules, one pass.
    xm::Player defaults(module);
    // passFrames() with no arguments matches the C call at 44100 Hz with flags 0, the defaults
    // named above.
    EXPECT_EQ(module.passFrames(), xmplayer_pass_frames(module.get(), 44100, 0));
    std::vector<int16_t> out(2 * 4096);
    uint64_t rendered = 0;
    while (int32_t n = defaults.render(out.data(), 4096)) rendered += uint64_t(n);
    // Rendering until render returns 0 gives exactly one pass, since a default player plays the
    // song once.
    EXPECT_EQ(rendered, module.passFrames());
    // At 22050 Hz in FT2 mode the pass length differs, which shows that passFrames uses its
    // arguments.
    EXPECT_NE(module.passFrames(rate, xm::FT2), module.passFrames());
}

TEST(CppApi, ModuleInfoAndNames) {
    const std::vector<uint8_t> song = songBytes();
    const xm::Module module(song.data(), song.size());
    // songBytes never names the module, so the title checked is the builder's default; orders
    // counts the three entries of m.orders.
    const xm::Info info = module.info();
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.orders, 3);
    EXPECT_STREQ(info.title, "builder module");
    EXPECT_EQ(module.instrumentName(0), "lead");
    EXPECT_EQ(module.instrumentSamples(0), 1);
    EXPECT_EQ(module.sampleName(0, 0), "tone");
    // Out-of-range indices (instrument 1 of a module with one instrument, sample 1 of an
    // instrument with one sample) give empty names rather than throwing.
    EXPECT_EQ(module.instrumentName(1), "");
    EXPECT_EQ(module.sampleName(0, 1), "");
}

TEST(CppApi, MovesHandTheHandlesOver) {
    const std::vector<uint8_t> song = songBytes();
    xm::Module first(song.data(), song.size());
    const xmplayer_module* const handle = first.get();
    xm::Module second = std::move(first);
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(second.get(), handle);
    // Assigned over a module it holds, a module frees that one first.
    xm::Module third(song.data(), song.size());
    third = std::move(second);
    EXPECT_EQ(third.get(), handle);
    xm::Module& same = third;
    third = std::move(same);  // a self-move keeps the module
    EXPECT_EQ(third.get(), handle);

    xm::Player player(third, 44100);
    xm::Player other(third, 48000);
    // The 48000 Hz player that other held is released, and other takes the 44100 Hz handle; the
    // sanitizer build reports it if the old handle leaks.
    other = std::move(player);
    EXPECT_EQ(player.get(), nullptr);
    std::vector<int16_t> out(2 * 100);
    EXPECT_EQ(player.render(out.data(), 100), 0);  // a moved-from player renders nothing
    EXPECT_FALSE(player.setLoops(1));
    EXPECT_EQ(other.render(out.data(), 100), 100);
    EXPECT_EQ(other.position().frame, 100u);
    // The 44100 Hz player now: a second of it is 44100 frames.
    ASSERT_TRUE(other.seekSeconds(1.0));
    // 44100 rather than 48000 shows that the rate came over with the handle.
    EXPECT_EQ(other.position().frame, 44100u);
}

}  // namespace
