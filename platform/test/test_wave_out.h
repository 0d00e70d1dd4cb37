// Test backend of the wave-out device: nothing plays by itself; the test moves
// the play position and gets the bytes the device "played" on the way, and can
// make any device call fail.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/wave_out.h"

namespace platform {

struct TestWaveOutFaults {
    bool open;
    bool prepare;
    bool write;
    bool position;
    bool unprepare;  // the device keeps the buffer
};

// Faults hold until changed; resetTestWaveOut clears them.
void setTestWaveOutFaults(const TestWaveOutFaults& faults);
// The rate defaultWaveOutRate reports (0: it does not say).
void setTestWaveOutRate(uint32_t rate);
// The rate of the last device opened.
uint32_t testWaveOutOpenedRate();
// Back to the start state: closed, position 0, nothing captured, no faults.
void resetTestWaveOut();

bool testWaveOutOpen();
bool testWaveOutPlaying();  // written and not reset since
bool testWaveOutPaused();   // held by pauseWaveOut
uint32_t testWaveOutPosition();
// The buffer record last written to the device (all zero before any write).
WaveBuffer testWaveOutBuffer();

// The device goes away (unplugged): its position queries fail and nothing
// plays on it; the next device opened works again.
void loseTestWaveOut();

// Plays bytes on from the current position, wrapping at the end of the
// buffer, and appends them to the capture. False while not playing or paused.
bool advanceTestWaveOut(uint32_t bytes);
// Adds loops whole passes over the buffer to the byte count without playing
// anything: the buffer offset stays, the 32-bit count moves on (and may wrap).
void skipTestWaveOutLoops(uint32_t loops);
// Moves the reported count back without touching what plays, as a device
// whose position reading jitters.
void stepBackTestWaveOutCount(uint32_t bytes);
// Sets the reported count to any reading without touching what plays.
void setTestWaveOutCount(uint32_t bytes);
// Everything played since the write, in order.
std::vector<uint8_t> testWaveOutCapture();

// A call of openWaveOut, whether it opened or not, timed by the sleep of all
// threads (testSleptMs).
struct TestOpenAttempt {
    int64_t sleptMs;
    // Slept since the last position query whose answer differed from the one
    // before it: a count that moved, or the first failure.
    int64_t sinceNewAnswerMs;
};
std::vector<TestOpenAttempt> testOpenAttempts();  // since the reset
// Waits until there have been count calls of openWaveOut since the reset
// (false after timeoutMs without them).
bool waitForTestOpenAttempts(uint64_t count, int32_t timeoutMs);

// Position queries so far; waitForTestPositionQueries blocks until count more
// have been made (false after timeoutMs without them).
uint64_t testPositionQueries();
bool waitForTestPositionQueries(uint64_t count, int32_t timeoutMs);

}  // namespace platform
