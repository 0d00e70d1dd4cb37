// How a render sets its player up from the options, the same for one module
// and for a batch: how often the song plays, where it starts, the seek.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

#include "xmplayer/xmplayer.h"

namespace render {

struct PlayerSetup {
    int32_t rate;        // frames per second
    bool fixedLength;    // --frames or --seconds
    bool loopsGiven;
    int32_t loops;       // with loopsGiven; -1 for ever
    int32_t startOrder;  // -1: none
    double seek;         // seconds after the start (the start order's, with --start)
};

// False with one line of why in *problem.
inline bool setUpPlayer(xmplayer* player, const PlayerSetup& setup, std::string* problem) {
    // A fixed length plays on past the song's end unless told how often to play it.
    // (The programs' own engine keeps no passes: it plays for ever and refuses a count.)
    if (!xmplayer_set_loops(player, setup.loopsGiven ? setup.loops : setup.fixedLength ? -1 : 0)) {
        *problem = "this engine plays for ever: give --seconds or --frames";
        return false;
    }
    if (setup.startOrder >= 0 && !xmplayer_seek_order(player, setup.startOrder, 0)) {
        *problem = "the song cannot start at order position " + std::to_string(setup.startOrder);
        return false;
    }
    if (setup.seek > 0) {
        xmplayer_song_position at;
        xmplayer_position(player, &at);
        const uint64_t frame = at.frame + uint64_t(std::llround(setup.seek * setup.rate));
        if (!xmplayer_seek_frame(player, frame)) {
            *problem = "--seek: the song ends before that";
            return false;
        }
    }
    return true;
}

}  // namespace render
