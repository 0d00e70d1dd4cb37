// xmplayer for C++: move-only owners of the C API's handles (xmplayer.h),
// header-only and inline, with nothing of their own to link. What xmplayer.h
// says holds here too: units, rates, and the thread rule (a Module is shared
// freely and outlives its Players; a Player is used by one thread at a time).
//
//   xm::Module module("song.xm");          // throws xm::Error with the reason
//   xm::Player player(module, 48000);
//   std::vector<int16_t> pcm(2 * 4096);
//   while (int32_t frames = player.render(pcm.data(), 4096)) ...
//
// C++11 or later.
#ifndef XMPLAYER_XMPLAYER_HPP
#define XMPLAYER_XMPLAYER_HPP

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "xmplayer.h"

namespace xm {

using Info = xmplayer_info;
using Position = xmplayer_song_position;
using ChannelInfo = xmplayer_channel_info;
using Tick = xmplayer_tick;
using TickCallback = xmplayer_tick_callback;
using Cell = xmplayer_cell;

enum Flag : uint32_t { FT2 = XMPLAYER_FT2 };  // Player and passFrames flag: FastTracker 2's rules
constexpr int32_t kDefaultRate = 44100;

// What the wrappers throw: a module that does not load, a player that cannot
// be made, playback that cannot start; what() is the reason.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& reason) : std::runtime_error(reason) {}
};

// A loaded module, read-only.
class Module {
public:
    // From size bytes at data (read during the call only).
    Module(const void* data, std::size_t size) {
        char reason[128] = "";
        handle_ = xmplayer_load(data, size, reason, sizeof reason);
        if (!handle_) throw Error(reason);
    }
    // From a module file.
    explicit Module(const std::string& path) {
        char reason[128] = "";
        handle_ = xmplayer_load_file(path.c_str(), reason, sizeof reason);
        if (!handle_) throw Error(reason);
    }
    ~Module() { xmplayer_module_free(handle_); }
    Module(Module&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Module& operator=(Module&& other) noexcept {
        if (this != &other) {
            xmplayer_module_free(handle_);
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Title, tracker, channels, orders, instruments, initial speed and bpm...
    Info info() const {
        Info info;
        xmplayer_module_info(handle_, &info);
        return info;
    }
    // Names as stored (trailing spaces cut); "" for an index out of range.
    std::string instrumentName(int32_t instrument) const {
        return xmplayer_instrument_name(handle_, instrument);
    }
    int32_t instrumentSamples(int32_t instrument) const {
        return xmplayer_instrument_samples(handle_, instrument);
    }
    std::string sampleName(int32_t instrument, int32_t sample) const {
        return xmplayer_sample_name(handle_, instrument, sample);
    }
    // Pattern data as stored: rows of a pattern (0 for none), a cell (all
    // zero out of range), the pattern at an order position (-1 for none).
    int32_t patternRows(int32_t pattern) const { return xmplayer_pattern_rows(handle_, pattern); }
    Cell patternCell(int32_t pattern, int32_t row, int32_t channel) const {
        Cell cell;
        xmplayer_pattern_cell(handle_, pattern, row, channel, &cell);
        return cell;
    }
    int32_t orderPattern(int32_t order) const { return xmplayer_order_pattern(handle_, order); }
    // Frames of one pass at the rate and flags (0 for a bad rate or flags).
    uint64_t passFrames(int32_t rate = kDefaultRate, uint32_t flags = 0) const {
        return xmplayer_pass_frames(handle_, rate, flags);
    }

    const xmplayer_module* get() const { return handle_; }  // null once moved from

private:
    xmplayer_module* handle_;
};

// Plays one module at one rate, from its first order position, one pass
// unless setLoops says otherwise. The module must outlive the player.
class Player {
public:
    // rate: XMPLAYER_MIN_RATE..XMPLAYER_MAX_RATE; flags: 0 or xm::FT2.
    explicit Player(const Module& module, int32_t rate = kDefaultRate, uint32_t flags = 0)
        : handle_(xmplayer_create(module.get(), rate, flags)) {
        if (handle_) return;
        if (!module.get()) throw Error("no module (it was moved from)");
        if (rate < XMPLAYER_MIN_RATE || rate > XMPLAYER_MAX_RATE)
            throw Error("rate " + std::to_string(rate) + " is outside 8000..384000");
        if (flags & ~uint32_t{XMPLAYER_FT2}) throw Error("unknown flags");
        throw Error("no memory for the player");
    }
    ~Player() { xmplayer_free(handle_); }
    Player(Player&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Player& operator=(Player&& other) noexcept {
        if (this != &other) {
            xmplayer_free(handle_);
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The next frames, interleaved stereo (2 x frames values); returns the
    // frames written, fewer only where the render ends (then 0).
    int32_t render(int16_t* out, int32_t frames) { return xmplayer_render_s16(handle_, out, frames); }
    int32_t render(float* out, int32_t frames) { return xmplayer_render_f32(handle_, out, frames); }

    // Passes after the first: 0 (default) none, -1 for ever. False below -1.
    bool setLoops(int32_t count) { return xmplayer_set_loops(handle_, count); }
    // Ends the render after that many frames from the start; 0: no limit.
    bool setLength(uint64_t frames) { return xmplayer_set_length(handle_, frames); }

    // Exact seeks, as if rendered from the start; false where the song ends first.
    bool seekFrame(uint64_t frame) { return xmplayer_seek_frame(handle_, frame); }
    bool seekSeconds(double seconds) { return xmplayer_seek_seconds(handle_, seconds); }
    // To where the song first reaches that row; false for no such order or row.
    bool seekOrder(int32_t order, int32_t row = 0) { return xmplayer_seek_order(handle_, order, row); }

    // Channels 0..channels - 1: mute plays a channel on silently; solo mutes
    // all the others (-1 unmutes all). False for a channel out of range.
    bool mute(int32_t channel, bool on = true) { return xmplayer_mute_channel(handle_, channel, on); }
    bool solo(int32_t channel) { return xmplayer_solo_channel(handle_, channel); }
    bool muted(int32_t channel) const { return xmplayer_channel_muted(handle_, channel); }
    // Gain 0..16 (1: as mixed); separation 0 (mono)..200 percent (100: as mixed).
    bool setGain(float gain) { return xmplayer_set_gain(handle_, gain); }
    bool setSeparation(int32_t percent) { return xmplayer_set_separation(handle_, percent); }

    // Order, pattern, row, speed, bpm, frame, pass and whether the render ended.
    Position position() const {
        Position position;
        xmplayer_position(handle_, &position);
        return position;
    }
    // A channel after the last tick; all zero for a channel out of range.
    ChannelInfo channelState(int32_t channel) const {
        ChannelInfo state;
        xmplayer_channel_state(handle_, channel, &state);
        return state;
    }
    // Each channel's own float frames of the last block (off by default);
    // channelAudio is null while off, the block's frames in *frames.
    bool enableChannelAudio(bool on = true) { return xmplayer_enable_channel_audio(handle_, on); }
    const float* channelAudio(int32_t channel, int32_t* frames) const {
        return xmplayer_channel_audio(handle_, channel, frames);
    }
    // Called after every tick rendered, on the rendering thread; null removes it.
    bool setTickCallback(TickCallback callback, void* context = nullptr) {
        return xmplayer_set_tick_callback(handle_, callback, context);
    }

    xmplayer* get() { return handle_; }  // null once moved from
    const xmplayer* get() const { return handle_; }

private:
    xmplayer* handle_;
};

// --- Playback (link xmplayer-playback) --------------------------------------
// One player at a time on the default audio device. Between play and stop the
// player belongs to the mixer thread: leave it alone (and alive).

// The device's own rate; a player made at it plays without resampling.
inline int32_t deviceRate() { return xmplayer_device_rate(); }
// Plays the player from where it stands, ending what played; throws the reason.
inline void play(Player& player) {
    char reason[256] = "";
    if (!xmplayer_play(player.get(), reason, sizeof reason)) throw Error(reason);
}
inline void stop() { xmplayer_stop(); }
// Holds (true) or resumes (false) playback; false when nothing plays.
inline bool pause(bool hold) { return xmplayer_pause(hold); }
// What the device plays now (two seconds behind the mixing); zeroed when
// nothing plays. Any thread.
inline Position playingPosition() {
    Position position;
    xmplayer_playing_position(&position);
    return position;
}
// Peak levels 0..1 of what the device plays now; false when nothing plays.
inline bool playingLevels(float& left, float& right) { return xmplayer_playing_levels(&left, &right); }
// A channel as the device plays it now; all zero when nothing plays.
inline ChannelInfo playingChannel(int32_t channel) {
    ChannelInfo state;
    xmplayer_playing_channel(channel, &state);
    return state;
}
// Runs change(xmplayer*) on the mixer thread on the player that plays, where
// the device will be a little over 0.1 s from now, and plays on from there
// with the change (see xmplayer_playing_change); false when nothing plays.
template <class Change>
bool playingChange(Change change) {
    struct Call {
        static void run(xmplayer* player, void* context) { (*static_cast<Change*>(context))(player); }
    };
    return xmplayer_playing_change(&Call::run, &change);
}

}  // namespace xm

#endif
