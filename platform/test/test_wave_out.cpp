/*
 * Simulates the wave-out device in memory: one static device stands behind every handle, and
 * nothing plays until the test calls advanceTestWaveOut, which copies bytes from the written
 * buffer into a capture and moves the 32-bit count. Every platform call and test hook takes the
 * device mutex. Position queries and open attempts notify the condition variable, so a test can
 * wait until the mixer thread reaches them. Faults set by the test make single calls fail, and
 * each openWaveOut call is logged with the sleep total from the thread backend.
 */
#include "platform/test/test_wave_out.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <atomic>
#include <mutex>

#include "platform/test/test_thread.h"
#include "platform/wave_out.h"

namespace platform {

// One device at a time, as the engine uses it. The mutex orders the test's
// moves of the position against the mixer thread's queries, which also makes
// every refill before a query visible to the test that waited for that query.
struct WaveOutDevice {
    std::mutex lock;
    std::condition_variable called;  // at every position query and open attempt
    bool open = false;
    bool playing = false;
    // Set by loseTestWaveOut and cleared only by the next successful open or by resetTestWaveOut,
    // so position queries fail until then.
    bool lost = false;
    bool paused = false;
    TestWaveOutFaults faults{};
    WaveBuffer* buffer = nullptr;
    uint32_t offset = 0;    // bytes into the buffer
    uint32_t position = 0;  // bytes played, wraps at 2^32
    uint64_t queries = 0;
    bool answered = false;             // the last query's answer: success
    uint32_t answer = 0;               // and count
    // The testSleptMs reading at the last query whose answer changed; each open attempt measures
    // its delay from it.
    int64_t sleptAtNewAnswer = 0;
    std::vector<TestOpenAttempt> openAttempts;
    const char* lastError = "";  // of the last open, prepare or write
    uint32_t openedRate = 0;     // frames per second of the last open
    // A copy of the buffer record taken at the write, so the test can still inspect it after the
    // caller unprepares or changes its own.
    WaveBuffer written{};
    std::vector<uint8_t> capture;
};

namespace {
// openWaveOut hands out this object's address and refuses while it is open, so at most one device
// is open at a time.
WaveOutDevice device;
}

void setTestWaveOutFaults(const TestWaveOutFaults& faults) {
    std::lock_guard<std::mutex> guard(device.lock);
    device.faults = faults;
}

// Leaves openedRate and the rate from setTestWaveOutRate untouched, so both survive a reset.
void resetTestWaveOut() {
    std::lock_guard<std::mutex> guard(device.lock);
    device.open = false;
    device.playing = false;
    device.lost = false;
    device.paused = false;
    device.faults = {};
    device.buffer = nullptr;
    device.offset = 0;
    device.position = 0;
    device.queries = 0;
    device.answered = false;
    device.answer = 0;
    device.sleptAtNewAnswer = 0;
    device.openAttempts.clear();
    device.lastError = "";
    device.written = {};
    device.capture.clear();
}

bool testWaveOutOpen() {
    std::lock_guard<std::mutex> guard(device.lock);
    return device.open;
}

bool testWaveOutPlaying() {
    std::lock_guard<std::mutex> guard(device.lock);
    return device.playing;
}

bool testWaveOutPaused() {
    std::lock_guard<std::mutex> guard(device.lock);
    return device.paused;
}

uint32_t testWaveOutPosition() {
    std::lock_guard<std::mutex> guard(device.lock);
    return device.position;
}

void loseTestWaveOut() {
    std::lock_guard<std::mutex> guard(device.lock);
    device.lost = true;
}

bool advanceTestWaveOut(uint32_t bytes) {
    std::lock_guard<std::mutex> guard(device.lock);
    if (!device.playing || device.lost || device.paused) return false;
    // playing is set only by writeWaveBuffer, which also sets buffer, and every path that clears
    // playing clears buffer too, so the pointer is not null here.
    const auto* data = static_cast<const uint8_t*>(device.buffer->data);
    const uint32_t length = device.buffer->byteLength;
    while (bytes > 0) {
        // Example: a 16-byte buffer at offset 12, asked for 10 bytes, copies 4 bytes, wraps the
        // offset to 0, then copies 6; the position grows by 10.
        const uint32_t n = std::min(bytes, length - device.offset);
        device.capture.insert(device.capture.end(), data + device.offset,
                              data + device.offset + n);
        device.offset = (device.offset + n) % length;
        device.position += n;
        bytes -= n;
    }
    return true;
}

void skipTestWaveOutLoops(uint32_t loops) {
    std::lock_guard<std::mutex> guard(device.lock);
    // The product is 32-bit unsigned, so it wraps just as the device count does.
    if (device.buffer) device.position += loops * device.buffer->byteLength;
}

void stepBackTestWaveOutCount(uint32_t bytes) {
    std::lock_guard<std::mutex> guard(device.lock);
    // Unsigned subtraction: stepping back 4 from 0 gives 4294967292.
    device.position -= bytes;
}

void setTestWaveOutCount(uint32_t bytes) {
    std::lock_guard<std::mutex> guard(device.lock);
    device.position = bytes;
}

WaveBuffer testWaveOutBuffer() {
    std::lock_guard<std::mutex> guard(device.lock);
    return device.written;
}

std::vector<uint8_t> testWaveOutCapture() {
    std::lock_guard<std::mutex> guard(device.lock);
    return device.capture;
}

uint64_t testPositionQueries() {
    std::lock_guard<std::mutex> guard(device.lock);
    return device.queries;
}

bool waitForTestPositionQueries(uint64_t count, int32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(device.lock);
    // The target counts from the queries already made, so only later calls satisfy the wait;
    // wait_for releases the mutex meanwhile so that those calls can take it.
    const uint64_t target = device.queries + count;
    return device.called.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                   [target] { return device.queries >= target; });
}

std::vector<TestOpenAttempt> testOpenAttempts() {
    std::lock_guard<std::mutex> guard(device.lock);
    return device.openAttempts;
}

bool waitForTestOpenAttempts(uint64_t count, int32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(device.lock);
    // Counts from the reset, unlike the query wait, because only resetTestWaveOut clears the
    // attempt list.
    return device.called.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                   [count] { return device.openAttempts.size() >= count; });
}

WaveOutDevice* openWaveOut(const WaveFormat& format) {
    std::lock_guard<std::mutex> guard(device.lock);
    // Logged and announced before any fault or state check, so refused and duplicate opens count
    // too.
    const int64_t now = testSleptMs();
    device.openAttempts.push_back({now, now - device.sleptAtNewAnswer});
    device.called.notify_all();
    device.lastError = device.faults.open ? "test device open refused" : "";
    if (device.open || device.faults.open) return nullptr;
    // Bounds are inclusive: 8000 Hz and 384000 Hz are both accepted.
    if (format.channels != 2 || format.bitsPerSample != 16 || format.samplesPerSecond < 8000 ||
        format.samplesPerSecond > 384000) {
        device.lastError = "test device takes 16-bit stereo at 8000 to 384000 Hz only";
        return nullptr;
    }
    device.openedRate = format.samplesPerSecond;
    device.open = true;
    // A fresh open clears the loss, the count and the capture, but keeps the faults and the
    // attempt log.
    device.playing = false;
    device.lost = false;
    device.offset = 0;
    device.position = 0;
    device.capture.clear();
    return &device;
}

bool prepareWaveBuffer(WaveOutDevice* dev, WaveBuffer* buffer) {
    std::lock_guard<std::mutex> guard(dev->lock);
    dev->lastError = dev->faults.prepare ? "test device prepare refused" : "";
    // Any nonzero length is taken, but the device must be open.
    if (!dev->open || dev->faults.prepare || !buffer || !buffer->data || buffer->byteLength == 0)
        return false;
    buffer->backend = dev;
    return true;
}

bool writeWaveBuffer(WaveOutDevice* dev, WaveBuffer* buffer) {
    std::lock_guard<std::mutex> guard(dev->lock);
    dev->lastError = dev->faults.write ? "test device write refused" : "";
    if (!dev->open || dev->faults.write || !buffer || buffer->backend != dev) return false;
    dev->buffer = buffer;
    dev->written = *buffer;
    // Writing restarts from byte 0 and clears a pause, even while a buffer is already playing.
    dev->playing = true;
    dev->paused = false;
    dev->offset = 0;
    dev->position = 0;
    return true;
}

bool getWavePosition(WaveOutDevice* dev, uint32_t* bytes) {
    std::lock_guard<std::mutex> guard(dev->lock);
    dev->queries++;
    dev->called.notify_all();
    // Answering depends only on open, loss and fault, not on playing, so a device that is open but
    // not yet written answers 0.
    const bool answered = dev->open && !dev->faults.position && !dev->lost;
    // Example: answers of 100, 100 and 200 move sleptAtNewAnswer at the first query, since success
    // flipped from the initial false, and at the third, not at the second.
    if (answered != dev->answered || (answered && dev->position != dev->answer))
        dev->sleptAtNewAnswer = testSleptMs();
    dev->answered = answered;
    dev->answer = dev->position;
    if (answered) *bytes = dev->position;
    return answered;
}

bool pauseWaveOut(WaveOutDevice* dev) {
    std::lock_guard<std::mutex> guard(dev->lock);
    // Needs only playing, not open; while paused, advanceTestWaveOut refuses to move.
    if (!dev->playing) return false;
    dev->paused = true;
    return true;
}

bool restartWaveOut(WaveOutDevice* dev) {
    std::lock_guard<std::mutex> guard(dev->lock);
    if (!dev->playing) return false;
    dev->paused = false;
    return true;
}

void resetWaveOut(WaveOutDevice* dev) {
    std::lock_guard<std::mutex> guard(dev->lock);
    // Keeps the device open and the capture intact, so the test can still read what played before
    // the reset.
    dev->playing = false;
    dev->paused = false;
    dev->buffer = nullptr;
    dev->offset = 0;
    dev->position = 0;
}

bool unprepareWaveBuffer(WaveOutDevice* dev, WaveBuffer* buffer) {
    std::lock_guard<std::mutex> guard(dev->lock);
    // A buffer still playing is kept, as is any buffer while the unprepare fault is set.
    if (!buffer || buffer->backend != dev || dev->playing || dev->faults.unprepare) return false;
    buffer->backend = nullptr;
    return true;
}

void closeWaveOut(WaveOutDevice* dev) {
    std::lock_guard<std::mutex> guard(dev->lock);
    // Keeps lost, the count and the capture; the next successful open clears them.
    dev->open = false;
    dev->playing = false;
    dev->paused = false;
    dev->buffer = nullptr;
}

namespace {
// An atomic outside the device mutex; resetTestWaveOut never clears it.
std::atomic<uint32_t> deviceRate{0};
}  // namespace

void setTestWaveOutRate(uint32_t rate) { deviceRate = rate; }
uint32_t testWaveOutOpenedRate() {
    std::lock_guard<std::mutex> guard(device.lock);
    return device.openedRate;
}
uint32_t defaultWaveOutRate() { return deviceRate; }

// Each refusal has words of its own, so that a test sees which one was reported.
const char* waveOutErrorText() {
    std::lock_guard<std::mutex> guard(device.lock);
    // Always a string literal, so the returned pointer stays valid after the lock is released.
    return device.lastError;
}

}  // namespace platform
