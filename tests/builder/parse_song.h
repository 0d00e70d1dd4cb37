// Test helper: parses module bytes into a new Song with the real parser; the
// Song (kept on failure too, to look at what was loaded) is released with
// freeSong.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/module/load.h"
#include "player/module/parser.h"
#include "player/module/song.h"
#include "player/play/sequencer.h"

namespace xmb {

struct SongRelease {
    void operator()(xm::engine::Song* song) const { xm::engine::freeSong(song); }
};
using SongPtr = std::unique_ptr<xm::engine::Song, SongRelease>;

struct Parsed {
    SongPtr song;  // kept on failure too, to look at what was loaded
    bool ok = false;
    std::string error;  // the parser's reason when it failed
};

// Parses bytes into a zero-filled Song. The bytes must outlive the call only.
inline Parsed parseBytes(const std::vector<uint8_t>& bytes,
                         xm::engine::SampleLoadCallback callback = nullptr) {
    Parsed result;
    result.song.reset(static_cast<xm::engine::Song*>(std::calloc(1, sizeof(xm::engine::Song))));
    result.song->sampleLoadCallback = callback;
    result.song->tickHandler = xm::engine::songTick;
    char error[128] = "";
    result.ok = xm::engine::parseSong(result.song.get(), bytes.empty() ? nullptr : bytes.data(),
                                      int64_t(bytes.size()), error, sizeof error);
    result.error = error;
    return result;
}

}  // namespace xmb
