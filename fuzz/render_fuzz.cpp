// Arbitrary bytes as a module, played through the public API as an embedding
// program would: load, render a stretch from the start in chunks of changing
// size, start again at another order position for one pass in the other
// playback mode, render that, and free the song. Beyond what the sanitizers catch, the API's promises are
// checked; a broken one aborts like a sanitizer report.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "xmplayer/xmplayer.h"

namespace {

// Frames rendered before the restart, and at most after it: about a hundred
// and fifty blocks of 20 ms each, enough for the sequencer to cross several
// rows and patterns at the usual speeds.
constexpr int32_t kFramesFromStart = 64 * 1024;
constexpr int32_t kFramesAfterRestart = 64 * 1024;

void require(bool condition) {
    if (!condition) std::abort();
}

// What the tick observer sees must match the song it plays.
struct Watch {
    xm::SongInfo info;
    uint64_t ticks;
    uint64_t lastFrame;
};

void onTick(const xm::TickInfo& tick, void* context) {
    Watch& watch = *static_cast<Watch*>(context);
    require(tick.channels == watch.info.channels);
    require(tick.order >= 0 && tick.order < (watch.info.length > 0 ? watch.info.length : 1));
    require(tick.row >= 0 && tick.row < 256 && tick.tick >= 0);
    require(watch.ticks == 0 || tick.frame > watch.lastFrame);
    for (int32_t c = 0; c < tick.channels; ++c) {
        const xm::ChannelInfo channel = xm::channelInfo(c);
        // 0..64, but a sample's default volume comes as the file stores it.
        require(channel.volume >= 0 && channel.volume <= 255);
    }
    require(xm::channelInfo(tick.channels).updateFlags == 0);
    ++watch.ticks;
    watch.lastFrame = tick.frame;
}

// Chunk sizes a caller might ask for: single frames, odd sizes, a block and
// more, so that chunks end inside and across the engine's own blocks.
constexpr int32_t kChunks[] = {1, 3, 127, 884, 1000, 4410};

// Renders up to frames frames in chunks picked by the input's bytes and
// returns how many came out; a call yields fewer than asked only at the end
// of a one-pass render.
uint64_t renderSome(std::vector<int16_t>& buffer, uint64_t frames, const uint8_t* data, size_t size,
                    bool onePass) {
    uint64_t done = 0;
    size_t pick = 0;
    while (done < frames) {
        const uint8_t byte = size ? data[pick++ % size] : 0;
        const int32_t chunk = int32_t(std::min<uint64_t>(kChunks[byte % 6], frames - done));
        const int32_t got = xm::renderFrames(buffer.data(), chunk);
        require(got >= 0 && got <= chunk);
        done += uint64_t(got);
        if (got < chunk) {
            require(onePass);
            require(xm::renderFrames(buffer.data(), chunk) == 0);
            break;
        }
    }
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    xm::Song* song = xm::loadSongFromMemory(data, size);
    if (!song) {
        require(*xm::lastParseError() != '\0');
        return 0;
    }
    Watch watch{xm::songInfo(song), 0, 0};
    const xm::SongInfo& info = watch.info;
    require(info.length >= 0 && info.length <= 256);
    require(info.channels >= 0 && info.channels <= 32);
    require(info.restartPosition >= 0 && info.restartPosition < (info.length > 0 ? info.length : 1));
    std::vector<int16_t> buffer(2 * 4410);
    xm::setTickObserver(onTick, &watch);
    // Both modes play every input: the one the bytes pick, then after the
    // restart the other.
    unsigned sum = 0;
    for (size_t i = 0; i < size; ++i) sum += data[i];
    const xm::PlaybackMode first = sum & 1 ? xm::PLAYBACK_FT2 : xm::PLAYBACK_DEFAULT;
    const xm::PlaybackMode second = sum & 1 ? xm::PLAYBACK_DEFAULT : xm::PLAYBACK_FT2;
    require(xm::setPlaybackMode(song, first));

    require(xm::startRendering(song));
    require(renderSome(buffer, kFramesFromStart, data, size, false) == kFramesFromStart);
    const xm::Position at = xm::renderPosition();
    require(at.frame == uint64_t(kFramesFromStart));
    require(at.order >= 0 && at.order < (info.length > 0 ? info.length : 1));

    // Start again elsewhere, while the first render still runs, for one pass.
    const int32_t order = info.length > 1 ? int32_t(size % uint32_t(info.length)) : 0;
    watch.ticks = 0;  // the restart counts its frames from 0 again
    require(xm::setPlaybackMode(song, second) && xm::playbackMode(song) == second);
    require(xm::startRendering(song, {order, true}));
    require(xm::renderPosition().order == order);
    const uint64_t rendered = renderSome(buffer, kFramesAfterRestart, data, size, true);
    require(!xm::startRendering(song, {info.length > 0 ? info.length : 1, false}));
    xm::setTickObserver(nullptr, nullptr);
    if (rendered < uint64_t(kFramesAfterRestart)) {
        // The pass ended: the sequencer run alone (which ends the render) must
        // find the same end. Longer passes are not counted: up to 30 minutes
        // of ticks would take seconds.
        require(xm::renderPosition().passEnded);
        require(xm::passFrames(song, order) == rendered);
    } else if (size % 2) {
        xm::stopRendering();
    }  // else freeSong ends the render itself
    require(xm::freeSong(song));
    require(xm::renderFrames(buffer.data(), 1) == 0);
    return 0;
}
