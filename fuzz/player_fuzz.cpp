// Arbitrary bytes as a module, played through the public C API as an
// embedding program would: load, create a player at a rate and mode the
// bytes pick, render a stretch in chunks of changing size, seek back into it,
// mute, change gain and separation, take the channels' own audio, play one
// pass, and free. Beyond what the sanitizers catch, the API's promises are
// checked; a broken one aborts like a sanitizer report.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/require.h"
#include "xmplayer/xmplayer.h"

namespace {

// Frames rendered from the start, and at most in the one pass at the end:
// enough for the sequencer to cross several rows and patterns at the usual
// speeds, whatever the rate.
constexpr int32_t kFramesFromStart = 48 * 1024;
constexpr int32_t kPassFrames = 64 * 1024;

// The input's bytes, read one after another (zeros once they run out), to
// make the choices.
struct Choices {
    const uint8_t* data;
    size_t size;
    size_t at;
    uint32_t next() { return size ? data[at++ % size] : 0; }
    uint32_t next32() { return next() | next() << 8 | next() << 16 | next() << 24; }
};

// What the tick callback sees must match the module and the API's ranges.
struct Watch {
    int32_t channels;
    int32_t orders;
    bool any;
    uint64_t lastFrame;
};

void onTick(const xmplayer* player, const xmplayer_tick* tick, void* context) {
    Watch& watch = *static_cast<Watch*>(context);
    require(tick->channels == watch.channels);
    require(tick->order >= 0 && tick->order < std::max(watch.orders, 1));
    require(tick->row >= 0 && tick->row < 256 && tick->tick >= 0);
    require(!watch.any || tick->frame > watch.lastFrame);
    for (int32_t c = 0; c < tick->channels; ++c) {
        xmplayer_channel_info state;
        require(xmplayer_channel_state(player, c, &state));
        require(state.note >= -1 && state.note < 256 && state.instrument >= -1 && state.instrument < 256);
        require(state.volume >= 0 && state.volume <= 255);  // a sample's volume comes as the file stores it
        require(state.pan >= 0 && state.pan <= 255);
        require(state.level >= 0.0f && state.level <= 1.0f && state.peak >= 0.0f && state.peak <= 1.0f);
        require(std::isfinite(state.frequency) && state.frequency >= 0.0);
        require(state.active || state.frequency == 0.0);
    }
    xmplayer_channel_info beyond;
    require(!xmplayer_channel_state(player, tick->channels, &beyond) && beyond.flags == 0);
    watch.any = true;
    watch.lastFrame = tick->frame;
}

// A seek starts the frames over.
bool seek(xmplayer* player, Watch& watch, uint64_t frame) {
    watch.any = false;
    const bool done = xmplayer_seek_frame(player, frame);
    xmplayer_song_position at;
    require(xmplayer_position(player, &at));
    require(done ? at.frame == frame && !at.ended : at.ended);
    return done;
}

int32_t pickRate(Choices& in) {
    constexpr int32_t kRates[] = {44100, 48000, 22050, 8000, 96000, 11025, 32000};
    const uint32_t pick = in.next();
    if (pick < 224) return kRates[pick % 7];
    return int32_t(XMPLAYER_MIN_RATE + in.next32() % uint32_t(XMPLAYER_MAX_RATE - XMPLAYER_MIN_RATE + 1));
}

// Renders frames frames at out in chunks the input picks; returns how many
// came out, fewer than asked only where the render ends.
template <class T, class Render>
int32_t renderChunks(xmplayer* player, T* out, int32_t frames, Choices& in, int32_t blockFrames, Render render) {
    const int32_t chunks[] = {1, 3, 127, blockFrames, blockFrames + 1, 1000, 4410};
    int32_t done = 0;
    while (done < frames) {
        const int32_t chunk = std::min(chunks[in.next() % 7], frames - done);
        const int32_t got = render(player, out + size_t(done) * 2, chunk);
        require(got >= 0 && got <= chunk);
        done += got;
        if (got < chunk) {
            T spare[2];
            require(render(player, spare, 1) == 0);
            break;
        }
    }
    return done;
}

void checkModule(const xmplayer_module* module, const xmplayer_info& info) {
    require(info.orders >= 0 && info.orders <= 256);
    require(info.channels >= 0 && info.channels <= 32);
    require(info.restart_position >= 0 && info.restart_position < std::max(info.orders, 1));
    require(strnlen(info.title, sizeof info.title) < sizeof info.title);
    require(strnlen(info.tracker, sizeof info.tracker) < sizeof info.tracker);
    int32_t samples = 0;
    for (int32_t i = 0; i < info.instruments; ++i) {
        require(std::strlen(xmplayer_instrument_name(module, i)) <= 22);
        const int32_t count = xmplayer_instrument_samples(module, i);
        require(count >= 0 && count <= 256);  // a keymap entry names one of 256
        for (int32_t s = 0; s < count; ++s) require(std::strlen(xmplayer_sample_name(module, i, s)) <= 22);
        require(*xmplayer_sample_name(module, i, count) == '\0');
        samples += count;
    }
    require(samples == info.samples);
    require(*xmplayer_instrument_name(module, info.instruments) == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char error[64] = "";
    xmplayer_module* module = xmplayer_load(data, size, error, sizeof error);
    if (!module) {
        require(error[0] != '\0');
        return 0;
    }
    require(error[0] == '\0');
    xmplayer_info info;
    require(xmplayer_module_info(module, &info));
    checkModule(module, info);

    // The choices come from the input's end, where mutations of a module's
    // sample data land without changing what it plays.
    Choices in{data, size, size > 64 ? size - 64 : 0};
    const int32_t rate = pickRate(in);
    const uint32_t flags = in.next() & 1 ? XMPLAYER_FT2 : 0;
    xmplayer* player = xmplayer_create(module, rate, flags);
    require(player != nullptr);
    Watch watch{info.channels, info.orders, false, 0};
    require(xmplayer_set_tick_callback(player, onTick, &watch));
    int32_t blockFrames = 0;
    require(xmplayer_enable_channel_audio(player, true));
    require(xmplayer_channel_audio(player, 0, &blockFrames) != nullptr || info.channels == 0);
    if (info.channels == 0) blockFrames = (rate * 20 / 1000 + 3) & ~3;
    require(blockFrames > 0);
    require(xmplayer_enable_channel_audio(player, false));  // on again for its check below

    // A stretch from the start, played on past the end of the pass.
    require(xmplayer_set_loops(player, -1));
    std::vector<int16_t> start(size_t(kFramesFromStart) * 2);
    require(renderChunks(player, start.data(), kFramesFromStart, in, blockFrames, xmplayer_render_s16) ==
            kFramesFromStart);
    xmplayer_song_position at;
    require(xmplayer_position(player, &at) && at.frame == uint64_t(kFramesFromStart) && !at.ended);

    // An exact seek back into it renders the same frames again.
    const uint64_t target = in.next32() % uint32_t(kFramesFromStart);
    require(seek(player, watch, target));
    const int32_t again = int32_t(std::min<uint64_t>(4410, kFramesFromStart - target));
    std::vector<int16_t> replay(size_t(again) * 2);
    require(renderChunks(player, replay.data(), again, in, blockFrames, xmplayer_render_s16) == again);
    require(std::memcmp(replay.data(), start.data() + target * 2, replay.size() * sizeof(int16_t)) == 0);

    // The channels' own audio of the first block adds up to the mix.
    require(xmplayer_enable_channel_audio(player, true));
    require(seek(player, watch, 0));
    std::vector<float> block(size_t(blockFrames) * 2);
    require(xmplayer_render_f32(player, block.data(), blockFrames) == blockFrames);
    for (size_t i = 0; i < block.size(); ++i) {
        float sum = 0.0f, magnitude = 0.0f;
        for (int32_t c = 0; c < info.channels; ++c) {
            int32_t frames = 0;
            const float* own = xmplayer_channel_audio(player, c, &frames);
            require(own != nullptr && frames == blockFrames);
            sum += own[i];
            magnitude += std::fabs(own[i]);
        }
        require(std::fabs(sum / 32768.0f - block[i]) <= 1e-5f * magnitude / 32768.0f + 1e-7f);
    }
    require(xmplayer_enable_channel_audio(player, in.next() & 1));

    // Every channel muted: silence, while the song plays on.
    for (int32_t c = 0; c < info.channels; ++c) require(xmplayer_mute_channel(player, c, true));
    require(!xmplayer_mute_channel(player, info.channels, true));
    std::vector<float> floats(size_t(std::max(8192, 4 * blockFrames)) * 2);
    // No frame of the last block mixed is left: the next ones are all muted.
    const int32_t muted = renderChunks(player, floats.data(), 4 * blockFrames, in, blockFrames, xmplayer_render_f32);
    require(muted == 4 * blockFrames);
    for (size_t i = 0; i < size_t(muted) * 2; ++i) require(floats[i] == 0.0f);

    // Any channel alone, at any gain and separation: finite sound.
    require(xmplayer_solo_channel(player, info.channels > 0 ? int32_t(in.next() % uint32_t(info.channels)) : -1));
    require(xmplayer_solo_channel(player, in.next() & 1 ? -1 : 0) || info.channels == 0);
    require(xmplayer_set_gain(player, float(in.next() % 17)));
    require(xmplayer_set_separation(player, int32_t(in.next() % 201)));
    require(renderChunks(player, floats.data(), 8192, in, blockFrames, xmplayer_render_f32) == 8192);
    for (float v : floats) require(std::isfinite(v));

    // One pass from the start: where it ends, the sequencer alone must find
    // the same end. Longer passes are not counted: up to 30 minutes of ticks
    // would take long.
    require(xmplayer_set_loops(player, 0));
    require(seek(player, watch, 0));
    std::vector<int16_t> pass(size_t(kPassFrames) * 2);
    const int32_t rendered = renderChunks(player, pass.data(), kPassFrames, in, blockFrames, xmplayer_render_s16);
    require(xmplayer_position(player, &at) && at.frame == uint64_t(rendered));
    if (rendered < kPassFrames) {
        require(at.ended && at.pass == 0);
        require(xmplayer_pass_frames(module, rate, flags) == uint64_t(rendered));
        require(!seek(player, watch, uint64_t(rendered)));
        // A row of an order position the input picks: found before the end, or
        // refused (a search through a long pass, twice, would take long).
        const int32_t order = int32_t(in.next() % uint32_t(std::max(info.orders, 1) + 1));
        watch.any = false;
        if (xmplayer_seek_order(player, order, int32_t(in.next() % 70)))
            require(xmplayer_position(player, &at) && !at.ended);
    }

    xmplayer_free(player);
    xmplayer_module_free(module);
    return 0;
}
