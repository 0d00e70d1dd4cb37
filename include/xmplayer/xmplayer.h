// xmplayer: plays XM (FastTracker 2 Extended Module) songs.
//
// Two static libraries. xmplayer-core loads songs and renders their sound into
// buffers the caller hands in; it has no platform code and starts no thread.
// xmplayer-playback adds playSong / stopSong: the song plays on the default
// audio device (SDL2 on Linux, WinMM on Windows) from a mixer thread of its own.
//
// One song per process: the engine keeps a single set of channels, voices and
// output buffers, so one song renders or plays at a time, and starting a render
// or playback ends the one before. Call the engine from one thread; the mixer
// thread that playSong starts is the engine's own.
//
// Sound is interleaved stereo, left sample first, signed 16-bit at mixRate
// frames per second. The frames of a song are the same whatever chunks they are
// rendered in, and the same as playback sends to the device.
#pragma once
#include <cstddef>
#include <cstdint>

namespace xm {

struct Song;  // a loaded module

constexpr int32_t mixRate = 44100;  // output frames per second

// A pass of a song ends where playback would repeat itself: a restart after
// the last order position, or a jump or break to a row already played (the
// repeats of a pattern loop do not count); and after maxPassFrames at the
// latest, for songs that never repeat.
constexpr uint64_t maxPassFrames = 30ull * 60 * mixRate;

// --- Loading (xmplayer-core) --------------------------------------------------

// Loads a module from size bytes at data, which are read during the call only.
// Null when they are not a module the engine plays; lastParseError() says why.
Song* loadSongFromMemory(const void* data, size_t size);

// Loads a module file. Null when it cannot be read or is not a module.
Song* loadSongFromFile(const char* path);

// Why the last load on this thread failed, in a few words ("not an XM module",
// "too many samples in instrument 3"); empty after a load that succeeded.
const char* lastParseError();

// What the last load on this thread found out about the file itself, for a
// tool to report; all zero after a load that failed. The engine plays what is
// there: a file cut short loads with its missing bytes as silence.
struct LoadReport {
    int32_t formatVersion;  // the XM version word: 0x0104, or 0x0103 and 0x0102 for the
                            // older layouts; any other is read as 0x0104
    uint64_t missingBytes;  // bytes the file's headers announce beyond its end
    bool missingAtLeast;    // a header lies beyond the end too: more may be missing
    bool hasSampleData;     // some sample holds a frame; without one nothing ever sounds
};
LoadReport lastLoadReport();

// Ends the song's render or playback if it has one, then releases the song and
// everything it owns. False, doing nothing, for null.
bool freeSong(Song* song);

struct SongInfo {
    char title[21];           // the module's name up to its first NUL, without trailing spaces
    int32_t length;           // order positions that play, 0..256
    int32_t restartPosition;  // order position playback goes on at after the last one
    int32_t channels;         // 0..32
    int32_t patterns;         // patterns the order table names
    int32_t instruments;
};

// What a loaded song holds; all zero for null.
SongInfo songInfo(const Song* song);

// --- Playback mode (xmplayer-core) --------------------------------------------

// How a song reads its patterns. PLAYBACK_DEFAULT follows the engine's own
// rules; PLAYBACK_FT2 plays as FastTracker 2 does where the two differ (note
// delay, arpeggio, envelopes, key-off, 9xx, pattern loop, pan law, ...): use it
// for modules written in FastTracker 2 or MilkyTracker. The tick length, the
// mixer's interpolation, volume ramps and rate are the same in both.
enum PlaybackMode : uint8_t { PLAYBACK_DEFAULT = 0, PLAYBACK_FT2 = 1 };

// Chooses the song's mode; it takes effect at the next startRendering,
// passFrames or playSong (a song that renders or plays goes on as it began).
// A loaded song starts in PLAYBACK_DEFAULT. False, doing nothing, for null or a
// value that is not a mode.
bool setPlaybackMode(Song* song, PlaybackMode mode);

// The mode setPlaybackMode chose for the song; PLAYBACK_DEFAULT for null.
PlaybackMode playbackMode(const Song* song);

// --- Rendering (xmplayer-core) ------------------------------------------------

struct RenderOptions {
    int32_t startOrder = 0;  // order position to start at (its first row)
    bool onePass = false;    // end after one pass instead of playing on for ever
};

// Starts rendering the song as playSong would play it, ending any render or
// playback before. False for null, for a start order the song does not have
// (0 always exists) and when out of memory.
bool startRendering(Song* song, const RenderOptions& options = {});

// Writes the next frames of the song to out, which holds 2 x frames samples.
// Returns the frames written: all of them, fewer only where a one-pass render
// ends (0 after that), and 0 when nothing renders.
int32_t renderFrames(int16_t* out, int32_t frames);

// Ends the render and releases its buffers; the song stays loaded.
void stopRendering();

// The frames of one pass from startOrder, found by running the sequencer
// without mixing (a few milliseconds for a song of minutes). Ends any render or
// playback first. 0 for null or a start order the song does not have.
uint64_t passFrames(Song* song, int32_t startOrder = 0);

struct Position {
    int32_t order;    // order position
    int32_t pattern;  // the pattern at that order position
    int32_t row;
    uint64_t frame;   // frames since the start
    bool passEnded;   // frame lies at or beyond the end of the first pass
};

// Where the render stands: the frames renderFrames has handed out, and the row
// of the last tick the sequencer has run (at most 20 ms ahead of those frames).
// All zero when nothing renders.
Position renderPosition();

// --- Looking at every tick (xmplayer-core) ------------------------------------

struct TickInfo {
    uint64_t frame;    // the tick's first frame, counted from the start
    int32_t order;
    int32_t pattern;
    int32_t row;
    int32_t tick;      // 0 on the first tick of a row
    int32_t channels;  // channelInfo(0) .. channelInfo(channels - 1) are in play
    bool passEnded;    // the tick starts at or beyond the end of the first pass
};

// What a tick changes for a channel's voice (ChannelInfo::updateFlags).
enum : uint8_t { FREQUENCY = 1, VOLUME = 2, PAN = 4, TRIGGER = 8, REWIND = 32 };

struct ChannelInfo {
    int32_t note;         // 0-based, 0..95
    int32_t instrument;   // 0-based
    int32_t volume;       // 0..64; up to 255 from a sample whose header says so
    int32_t pan;          // nominally 0..255, 128 centre
    int32_t period;       // 64 per semitone with linear frequencies, else Amiga period units
    uint8_t updateFlags;  // FREQUENCY | VOLUME | PAN | TRIGGER | REWIND
};
// In PLAYBACK_FT2 the volume and period are those the voice plays (after
// tremolo, tremor, vibrato, arpeggio and auto-vibrato), and note and instrument
// are -1 until the channel has played one.

using TickObserver = void (*)(const TickInfo& tick, void* context);

// Calls observer after the sequencer has run each tick, on the thread that
// mixes (the caller of renderFrames, or playback's mixer thread); null removes
// it. Set it while nothing plays. The observer must not call into the engine
// except channelInfo.
void setTickObserver(TickObserver observer, void* context);

// A channel's state after the tick just run; all zero beyond the channels in play.
ChannelInfo channelInfo(int32_t channel);

// --- Playback (xmplayer-playback) ---------------------------------------------

// Plays the song on the default audio device from startOrder, for ever: after
// the last order position it goes on at the restart position. Ends any render
// or playback before. True once the device plays and the mixer thread runs;
// false for null, a start order the song does not have, no device or no thread.
bool playSong(Song* song, int32_t startOrder = 0);

struct PlayOptions {
    int32_t startOrder = 0;  // order position to start at (its first row)
    bool onePass = false;    // silence after one pass instead of playing on for ever
    uint64_t maxFrames = 0;  // silence after this many frames; 0: no limit
};

// playSong with options. Where the sound ends (onePass, maxFrames) the device
// plays silence until stopSong: the frames before it are those renderFrames
// gives with the same start order and end. The device has played them all when
// playPosition() says passEnded (onePass) or its frame reaches maxFrames.
bool playSong(Song* song, const PlayOptions& options);

// Why the last playSong returned false, as one line naming the step that
// failed and what the system said ("the audio device cannot be opened: ...");
// empty after a success.
const char* lastPlaybackError();

// Holds playback where it is (true) or plays on from there (false): the device
// takes no more sound and the position stands still; nothing is skipped. Takes
// effect within a few tens of milliseconds. False when nothing plays.
bool pausePlayback(bool pause);

// Ends whatever plays and closes the device. False only for null (song need
// not be the one that plays).
bool stopSong(Song* song);

// The position of the sound the device plays now (not of the two seconds mixed
// ahead of it, as renderPosition would give); callable from any thread. All
// zero when nothing plays.
Position playPosition();

struct Levels {
    int32_t left, right;  // peak magnitude of a block of sound, 0..32768
};

// The peak levels of the sound the device plays now (a block of 20 ms); all
// zero when nothing plays. Callable from any thread.
Levels playLevels();

}  // namespace xm
