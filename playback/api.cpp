// The public C API of xmplayer-playback (include/xmplayer/xmplayer.h).
#include <cstring>

#include "platform/wave_out.h"
#include "playback/playback.h"
#include "xmplayer/xmplayer.h"

using namespace xm::engine;

// The programs' engine (XM_PROGRAM_MODE) keeps no channels and takes no
// changes while it plays.
#ifndef XM_PROGRAM_MODE
namespace {

// Bundles the caller's callback with its context so that changePlaying can pass both to the mixer
// thread as one pointer. It lives on the caller's stack while changePlaying waits.
struct PublicChange {
    xmplayer_change change;
    void* context;
};

// Runs on the mixer thread during the splice. It hands the engine's Player back to the public
// callback under its public handle type.
void runPublicChange(Player* player, void* context) {
    const auto* request = static_cast<const PublicChange*>(context);
    request->change(reinterpret_cast<xmplayer*>(player), request->context);
}

}  // namespace
#endif

extern "C" {

int32_t xmplayer_device_rate(void) {
    const uint32_t rate = platform::defaultWaveOutRate();
    // A device rate outside XMPLAYER_MIN_RATE to XMPLAYER_MAX_RATE falls back to kDefaultRate
    // instead of being passed on.
    return rate >= XMPLAYER_MIN_RATE && rate <= XMPLAYER_MAX_RATE ? int32_t(rate) : kDefaultRate;
}

bool xmplayer_play(xmplayer* player, char* error, size_t error_size) {
    const bool started = startPlayback(reinterpret_cast<Player*>(player));
    if (error != nullptr && error_size > 0) {
        // Copies at most error_size - 1 characters and always terminates, so a long reason is cut
        // short and success leaves an empty string.
        std::strncpy(error, started ? "" : lastPlaybackError(), error_size - 1);
        error[error_size - 1] = '\0';
    }
    return started;
}

void xmplayer_stop(void) { stopPlayback(); }

bool xmplayer_pause(bool pause) { return pausePlayback(pause); }

bool xmplayer_playing_position(xmplayer_song_position* position) {
    if (position == nullptr) return false;
    *position = xmplayer_song_position{};
    // The position is already zeroed, so when nothing plays the caller gets zeros along with
    // false.
    HeardPosition heard;
    if (!heardPosition(&heard)) return false;
    position->order = heard.row.order;
    position->pattern = heard.row.pattern;
    position->row = heard.row.row;
    position->frame = heard.frame;
    position->ended = heard.ended;
    position->speed = heard.speed;
    position->bpm = heard.bpm;
    position->pass = heard.pass;
    return true;
}

bool xmplayer_playing_levels(float* left, float* right) {
    int32_t l = 0, r = 0;
    const bool playing = heardLevels(&l, &r);
    // The levels are the block's peak absolute samples, so this gives 0 to 1; a peak of -32768
    // gives exactly 1.0.
    if (left) *left = float(l) / 32768.0f;
    if (right) *right = float(r) / 32768.0f;
    return playing;
}

#ifndef XM_PROGRAM_MODE
bool xmplayer_playing_channel(int32_t channel, xmplayer_channel_info* state) {
    if (state == nullptr) return false;
    *state = xmplayer_channel_info{};
    HeardChannel heard;
    // A channel below 0 or beyond those marked for the song returns false with the state left
    // zeroed.
    if (!heardChannel(channel, &heard)) return false;
    state->active = heard.active;
    state->note = heard.note;
    state->instrument = heard.instrument;
    state->volume = heard.volume;
    state->level = heard.level;
    state->pan = heard.pan;
    state->period = heard.period;
    state->frequency = heard.frequency;
    state->peak = heard.peak;
    state->flags = heard.flags;
    return true;
}

bool xmplayer_playing_change(xmplayer_change change, void* context) {
    if (change == nullptr) return false;
    PublicChange request{change, context};
    // Blocks, polling every 2 ms, until the mixer thread has run the change or playback stops. It
    // is false when nothing plays or the stop came first.
    return changePlaying(runPublicChange, &request);
}
#endif

}  // extern "C"
