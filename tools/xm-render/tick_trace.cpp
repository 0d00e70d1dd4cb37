/*
 * Writes the per-tick text trace: a two-line header naming the mode and the columns, then one line
 * per tick with the position and, for each channel, values read back from the player.
 */
#include "tick_trace.h"

namespace render {

void writeTraceHeader(std::FILE* file, bool ft2) {
    std::fputs(ft2 ? "# playback mode: FastTracker 2 (volume and period as heard: after tremolo, "
                     "tremor, vibrato, arpeggio, auto-vibrato)\n"
                   : "# playback mode: default\n",
               file);
    std::fputs("# frame order pattern row tick | per channel: note instrument volume pan period "
               "flags (T trigger, F frequency, V volume, P pan, R rewind); note and instrument "
               "0-based\n",
               file);
}

void writeTraceLine(std::FILE* file, const xmplayer* player, const xmplayer_tick& tick) {
    // The frame is cast to unsigned long long so that %llu matches on every host.
    std::fprintf(file, "%llu %d %d %d %d |", static_cast<unsigned long long>(tick.frame),
                 int(tick.order), int(tick.pattern), int(tick.row), int(tick.tick));
    for (int32_t i = 0; i < tick.channels; i++) {
        xmplayer_channel_info c;
        xmplayer_channel_state(player, i, &c);
        const uint32_t f = c.flags;
        // Each flag prints its letter when set or '-' when clear, so a channel with only a trigger
        // and a new volume shows T-V--.
        std::fprintf(file, " %d %d %d %d %d %c%c%c%c%c", int(c.note), int(c.instrument), int(c.volume),
                     int(c.pan), int(c.period), f & XMPLAYER_TRIGGER ? 'T' : '-',
                     f & XMPLAYER_FREQUENCY ? 'F' : '-', f & XMPLAYER_VOLUME ? 'V' : '-',
                     f & XMPLAYER_PAN ? 'P' : '-', f & XMPLAYER_REWIND ? 'R' : '-');
        // The separator goes only between channels, never after the last.
        if (i + 1 < tick.channels) std::fputs(" ;", file);
    }
    std::fputc('\n', file);
}

}  // namespace render
