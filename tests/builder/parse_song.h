// Test helper: parses module bytes (or a named source) into a new Song through
// the real stream layer and parser; the Song is released with freeSong.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/test/test_resource.h"
#include "playback/resource_streams.h"
#include "player/module/load.h"
#include "player/module/parser.h"
#include "player/module/memory_file.h"
#include "player/module/song.h"
#include "player/module/stream.h"

namespace xmb {

struct SongRelease {
    void operator()(xm::Song* song) const { xm::freeSong(song); }
};
using SongPtr = std::unique_ptr<xm::Song, SongRelease>;

struct Parsed {
    SongPtr song;  // kept on failure too, to look at what was loaded
    bool ok = false;
};

// Opens `name` through the installed stream functions and runs parseSong.
inline Parsed parseNamed(const char* name, xm::SampleLoadCallback callback = nullptr) {
    Parsed result;
    result.song.reset(static_cast<xm::Song*>(std::calloc(1, sizeof(xm::Song))));
    result.song->sampleLoadCallback = callback;
    xm::SongStream* stream = xm::streamOpen(name);
    result.ok = stream && xm::parseSong(result.song.get(), stream);
    xm::streamClose(stream);
    return result;
}

// Parses bytes as the embedded module. The bytes must outlive the call only.
inline Parsed parseBytes(const std::vector<uint8_t>& bytes,
                         xm::SampleLoadCallback callback = nullptr) {
    xm::installResourceStreams();
    platform::setTestResource(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
    Parsed result = parseNamed("XMFILE", callback);
    platform::setTestResource(nullptr, 0);
    return result;
}

}  // namespace xmb
