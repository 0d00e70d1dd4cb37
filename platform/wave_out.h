// The wave-out device: one prepared buffer of 16-bit stereo PCM that the device
// plays in an endless loop from its start. Each call maps onto one WinMM call
// (waveOutOpen, waveOutPrepareHeader, waveOutWrite, waveOutGetPosition,
// waveOutPause, waveOutRestart, waveOutReset, waveOutUnprepareHeader,
// waveOutClose); the SDL and test backends behave the same way.
#pragma once
#include <cstdint>

namespace platform {

struct WaveOutDevice;  // backend state; null = no device

struct WaveFormat {
    uint16_t channels;          // 2
    uint32_t samplesPerSecond;  // 44100
    uint16_t bitsPerSample;     // 16; a frame is channels * bits / 8 bytes
};

enum : uint32_t { WAVE_BEGIN_LOOP = 4, WAVE_END_LOOP = 8 };  // as WHDR_BEGINLOOP, WHDR_ENDLOOP

// The one buffer the device plays; the caller owns data and keeps it alive
// until unprepareWaveBuffer.
struct WaveBuffer {
    void* data;
    uint32_t byteLength;  // a whole number of frames
    uint32_t flags;       // WAVE_BEGIN_LOOP | WAVE_END_LOOP
    uint32_t loops;       // 0xFFFFFFFF: for ever
    void* backend;        // set by prepareWaveBuffer, cleared by unprepareWaveBuffer
};

// The default output device, stopped; null when there is none or it refuses the format.
WaveOutDevice* openWaveOut(const WaveFormat& format);
bool prepareWaveBuffer(WaveOutDevice* device, WaveBuffer* buffer);
// Starts playing the prepared buffer from its first byte, looping.
bool writeWaveBuffer(WaveOutDevice* device, WaveBuffer* buffer);
// Bytes played since the write: grows across the loops of the buffer and
// wraps at 2^32. False when the device cannot tell. The query is also where
// the caller and the device meet: what the caller wrote into the buffer
// before it is visible to the device when it plays there, and the device has
// finished reading every byte below the count it returns.
bool getWavePosition(WaveOutDevice* device, uint32_t* bytes);
// Holds playback where it is: the device takes no more of the buffer and the
// position stands still until restartWaveOut. False when nothing plays.
bool pauseWaveOut(WaveOutDevice* device);
// Plays on from where pauseWaveOut held it; nothing is skipped.
bool restartWaveOut(WaveOutDevice* device);
// Stops at once, gives the buffer back and sets the position to 0.
void resetWaveOut(WaveOutDevice* device);
// False when the device keeps the buffer: its data must then stay allocated.
bool unprepareWaveBuffer(WaveOutDevice* device, WaveBuffer* buffer);
void closeWaveOut(WaveOutDevice* device);

// The default output device's own rate in frames per second, 0 when it does
// not say.
uint32_t defaultWaveOutRate();

// What the system said when the last openWaveOut, prepareWaveBuffer or
// writeWaveBuffer failed, as one line of its own words; empty when it said
// nothing. Valid until the next of these calls.
const char* waveOutErrorText();

}  // namespace platform
