#include "player/render.h"

#include <algorithm>
#include <cstring>

#include "player/play/channel.h"
#include "player/play/start.h"
#include "player/play/pass.h"
#include "player/play/position.h"

namespace xm {

namespace {

struct TickBookkeeping {
    SongPass pass;
    bool passEnded;
    uint64_t passEnd;  // frame of the tick that repeats playback, once passEnded
    RowReached reached;
};
TickBookkeeping book;

TickObserver tickObserver = nullptr;
void* tickObserverContext = nullptr;
bool observing = true;  // off while passFrames runs the ticks alone

// The offline render between startRendering and stopRendering.
struct Render {
    bool active;
    bool onePass;
    const int16_t* pending;  // the frames of the last block not handed out yet
    int32_t pendingFrames;
    uint64_t delivered;      // frames handed out by renderFrames
};
Render render;

int32_t patternAt(const Song* song, int32_t order) {
    return order >= 0 && order < 256 ? song->orderTable[order] : -1;
}

void observe(const Song* song, uint64_t frame, int32_t tick) {
    const RowReached& at = book.reached;
    const TickInfo info{frame,           at.order,          at.pattern, at.row, tick,
                        channelsInPlay(song), frame >= passEndFrame()};
    tickObserver(info, tickObserverContext);
}

}  // namespace

void resetTickBookkeeping() {
    std::memset(&book, 0, sizeof book);
    if (playingSong)
        book.reached = {playingSong->order, patternAt(playingSong, playingSong->order), 0};
}

void runTick(Song* song, uint64_t frame) {
    if (!book.passEnded && passEndsAt(book.pass, song)) {
        book.passEnded = true;
        book.passEnd = frame;
    }
    const int32_t tick = song->tick;
    if (song->tickHandler) song->tickHandler(song);
    if (tick == 0 && !book.passEnded) notePlayedRow(book.pass, song);
    book.reached = {song->order, patternAt(song, song->order), song->row};
    if (tickObserver && observing) observe(song, frame, tick);
}

RowReached rowReached() { return book.reached; }

uint64_t passEndFrame() {
    return book.passEnded ? std::min(book.passEnd, maxPassFrames) : maxPassFrames;
}

bool startRendering(Song* song, const RenderOptions& options) {
    if (!song || !startOrderExists(song, options.startOrder)) return false;
    stopOutput();
    resetPlayback(song, options.startOrder);
    if (!allocateRings()) {
        playingSong = nullptr;
        return false;
    }
    render = Render{true, options.onePass, nullptr, 0, 0};
    return true;
}

const int16_t* renderNextBlock() {
    if (!render.active || !playingSong || !pcmRing) return nullptr;
    const int32_t index = fillIndex;
    fillBlock();
    return pcmRing + size_t(index) * size_t(blockFrames) * 2;
}

int32_t renderFrames(int16_t* out, int32_t frames) {
    if (!render.active || !out || frames <= 0) return 0;
    int32_t done = 0;
    while (done < frames) {
        if (render.onePass && render.delivered >= passEndFrame()) break;
        // Whole blocks, as playback fills them: the sound does not depend on
        // the chunks it is asked for in.
        if (render.pendingFrames == 0) {
            render.pending = renderNextBlock();
            render.pendingFrames = blockFrames;
        }
        uint64_t n = uint64_t(std::min(frames - done, render.pendingFrames));
        if (render.onePass) n = std::min(n, passEndFrame() - render.delivered);
        std::memcpy(out + size_t(done) * 2, render.pending, size_t(n) * 4);
        render.pending += n * 2;
        render.pendingFrames -= int32_t(n);
        render.delivered += n;
        done += int32_t(n);
    }
    return done;
}

void stopRendering() {
    if (!render.active) return;
    releaseRings();
    playingSong = nullptr;
    fillIndex = 0;
    render = Render{};
}

uint64_t passFrames(Song* song, int32_t startOrder) {
    if (!song || !startOrderExists(song, startOrder)) return 0;
    stopOutput();
    resetPlayback(song, startOrder);
    // Tick lengths and the song's course depend on the sequencer alone, so the
    // voices need not be mixed.
    observing = false;
    uint64_t frame = 0;
    while (frame < maxPassFrames) {
        runTick(song, frame);
        if (book.passEnded) break;
        frame += uint64_t(song->samplesPerTick > 0 ? song->samplesPerTick : 1);
    }
    observing = true;
    playingSong = nullptr;
    return passEndFrame();
}

Position renderPosition() {
    if (!render.active) return {};
    const RowReached& at = book.reached;
    return {at.order, at.pattern, at.row, render.delivered, render.delivered >= passEndFrame()};
}

void setTickObserver(TickObserver observer, void* context) {
    tickObserver = observer;
    tickObserverContext = context;
}

ChannelInfo channelInfo(int32_t channel) {
    if (!playingSong || channel < 0 || channel >= channelsInPlay(playingSong)) return {};
    const Channel& c = channels[channel];
    // FT2 mode keeps the note and instrument as FT2 numbers them (1-based, 0
    // none) and the volume and period as heard.
    if (isFt2(playingSong))
        return {c.lastNote - 1, c.instrumentNumber - 1, c.outVolume, c.pan, c.finalPeriod,
                c.updateFlags};
    return {c.note, c.instrument, c.volume, c.pan, c.period, c.updateFlags};
}

}  // namespace xm
