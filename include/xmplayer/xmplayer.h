/* xmplayer: plays XM (FastTracker 2 Extended Module) songs.
 *
 * Two libraries. xmplayer-core loads modules and renders them into buffers
 * the caller hands in; it has no platform code and starts no thread.
 * xmplayer-playback adds playback of a player on the default audio device
 * (SDL2 on Linux, WinMM on Windows) from a mixer thread of its own.
 *
 * A module (xmplayer_module) is read-only once loaded: any number of players
 * on any threads may share it, and it must outlive them. A player
 * (xmplayer) holds everything that plays one song: use each from one thread
 * at a time; different players run on different threads at once.
 *
 * Sound is interleaved stereo, left sample first, at the player's rate: 16-bit
 * (clipped, rounded to nearest) or 32-bit float (the same mix before clipping,
 * 1.0 = full scale of the 16-bit output). The frames are the same whatever
 * chunks they are rendered in. At 44100 frames per second a player renders
 * exactly what the engine has always rendered. At another rate every length
 * in frames follows the same rules with that rate, each truncated: a tick
 * lasts (1000 / (bpm x 0.4f)) x rate x 0.001f frames, a gain ramp
 * rate x 128 / 44100 frames, a mixing block (rate x 20 / 1000 + 3) & ~3
 * frames; a voice steps frequency / rate frames per frame (32.32 fixed point),
 * so pitches stay the same in Hz.
 */
#ifndef XMPLAYER_XMPLAYER_H
#define XMPLAYER_XMPLAYER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(XMPLAYER_SHARED)
#ifdef XMPLAYER_BUILDING
#define XMPLAYER_API __declspec(dllexport)
#else
#define XMPLAYER_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define XMPLAYER_API __attribute__((visibility("default")))
#else
#define XMPLAYER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct xmplayer_module xmplayer_module;
typedef struct xmplayer xmplayer;

/* The library's version, "MAJOR.MINOR.PATCH". */
XMPLAYER_API const char* xmplayer_version(void);

/* --- Modules (xmplayer-core) ---------------------------------------------- */

/* Loads a module from size bytes at data, which are read during the call only.
 * Null when they are not a module the engine plays, with the reason (a few
 * words, "not an XM module") in error, cut to error_size; error may be null. */
XMPLAYER_API xmplayer_module* xmplayer_load(const void* data, size_t size, char* error, size_t error_size);

/* Loads a module file. Null when it cannot be read or is not a module. */
XMPLAYER_API xmplayer_module* xmplayer_load_file(const char* path, char* error, size_t error_size);

/* Releases a module; every player of it must have been freed (and stopped). */
XMPLAYER_API void xmplayer_module_free(xmplayer_module* module);

typedef struct xmplayer_info {
    char title[21];            /* the module's name: up to its first NUL, no trailing spaces */
    char tracker[21];          /* the program that wrote it, as the file says */
    int32_t channels;          /* 0..32 */
    int32_t orders;            /* order positions that play, 0..256 */
    int32_t restart_position;  /* where playback goes on after the last one */
    int32_t patterns;          /* patterns the order table names */
    int32_t instruments;
    int32_t samples;           /* in all instruments */
    int32_t speed, bpm;        /* at the start, as stored: ticks per row, beats per minute */
    bool linear_frequencies;   /* false: the Amiga frequency table */
    int32_t format_version;    /* the file's version word: 0x0104, or 0x0103 and 0x0102 for the
                                  older layouts; any other is read as 0x0104 */
    uint64_t missing_bytes;    /* bytes the file's headers announce beyond its end; they play as silence */
    bool missing_at_least;     /* a header lies beyond the end too: more may be missing */
    bool has_sample_data;      /* some sample holds a frame; without one nothing ever sounds */
} xmplayer_info;

/* What a module holds. False (info zeroed) for null. */
XMPLAYER_API bool xmplayer_module_info(const xmplayer_module* module, xmplayer_info* info);

/* Names, as the module stores them up to the first NUL without trailing spaces
 * (musicians write messages in them): instrument 0..instruments - 1, sample
 * 0..samples of that instrument - 1. "" when there is no such one. Valid as
 * long as the module. */
XMPLAYER_API const char* xmplayer_instrument_name(const xmplayer_module* module, int32_t instrument);
XMPLAYER_API int32_t xmplayer_instrument_samples(const xmplayer_module* module, int32_t instrument);
XMPLAYER_API const char* xmplayer_sample_name(const xmplayer_module* module, int32_t instrument, int32_t sample);

/* One cell of a pattern, as the module stores it. */
#define XMPLAYER_KEY_OFF 97
typedef struct xmplayer_cell {
    uint8_t note;        /* 0 none, 1..96 a note (1 = C-0), XMPLAYER_KEY_OFF; above: plays no note */
    uint8_t instrument;  /* 0 none, 1..128 */
    uint8_t volume;      /* the volume column: 0 none, 0x10..0x50 volume 0..64, 0x60.. its effects */
    uint8_t effect;      /* 0..35: 0..9, then A..Z; effect and parameter both 0: none */
    uint8_t parameter;
} xmplayer_cell;

/* Rows of pattern 0..255 (a number the order table names, as
 * xmplayer_song_position.pattern); 0 for a pattern the module does not have. */
XMPLAYER_API int32_t xmplayer_pattern_rows(const xmplayer_module* module, int32_t pattern);
/* The cell at a row (0..rows - 1) and channel (0..channels - 1) of a pattern.
 * False (cell zeroed) out of range. */
XMPLAYER_API bool xmplayer_pattern_cell(const xmplayer_module* module, int32_t pattern, int32_t row,
                                        int32_t channel, xmplayer_cell* cell);
/* The pattern at order position 0..orders - 1; -1 out of range. */
XMPLAYER_API int32_t xmplayer_order_pattern(const xmplayer_module* module, int32_t order);

/* --- Players (xmplayer-core) ---------------------------------------------- */

#define XMPLAYER_FT2 1u  /* play as FastTracker 2 does where its rules differ (FT2, MilkyTracker songs) */
#define XMPLAYER_MIN_RATE 8000
#define XMPLAYER_MAX_RATE 384000

/* A player of the module at rate frames per second (XMPLAYER_MIN_RATE ..
 * XMPLAYER_MAX_RATE), from its first order position, for one pass. Null for
 * a null module, a rate out of range, flags other than XMPLAYER_FT2, or no
 * memory. */
XMPLAYER_API xmplayer* xmplayer_create(const xmplayer_module* module, int32_t rate, uint32_t flags);
XMPLAYER_API void xmplayer_free(xmplayer* player);

/* The next frames into out (2 x frames values). Returns the frames written:
 * all of them, fewer only where the song ends under the loop count (0 after
 * that), and 0 for a null player or buffer. */
XMPLAYER_API int32_t xmplayer_render_s16(xmplayer* player, int16_t* out, int32_t frames);
XMPLAYER_API int32_t xmplayer_render_f32(xmplayer* player, float* out, int32_t frames);

/* How often the song plays: count passes after the first, 0 for one pass (the
 * default), -1 for ever. A pass ends where playback would repeat itself (the
 * restart after the last order position, or a jump or break to a row already
 * played; pattern loops do not count), after 30 minutes at most. False for a
 * null player or a count below -1. */
XMPLAYER_API bool xmplayer_set_loops(xmplayer* player, int32_t count);

/* Ends the render after `frames` frames from the start, or where the loop
 * count ends it if that comes first; 0 (the default) sets no such limit. */
XMPLAYER_API bool xmplayer_set_length(xmplayer* player, uint64_t frames);

/* Exact seeks: afterwards the player renders the frames it would render after
 * that point when played from its start, voices, envelopes and effect
 * memories and all. The sequencer runs to there without mixing: a few
 * milliseconds per minute of song. False, at the end, when the song ends first. */
XMPLAYER_API bool xmplayer_seek_frame(xmplayer* player, uint64_t frame);
XMPLAYER_API bool xmplayer_seek_seconds(xmplayer* player, double seconds);
/* To the first time the song reaches the row of the order position. Where it
 * never does (a song within the song, reached by no jump), the player starts
 * at that order position instead, as a new start. False for an order
 * position or row the song does not have. */
XMPLAYER_API bool xmplayer_seek_order(xmplayer* player, int32_t order, int32_t row);

/* Frames of one pass of the module at the rate and flags, found by running the
 * sequencer without mixing; 0 for a null module or a bad rate or flags. */
XMPLAYER_API uint64_t xmplayer_pass_frames(const xmplayer_module* module, int32_t rate, uint32_t flags);

/* Mutes (or unmutes) channel 0..channels - 1: it is not heard and plays on
 * silently. Solo: every other channel muted, this one not; -1 unmutes all.
 * False for a null player or a channel out of range. */
XMPLAYER_API bool xmplayer_mute_channel(xmplayer* player, int32_t channel, bool mute);
XMPLAYER_API bool xmplayer_solo_channel(xmplayer* player, int32_t channel);
XMPLAYER_API bool xmplayer_channel_muted(const xmplayer* player, int32_t channel);

/* The mix times gain (0..16; 1 as mixed). False for a null player or a gain
 * out of range. */
XMPLAYER_API bool xmplayer_set_gain(xmplayer* player, float gain);
/* Stereo separation in percent, 0 (mono) .. 200; 100 is the mix as it is. */
XMPLAYER_API bool xmplayer_set_separation(xmplayer* player, int32_t percent);

typedef struct xmplayer_song_position {
    int32_t order;    /* order position of the row last started */
    int32_t pattern;  /* the pattern there, -1 outside the order table */
    int32_t row;
    int32_t speed;    /* ticks per row */
    int32_t bpm;
    uint64_t frame;   /* frames rendered since the start */
    int32_t pass;     /* passes ended before this one */
    bool ended;       /* the render has ended */
} xmplayer_song_position;

/* Where the player stands. False (zeroed) for null. */
XMPLAYER_API bool xmplayer_position(const xmplayer* player, xmplayer_song_position* position);

/* What changed on a channel in the last tick (xmplayer_channel_info.flags). */
#define XMPLAYER_FREQUENCY 1u
#define XMPLAYER_VOLUME 2u
#define XMPLAYER_PAN 4u
#define XMPLAYER_TRIGGER 8u
#define XMPLAYER_REWIND 32u

typedef struct xmplayer_channel_info {
    bool active;        /* a sample sounds on the channel */
    int32_t note;       /* 0-based (C-0 = 0); -1 none in FT2 mode (the default mode reads 0
                           until a note plays: see active) */
    int32_t instrument; /* 0-based; -1 none in FT2 mode (0 in the default mode, as note) */
    int32_t volume;     /* 0..64, the channel's volume as the pattern set it */
    float level;        /* 0..1, the volume as heard: after envelope, fadeout and global volume */
    int32_t pan;        /* 0..255, 128 centre */
    int32_t period;     /* the period, in the module's frequency table */
    double frequency;   /* Hz the sample plays at */
    float peak;         /* 0..1, the channel's peak in the last block: measured with channel audio on, else its gain times its sample's peak */
    uint32_t flags;     /* XMPLAYER_TRIGGER | XMPLAYER_FREQUENCY | ... of the last tick */
} xmplayer_channel_info;

/* A channel's state after the last tick. False (zeroed) for a null player or
 * a channel out of range. */
XMPLAYER_API bool xmplayer_channel_state(const xmplayer* player, int32_t channel, xmplayer_channel_info* state);

/* Keeps each channel's own audio of the last block rendered (for
 * oscilloscopes), from the next block on; off by default, and costing
 * nothing while off. */
XMPLAYER_API bool xmplayer_enable_channel_audio(xmplayer* player, bool on);
/* The channel's float stereo frames of the last block (before gain and
 * separation, on the 16-bit scale: 32768 is full scale), frames in *frames;
 * null when off or out of range. */
XMPLAYER_API const float* xmplayer_channel_audio(const xmplayer* player, int32_t channel, int32_t* frames);

typedef struct xmplayer_tick {
    uint64_t frame;     /* the tick's first frame since the start */
    int32_t order, pattern, row;
    int32_t tick;       /* 0 on the first tick of a row */
    int32_t channels;   /* channels in play */
    bool ended;         /* the tick lies at or beyond the end of the render */
} xmplayer_tick;

/* Calls callback after every tick the player runs while rendering, on the
 * rendering thread; null removes it. The ticks a seek skips are not reported;
 * those of the block a seek lands in are. The callback may read
 * the player (channel states) but not render, seek or free it. */
typedef void (*xmplayer_tick_callback)(const xmplayer* player, const xmplayer_tick* tick, void* context);
XMPLAYER_API bool xmplayer_set_tick_callback(xmplayer* player, xmplayer_tick_callback callback, void* context);

/* --- Playback (xmplayer-playback) ----------------------------------------- */

/* The default output device's own rate (frames per second), or 44100 when it
 * does not say; a player made at it plays without resampling. */
XMPLAYER_API int32_t xmplayer_device_rate(void);

/* Plays the player on the default audio device at the player's rate, from
 * where it stands, ending whatever played before. The device plays two
 * seconds behind the mixing; where the render ends, the device plays
 * silence. From here until xmplayer_stop the player belongs to the mixer
 * thread: leave it alone. False, with the reason in error, when the device or
 * the thread cannot start. */
XMPLAYER_API bool xmplayer_play(xmplayer* player, char* error, size_t error_size);

/* Ends playback and closes the device; the player is the caller's again,
 * about two seconds past what was heard. */
XMPLAYER_API void xmplayer_stop(void);

/* Holds playback where it is (true) or plays on (false); nothing is skipped.
 * False when nothing plays. */
XMPLAYER_API bool xmplayer_pause(bool pause);

/* Where the sound the device plays now stands (not the mixing two seconds
 * ahead of it), and its peak levels (0..1, left and right); callable from any
 * thread. False (zeroed) when nothing plays. */
XMPLAYER_API bool xmplayer_playing_position(xmplayer_song_position* position);
XMPLAYER_API bool xmplayer_playing_levels(float* left, float* right);

/* A channel (0..channels - 1) as the device plays it now: what
 * xmplayer_channel_state said after the last tick of the 20 ms the device
 * plays (the frequency to float precision). Any thread. False (zeroed) when
 * nothing plays or out of range. The position above carries speed, bpm and
 * pass the same way. */
XMPLAYER_API bool xmplayer_playing_channel(int32_t channel, xmplayer_channel_info* state);

/* Changes the player that plays, heard within about a tenth of a second
 * although the device plays two seconds behind the mixing. On the mixer
 * thread the player is seeked (exactly) to the frame the device will play a
 * little over 0.1 s from now, change(player, context) is called there, and
 * the sound from that frame on is rendered again from the player as change
 * left it; the sound before plays as it was. change may mute, seek, set gain,
 * separation, loops or length and read the player; it must not render, free
 * or play. A long seek delays the change by its own time. Returns once change
 * has run; false (change not called) when nothing plays. One call at a time,
 * from the thread that plays and stops. */
typedef void (*xmplayer_change)(xmplayer* player, void* context);
XMPLAYER_API bool xmplayer_playing_change(xmplayer_change change, void* context);

#ifdef __cplusplus
}
#endif

#endif
