#include "player/play/position.h"

#include <cstddef>

namespace xm::engine {

namespace {

// Stands in for rows that the pattern does not hold.
const PatternCell emptyRow[kChannelCount] = {};

bool holdsNoCell(const Pattern& pattern, int32_t channels) {
    // A pattern with no storage or no channels counts as holding nothing.
    if (pattern.cells == nullptr || channels <= 0) return true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(pattern.cells);
    // For example, 64 rows of 8 channels: 512 cells, scanned byte by byte for any nonzero byte.
    const size_t size = static_cast<size_t>(pattern.rowCount) * static_cast<size_t>(channels) * sizeof(PatternCell);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

}  // namespace

int32_t ordersInPlay(const Song* song) {
    if (song->songLength <= 0) return 0;
    return song->songLength < 256 ? song->songLength : 256;
}

const Pattern* patternAtOrder(const Song* song, int32_t order) {
    if (order < 0 || order >= 256 || song->patterns == nullptr) return nullptr;
    int32_t number = song->orderTable[order];
    // A number at or past numPatternsAllocated gives null instead of reading past the array.
    if (number >= song->numPatternsAllocated) return nullptr;
    return &song->patterns[number];
}

int32_t patternNumberAt(const Song* song, int32_t order) {
    return order >= 0 && order < 256 ? song->orderTable[order] : -1;
}

int32_t rowsAtOrder(const Song* song, int32_t order) {
    const Pattern* pattern = patternAtOrder(song, order);
    // A negative row count reads as 0 rows.
    return pattern == nullptr || pattern->rowCount < 0 ? 0 : pattern->rowCount;
}

bool holdsNoCellAt(const Song* song, int32_t order) {
    const Pattern* pattern = patternAtOrder(song, order);
    // A missing pattern or a negative row count gives false, not true.
    return pattern != nullptr && pattern->rowCount >= 0 && holdsNoCell(*pattern, song->numChannels);
}

const PatternCell* currentRowCells(const Player* player) {
    const Song* song = player->song;
    if (channelsInPlay(song) == 0) return nullptr;
    const Pattern* pattern = patternAtOrder(song, player->order);
    if (pattern == nullptr) return emptyRow;
    // Checked before the storage, so rows outside the pattern read as empty even when cells is
    // null.
    if (player->row < 0 || player->row >= pattern->rowCount) return emptyRow;
    if (pattern->cells == nullptr) return nullptr;
    // The stride is the stored channel count, also when more are stored than play.
    return pattern->cells + static_cast<size_t>(player->row) * static_cast<size_t>(song->numChannels);
}

ResolvedChannel resolveChannel(const Song* song, const Channel* channel) {
    if (song->instruments == nullptr || channel->instrument >= song->numInstruments) {
        return {&emptyInstrument, &emptySample};
    }
    const Instrument* instrument = &song->instruments[channel->instrument];
    // Notes past the 96 entries of noteSampleMap would index beyond it.
    if (channel->note >= 96) return {instrument, &emptySample};
    return {instrument, sampleAt(instrument, instrument->noteSampleMap[channel->note])};
}

}  // namespace xm::engine
