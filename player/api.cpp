// The public C API of xmplayer-core (include/xmplayer/xmplayer.h) on the engine.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "player/module/load.h"
#include "player/play/mode.h"
#include "player/play/position.h"
#include "player/play/start.h"
#include "player/render.h"
#include "xmplayer/xmplayer.h"

using namespace xm::engine;

namespace {

// The handles are the engine's own records.
const Song* songOf(const xmplayer_module* module) { return reinterpret_cast<const Song*>(module); }
Player* playerOf(xmplayer* player) { return reinterpret_cast<Player*>(player); }
const Player* playerOf(const xmplayer* player) { return reinterpret_cast<const Player*>(player); }

// Only the XMPLAYER_FT2 bit may be set; any other bit, alone or beside it, makes xmplayer_create
// return null and xmplayer_pass_frames return 0.
bool flagsValid(uint32_t flags) { return (flags & ~uint32_t{XMPLAYER_FT2}) == 0; }
PlaybackMode modeOf(uint32_t flags) { return flags & XMPLAYER_FT2 ? PLAYBACK_FT2 : PLAYBACK_DEFAULT; }

// Null for a null song or an index outside 0..numInstruments-1; the callers then answer with "" or
// 0 and never index the array.
const Instrument* instrumentAt(const Song* song, int32_t instrument) {
    if (song == nullptr || instrument < 0 || instrument >= song->numInstruments) return nullptr;
    return &song->instruments[instrument];
}

bool channelInRange(const Player* player, int32_t channel) {
    return player != nullptr && channel >= 0 && channel < channelsInPlay(player->song);
}

int32_t samplesOf(const Instrument& instrument) {
    // A negative stored count reads as 0 and one above kMaxSamplesPerInstrument as that maximum,
    // so the sample index checks below never reach past the instrument's sample slots.
    return std::clamp<int32_t>(instrument.numSamples, 0, kMaxSamplesPerInstrument);
}

// The public tick callback, behind the engine's observer.
void forwardTick(const Player* player, const TickInfo& tick, void* /*context*/) {
    const xmplayer_tick info{tick.frame, tick.order, tick.pattern, tick.row, tick.tick, tick.channels, tick.passEnded};
    // The callback was stored as a plain function pointer by xmplayer_set_tick_callback and is
    // cast back to its public type here; this observer is installed only while that pointer is
    // non-null.
    const auto callback = reinterpret_cast<xmplayer_tick_callback>(player->tickCallback);
    callback(reinterpret_cast<const xmplayer*>(player), &info, player->tickCallbackContext);
}

}  // namespace

extern "C" {

const char* xmplayer_version(void) { return XMPLAYER_VERSION_TEXT; }

xmplayer_module* xmplayer_load(const void* data, size_t size, char* error, size_t error_size) {
    // A null pointer with a nonzero size is passed on as zero bytes, so the loader is never given
    // a size for memory that is not there.
    if (data == nullptr && size > 0) size = 0;
    return reinterpret_cast<xmplayer_module*>(loadSongFromBytes(data, size, nullptr, error, error_size));
}

xmplayer_module* xmplayer_load_file(const char* path, char* error, size_t error_size) {
    return reinterpret_cast<xmplayer_module*>(loadSongFromFile(path, error, error_size));
}

void xmplayer_module_free(xmplayer_module* module) { freeSong(reinterpret_cast<Song*>(module)); }

bool xmplayer_module_info(const xmplayer_module* module, xmplayer_info* info) {
    // Cleared first, so a caller that gets false still holds an all-zero record rather than stale
    // fields.
    if (info == nullptr) return false;
    *info = xmplayer_info{};
    const Song* song = songOf(module);
    if (song == nullptr) return false;
    storedName(song->name, sizeof song->name, info->title);
    storedName(song->trackerName, sizeof song->trackerName, info->tracker);
    info->channels = song->numChannels;
    // Reported order count is held to 0..256 whatever the song stores.
    info->orders = std::clamp<int32_t>(song->songLength, 0, 256);
    info->restart_position = song->restartPosition;
    info->patterns = song->numPatterns;
    info->instruments = song->numInstruments;
    info->samples = song->numSamples;
    info->speed = song->defaultSpeed;
    info->bpm = song->defaultBpm;
    info->linear_frequencies = (song->flags & SONG_LINEAR_FREQUENCIES) != 0;
    info->format_version = song->report.formatVersion;
    info->missing_bytes = song->report.missingBytes;
    info->missing_at_least = song->report.missingAtLeast;
    info->has_sample_data = song->report.hasSampleData;
    return true;
}

const char* xmplayer_instrument_name(const xmplayer_module* module, int32_t instrument) {
    const Instrument* found = instrumentAt(songOf(module), instrument);
    return found ? found->name : "";
}

int32_t xmplayer_instrument_samples(const xmplayer_module* module, int32_t instrument) {
    const Instrument* found = instrumentAt(songOf(module), instrument);
    return found ? samplesOf(*found) : 0;
}

const char* xmplayer_sample_name(const xmplayer_module* module, int32_t instrument, int32_t sample) {
    const Instrument* found = instrumentAt(songOf(module), instrument);
    if (found == nullptr || sample < 0 || sample >= samplesOf(*found)) return "";
    return found->samples[sample]->name;
}

int32_t xmplayer_pattern_rows(const xmplayer_module* module, int32_t pattern) {
    const Song* song = songOf(module);
    // Bounded by the allocated pattern count, not the stored one; a negative row count reads as 0
    // rows.
    if (song == nullptr || pattern < 0 || pattern >= song->numPatternsAllocated) return 0;
    return std::max<int32_t>(song->patterns[pattern].rowCount, 0);
}

bool xmplayer_pattern_cell(const xmplayer_module* module, int32_t pattern, int32_t row, int32_t channel,
                           xmplayer_cell* cell) {
    if (cell == nullptr) return false;
    *cell = xmplayer_cell{};
    const Song* song = songOf(module);
    // For a null module or a bad pattern the row count is 0, so every row fails here; this check
    // must come before the next line, which reads song->numChannels.
    if (row < 0 || row >= xmplayer_pattern_rows(module, pattern)) return false;
    if (channel < 0 || channel >= song->numChannels) return false;
    const PatternCell* cells = song->patterns[pattern].cells;
    if (cells == nullptr) return true;  // a pattern no order plays, stored without cells: all empty
    // The stride is the stored channel count.
    const PatternCell& stored = cells[size_t(row) * size_t(song->numChannels) + size_t(channel)];
    *cell = xmplayer_cell{stored.note == 255 ? uint8_t{XMPLAYER_KEY_OFF} : stored.note, stored.instrument,
                          stored.volumeColumn, stored.effect, stored.effectParam};
    return true;
}

int32_t xmplayer_order_pattern(const xmplayer_module* module, int32_t order) {
    const Song* song = songOf(module);
    // The order is bounded by the orders in play; -1 answers any index outside them.
    if (song == nullptr || order < 0 || order >= ordersInPlay(song)) return -1;
    return song->orderTable[order];
}

xmplayer* xmplayer_create(const xmplayer_module* module, int32_t rate, uint32_t flags) {
    if (!flagsValid(flags)) return nullptr;
#ifdef XM_PROGRAM_MODE
    // A program build runs one mode only, so a request for the other gives null.
    if (modeOf(flags) != XM_PROGRAM_MODE) return nullptr;  // built for the other mode only
#endif
    return reinterpret_cast<xmplayer*>(createPlayer(songOf(module), rate, modeOf(flags)));
}

void xmplayer_free(xmplayer* player) { freePlayer(playerOf(player)); }

int32_t xmplayer_render_s16(xmplayer* player, int16_t* out, int32_t frames) {
    // A null player renders nothing and reports 0 frames.
    return player ? renderS16(playerOf(player), out, frames) : 0;
}

int32_t xmplayer_render_f32(xmplayer* player, float* out, int32_t frames) {
    return player ? renderF32(playerOf(player), out, frames) : 0;
}

bool xmplayer_set_loops(xmplayer* player, int32_t count) {
    // -1 stands for playing for ever; any count below it is refused and leaves loops unchanged.
    if (player == nullptr || count < -1) return false;
#ifdef XM_PROGRAM_MODE
    if (count != -1) return false;  // the programs' engine keeps no passes: it plays for ever
#endif
    playerOf(player)->loops = count;
    return true;
}

bool xmplayer_set_length(xmplayer* player, uint64_t frames) {
    if (player == nullptr) return false;
    // Any frame count is taken as it is; no check is made here.
    playerOf(player)->length = frames;
    return true;
}

bool xmplayer_seek_frame(xmplayer* player, uint64_t frame) {
    return player != nullptr && seekFrame(playerOf(player), frame);
}

bool xmplayer_seek_seconds(xmplayer* player, double seconds) {
    // The negated test also refuses NaN; the 1e12 cap keeps seconds x rate far inside llround's
    // range. For 2.5 s at 44100 frames per second the seek goes to frame 110250.
    if (player == nullptr || !(seconds >= 0.0) || seconds > 1e12) return false;
    return seekFrame(playerOf(player), uint64_t(std::llround(seconds * playerOf(player)->rate)));
}

bool xmplayer_seek_order(xmplayer* player, int32_t order, int32_t row) {
    return player != nullptr && seekRow(playerOf(player), order, row);
}

uint64_t xmplayer_pass_frames(const xmplayer_module* module, int32_t rate, uint32_t flags) {
    if (!flagsValid(flags)) return 0;
    // A temporary player measures one pass from the song's start and is freed before returning; a
    // failed creation gives 0, the same as invalid flags.
    Player* player = createPlayer(songOf(module), rate, modeOf(flags));
    if (player == nullptr) return 0;
    const uint64_t frames = runPass(player, 0);
    freePlayer(player);
    return frames;
}

bool xmplayer_mute_channel(xmplayer* player, int32_t channel, bool mute) {
    Player* p = playerOf(player);
    if (!channelInRange(p, channel)) return false;
    // One bit per channel: channel 3 is bit 8, set to mute and cleared to unmute, and the other
    // channels' bits stay as they were.
    const uint32_t bit = uint32_t{1} << channel;
    p->mutedChannels = mute ? p->mutedChannels | bit : p->mutedChannels & ~bit;
    return true;
}

bool xmplayer_solo_channel(xmplayer* player, int32_t channel) {
    Player* p = playerOf(player);
    if (p == nullptr) return false;
    // -1 ends any solo or mute by clearing every bit.
    if (channel == -1) {
        p->mutedChannels = 0;
        return true;
    }
    if (!channelInRange(p, channel)) return false;
    // Every bit but the channel's is set, so channel 2 leaves 0xFFFFFFFB: all other channels
    // muted, whatever was muted before.
    p->mutedChannels = ~(uint32_t{1} << channel);
    return true;
}

bool xmplayer_channel_muted(const xmplayer* player, int32_t channel) {
    const Player* p = playerOf(player);
    // False both for an unmuted channel and for a channel out of range or a null player.
    return channelInRange(p, channel) && (p->mutedChannels >> channel & 1) != 0;
}

bool xmplayer_set_gain(xmplayer* player, float gain) {
    // Written as a negated range test so that NaN fails too; gain runs 0..16.
    if (player == nullptr || !(gain >= 0.0f && gain <= 16.0f)) return false;
    playerOf(player)->gain = gain;
    return true;
}

bool xmplayer_set_separation(xmplayer* player, int32_t percent) {
    // Separation is a percentage from 0 to 200; anything outside leaves it unchanged.
    if (player == nullptr || percent < 0 || percent > 200) return false;
    playerOf(player)->separation = percent;
    return true;
}

bool xmplayer_position(const xmplayer* player, xmplayer_song_position* position) {
    if (position == nullptr) return false;
    *position = xmplayer_song_position{};
    const Player* p = playerOf(player);
    if (p == nullptr) return false;
    position->order = p->reached.order;
    position->pattern = p->reached.pattern;
    position->row = p->reached.row;
    position->speed = p->speed;
    position->bpm = p->bpm;
    position->frame = p->delivered;
    position->pass = p->passesDone;
    // Ended means the frames delivered have reached the frame where the render stops.
    position->ended = p->delivered >= renderEndFrame(p);
    return true;
}

bool xmplayer_channel_state(const xmplayer* player, int32_t channel, xmplayer_channel_info* state) {
    if (state == nullptr) return false;
    *state = xmplayer_channel_info{};
    const Player* p = playerOf(player);
    if (!channelInRange(p, channel)) return false;
    const Channel& c = p->channels[channel];
    const ChannelView view = viewChannel(p, c);
    const Voice* voice = c.voice;
    // Active only while the channel holds a voice with a sample; level and frequency stay 0
    // otherwise.
    state->active = voice != nullptr && voice->sample != nullptr;
    // Negative note and instrument values from the view are all reported as -1.
    state->note = view.note < 0 ? -1 : view.note;
    state->instrument = view.instrument < 0 ? -1 : view.instrument;
    state->volume = view.volume;
    state->pan = std::clamp<int32_t>(c.pan, 0, 255);
    state->period = view.period;
    state->flags = c.updateFlags;
    if (state->active) {
        // Full volume is 127 on the default mode's voice scale, 255 on FT2's.
        const float full = isFt2(p) ? 255.0f : 127.0f;
        // The voice's volume over the mode's full scale, capped at 1: FT2 volume 128 gives
        // 128/255, about 0.502.
        state->level = std::min(1.0f, float(voice->volume) / full);
        // The step is whole frames plus a 32-bit fraction advanced per output frame; times the
        // rate it is frames per second. Step 0 with stepFrac 2^31 at 44100 gives 0.5 x 44100 =
        // 22050.
        state->frequency = (double(voice->step) + double(voice->stepFrac) / 4294967296.0) * p->rate;
    }
    // Peaks above full scale are reported as 1.
    state->peak = std::min(1.0f, p->channelPeaks[channel]);
    return true;
}

bool xmplayer_enable_channel_audio(xmplayer* player, bool on) {
    Player* p = playerOf(player);
    if (p == nullptr) return false;
    // Turning off frees the buffer; xmplayer_channel_audio then returns null.
    if (!on) {
        std::free(p->channelAudio);
        p->channelAudio = nullptr;
        return true;
    }
    // Already on: the buffer is kept as it is, not reallocated or cleared.
    if (p->channelAudio != nullptr) return true;
    // One stereo block of blockFrames frames for each of the kChannelCount channels, zeroed by
    // calloc; with 100 frames a block each channel takes 200 floats.
    const size_t floats = size_t(p->blockFrames) * 2 * kChannelCount;
    p->channelAudio = static_cast<float*>(std::calloc(floats, sizeof(float)));
    return p->channelAudio != nullptr;
}

const float* xmplayer_channel_audio(const xmplayer* player, int32_t channel, int32_t* frames) {
    const Player* p = playerOf(player);
    // Set to 0 first, so every failure below also reports no frames.
    if (frames) *frames = 0;
    if (!channelInRange(p, channel) || p->channelAudio == nullptr) return nullptr;
    if (frames) *frames = p->blockFrames;
    // Channels lie one after another: with 100 frames a block, channel 2 starts 400 floats in,
    // left and right interleaved.
    return p->channelAudio + size_t(channel) * size_t(p->blockFrames) * 2;
}

bool xmplayer_set_tick_callback(xmplayer* player, xmplayer_tick_callback callback, void* context) {
    Player* p = playerOf(player);
    if (p == nullptr) return false;
    p->tickCallback = reinterpret_cast<void (*)()>(callback);
    p->tickCallbackContext = context;
    // A null callback removes the observer, so forwardTick never calls through a null pointer.
    p->observer = callback ? forwardTick : nullptr;
    // The public context travels in tickCallbackContext; forwardTick ignores the observer's own
    // context.
    p->observerContext = nullptr;
    return true;
}

}  // extern "C"
