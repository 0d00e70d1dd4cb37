// The public C API as the tests use it: modules and players that free
// themselves at the end of a scope, and renders into vectors. Headers of the
// public API only, so that a test on it links xmplayer-core alone.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/builder/xm_builder.h"
#include "xmplayer/xmplayer.h"

namespace api {

constexpr int32_t kRate = 44100;

struct ModuleFree {
    void operator()(xmplayer_module* module) const { xmplayer_module_free(module); }
};
struct PlayerFree {
    void operator()(xmplayer* player) const { xmplayer_free(player); }
};
using Module = std::unique_ptr<xmplayer_module, ModuleFree>;
using Player = std::unique_ptr<xmplayer, PlayerFree>;

// The builder's bytes, loaded; null (with the reason in a test failure) when
// they do not load.
inline Module load(const xmb::Module& module) {
    const std::vector<uint8_t> bytes = xmb::build(module);
    char error[64] = "";
    Module loaded(xmplayer_load(bytes.data(), bytes.size(), error, sizeof error));
    EXPECT_NE(loaded, nullptr) << error;
    return loaded;
}

inline Module loadFile(const std::string& path) {
    char error[64] = "";
    Module loaded(xmplayer_load_file(path.c_str(), error, sizeof error));
    EXPECT_NE(loaded, nullptr) << path << ": " << error;
    return loaded;
}

inline Player create(const Module& module, int32_t rate = kRate, uint32_t flags = 0) {
    Player player(xmplayer_create(module.get(), rate, flags));
    EXPECT_NE(player, nullptr) << "rate " << rate << ", flags " << flags;
    return player;
}

inline int32_t renderInto(xmplayer* player, int16_t* out, int32_t frames) {
    return xmplayer_render_s16(player, out, frames);
}
inline int32_t renderInto(xmplayer* player, float* out, int32_t frames) {
    return xmplayer_render_f32(player, out, frames);
}

// Up to `frames` frames in chunks of the given sizes in turn (int16_t or
// float); fewer where the render ends.
template <class T = int16_t>
std::vector<T> render(xmplayer* player, uint64_t frames, const std::vector<int32_t>& chunks = {4096}) {
    std::vector<T> out(size_t(frames) * 2);
    uint64_t done = 0;
    for (size_t i = 0; done < frames; ++i) {
        const int32_t ask = int32_t(std::min<uint64_t>(uint64_t(chunks[i % chunks.size()]), frames - done));
        const int32_t got = renderInto(player, out.data() + done * 2, ask);
        done += uint64_t(got);
        if (got < ask) break;
    }
    out.resize(size_t(done) * 2);
    return out;
}

// Everything until the render ends (the loop count and length say where).
template <class T = int16_t>
std::vector<T> renderToEnd(xmplayer* player, int32_t chunk = 4096) {
    std::vector<T> out;
    std::vector<T> buffer(size_t(chunk) * 2);
    int32_t got = 0;
    while ((got = renderInto(player, buffer.data(), chunk)) > 0)
        out.insert(out.end(), buffer.begin(), buffer.begin() + ptrdiff_t(got) * 2);
    return out;
}

inline xmplayer_song_position position(const xmplayer* player) {
    xmplayer_song_position at{};
    EXPECT_TRUE(xmplayer_position(player, &at));
    return at;
}

inline xmplayer_channel_info channelState(const xmplayer* player, int32_t channel) {
    xmplayer_channel_info state{};
    EXPECT_TRUE(xmplayer_channel_state(player, channel, &state)) << "channel " << channel;
    return state;
}

inline bool silent(const std::vector<int16_t>& frames) {
    return std::all_of(frames.begin(), frames.end(), [](int16_t v) { return v == 0; });
}

}  // namespace api
