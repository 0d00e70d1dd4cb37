// The public C API of xmplayer-playback (include/xmplayer/xmplayer.h).
#include <cstring>

#include "platform/wave_out.h"
#include "playback/playback.h"
#include "xmplayer/xmplayer.h"

using namespace xm::engine;

extern "C" {

int32_t xmplayer_device_rate(void) {
    const uint32_t rate = platform::defaultWaveOutRate();
    return rate >= XMPLAYER_MIN_RATE && rate <= XMPLAYER_MAX_RATE ? int32_t(rate) : kDefaultRate;
}

bool xmplayer_play(xmplayer* player, char* error, size_t error_size) {
    const bool started = startPlayback(reinterpret_cast<Player*>(player));
    if (error != nullptr && error_size > 0) {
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
    HeardPosition heard;
    if (!heardPosition(&heard)) return false;
    position->order = heard.row.order;
    position->pattern = heard.row.pattern;
    position->row = heard.row.row;
    position->frame = heard.frame;
    position->ended = heard.ended;
    return true;
}

bool xmplayer_playing_levels(float* left, float* right) {
    int32_t l = 0, r = 0;
    const bool playing = heardLevels(&l, &r);
    if (left) *left = float(l) / 32768.0f;
    if (right) *right = float(r) / 32768.0f;
    return playing;
}

}  // extern "C"
