#include "tick_trace.h"

#include "player/channel.h"
#include "player/song_position.h"

namespace render {

void writeTraceHeader(std::FILE* file) {
    std::fputs("# frame order pattern row tick | per channel: note instrument volume pan period "
               "flags (T trigger, F frequency, V volume, P pan, R rewind); note and instrument "
               "0-based\n",
               file);
}

void writeTraceLine(std::FILE* file, const xm::Song* song, int32_t tick, uint64_t frame) {
    const int32_t pattern =
        song->order >= 0 && song->order < 256 ? song->orderTable[song->order] : -1;
    std::fprintf(file, "%llu %d %d %d %d |", static_cast<unsigned long long>(frame), song->order,
                 pattern, song->row, tick);
    const int32_t count = xm::channelsInPlay(song);
    for (int32_t i = 0; i < count; i++) {
        const xm::Channel& c = xm::channels[i];
        const uint8_t f = c.updateFlags;
        std::fprintf(file, " %d %d %d %d %d %c%c%c%c%c", c.note, c.instrument, c.volume, c.pan,
                     c.period, f & xm::TRIGGER ? 'T' : '-', f & xm::FREQUENCY ? 'F' : '-',
                     f & xm::VOLUME ? 'V' : '-', f & xm::PAN ? 'P' : '-',
                     f & xm::REWIND ? 'R' : '-');
        if (i + 1 < count) std::fputs(" ;", file);
    }
    std::fputc('\n', file);
}

}  // namespace render
