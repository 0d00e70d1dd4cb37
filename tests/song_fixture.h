// Sequencer test fixture: a song made with the XM builder, loaded through the
// real loader and parser, a player of it at 44100 frames per second reset the
// way playback starts, driven tick by tick through the real tick handler.
// Channel and voice state is read directly from the player.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "player/module/load.h"
#include "player/module/song.h"
#include "player/play/channel.h"
#include "player/play/player.h"
#include "player/play/sequencer.h"
#include "player/play/start.h"
#include "player/mix/voice.h"
#include "tests/builder/xm_builder.h"

namespace engine = xm::engine;

namespace fixture {

// Notes as the builder writes them: 1-based, 49 is C-4 (0-based note 48).
constexpr uint8_t C4 = 49;
constexpr uint8_t C5 = 61;

// Linear-table period of a 0-based note with finetune f.
inline int32_t linearPeriod(int32_t note, int32_t finetune = 0) {
    return 7680 - 64 * note - finetune / 2;
}

// One sample of 2000 frames with a forward loop over frames 1000..1999,
// volume 48, pan 100: loud and long enough to keep playing for the tests.
inline xmb::Sample loopedSample(uint8_t volume = 48, uint8_t pan = 100) {
    std::vector<int16_t> frames(2000);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>((i * 37) % 200 - 100);
    xmb::Sample s = xmb::sample8(frames);
    s.loop = xmb::LOOP_FORWARD;
    s.loopStart = 1000;
    s.loopLength = 1000;
    s.volume = volume;
    s.panning = pan;
    return s;
}

// An envelope of the given points and flags, without sustain or loop.
inline xmb::Envelope envelope(std::vector<xmb::EnvelopePoint> points, uint8_t flags) {
    xmb::Envelope e;
    e.points = std::move(points);
    e.flags = flags;
    return e;
}

// A module of the given channels with one pattern of `rows` rows and one
// instrument (instrument 1) playing loopedSample().
inline xmb::Module basicModule(int rows = 8, int channels = 2) {
    xmb::Module m;
    m.channels = static_cast<uint16_t>(channels);
    m.orders = {0};
    xmb::addPattern(m, rows);
    xmb::addInstrument(m, loopedSample());
    return m;
}

// A loaded song and a player of it, reset the way playback starts; released
// when it goes out of scope.
struct PlayingSong {
    engine::Song* song = nullptr;
    engine::Player* player = nullptr;

    explicit PlayingSong(const xmb::Module& module, engine::PlaybackMode mode = engine::PLAYBACK_DEFAULT,
                         int32_t rate = engine::kDefaultRate) {
        const std::vector<uint8_t> bytes = xmb::build(module);
        song = engine::loadSongFromBytes(bytes.data(), bytes.size(), nullptr, nullptr, 0);
        if (song != nullptr) player = engine::createPlayer(song, rate, mode);
    }
    ~PlayingSong() {
        engine::freePlayer(player);
        if (song != nullptr) engine::freeSong(song);
    }
    PlayingSong(const PlayingSong&) = delete;
    PlayingSong& operator=(const PlayingSong&) = delete;

    bool loaded() const { return player != nullptr; }
    // Back to the start, as playback starts (from an order position).
    void reset(int32_t startOrder = 0) { engine::resetPlayback(player, startOrder); }

    // Runs n ticks; `after` sees the state at the end of each one.
    void ticks(int n, const std::function<void()>& after = {}) {
        for (int i = 0; i < n; ++i) {
            engine::songTick(player);
            if (after) after();
        }
    }
    // The tick that is about to run (player->tick before the call).
    int32_t nextTick() const { return player->tick; }

    engine::Channel& channel(int i) { return player->channels[i]; }
    engine::Voice& voice(int i) { return *player->channels[i].voice; }
    const engine::Sample* sample(int instrument, int slot = 0) const {
        return song->instruments[instrument].samples[slot];
    }
};

// Runs the song for `count` ticks and records `field` of a channel after each.
template <typename F>
std::vector<int32_t> record(PlayingSong& s, int count, F field) {
    std::vector<int32_t> values;
    s.ticks(count, [&] { values.push_back(static_cast<int32_t>(field())); });
    return values;
}

// A song record made by hand, for positions and counts the loader would not
// produce (0-row patterns, patterns that do not exist, more than 32 channels,
// order tables longer than 256). No instruments: every channel plays
// emptyInstrument.
struct HandSong {
    engine::Song song{};
    engine::Player player{};
    std::vector<engine::Pattern> patterns;
    std::vector<std::vector<engine::PatternCell>> cells;

    HandSong(int channels, const std::vector<int>& rowCounts, const std::vector<uint8_t>& orders,
             int songLength = -1, engine::PlaybackMode mode = engine::PLAYBACK_DEFAULT) {
        song.numChannels = static_cast<int16_t>(channels);
        song.songLength = static_cast<int16_t>(songLength >= 0 ? songLength : static_cast<int>(orders.size()));
        for (size_t i = 0; i < orders.size() && i < 256; ++i) song.orderTable[i] = orders[i];
        cells.resize(rowCounts.size());
        patterns.resize(rowCounts.size());
        for (size_t i = 0; i < rowCounts.size(); ++i) {
            cells[i].resize(static_cast<size_t>(rowCounts[i]) * static_cast<size_t>(channels));
            patterns[i].rowCount = rowCounts[i];
            patterns[i].cells = cells[i].empty() ? nullptr : cells[i].data();
        }
        song.patterns = patterns.empty() ? nullptr : patterns.data();
        song.numPatterns = static_cast<int32_t>(patterns.size());
        song.numPatternsAllocated = static_cast<int32_t>(patterns.size());
        song.flags = engine::SONG_LINEAR_FREQUENCIES;
        song.defaultSpeed = 1;
        song.defaultBpm = 125;
        song.defaultGlobalVolume = 64;
        song.tickHandler = engine::songTick;
        EXPECT_TRUE(engine::initPlayer(&player, &song, engine::kDefaultRate, mode));
    }
    ~HandSong() { engine::releasePlayer(&player); }
    HandSong(const HandSong&) = delete;
    HandSong& operator=(const HandSong&) = delete;
    // Back to the start, as playback starts.
    void reset(int32_t startOrder = 0) { engine::resetPlayback(&player, startOrder); }
    engine::PatternCell& cell(int pattern, int row, int channel) {
        return cells[pattern][static_cast<size_t>(row) * song.numChannels + channel];
    }
};

// The (order, row) of each of the next `count` rows that start.
inline std::vector<std::pair<int32_t, int32_t>> rowsPlayed(engine::Player* player, int count) {
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (int guard = 0; static_cast<int>(rows.size()) < count && guard < 100000; ++guard) {
        bool starts = player->tick == 0;
        engine::songTick(player);
        if (starts) rows.emplace_back(player->order, player->row);
    }
    return rows;
}

inline std::vector<std::pair<int32_t, int32_t>> rowsPlayed(PlayingSong& s, int count) {
    return rowsPlayed(s.player, count);
}

inline std::vector<std::pair<int32_t, int32_t>> rowsPlayed(HandSong& s, int count) {
    return rowsPlayed(&s.player, count);
}

using Rows = std::vector<std::pair<int32_t, int32_t>>;

}  // namespace fixture
