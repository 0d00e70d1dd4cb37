/*
 * Runs real std::thread threads for tests while counting what the engine asks of them: threads
 * started and not yet joined, priority requests, and the total milliseconds passed to sleepMs. A
 * switch makes every start fail. The counters are atomics because the mixer thread updates them
 * while the test thread reads them.
 */
#include "platform/test/test_thread.h"

#include <atomic>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "platform/thread.h"

namespace platform {

struct Thread {
    std::thread thread;
};

namespace {
std::atomic<bool> startFails{false};
std::atomic<int32_t> priorityRequests{0};
std::atomic<int32_t> liveThreads{0};
std::atomic<int64_t> sleptMs{0};
}  // namespace

void setTestThreadStartFails(bool fails) { startFails = fails; }
int32_t testPriorityRequests() { return priorityRequests; }
int32_t testLiveThreads() { return liveThreads; }
int64_t testSleptMs() { return sleptMs; }

Thread* startThread(ThreadMain main) {
    if (startFails || !main) return nullptr;
    auto* thread = new (std::nothrow) Thread;
    if (!thread) return nullptr;
    try {
        thread->thread = std::thread(main);
    } catch (const std::system_error&) {
        delete thread;
        return nullptr;
    }
    // Counted only once the thread has really started, so a refused or failed start leaves the
    // live count unchanged.
    liveThreads++;
    return thread;
}

// Tests run at normal priority; the request is only counted.
bool raiseThreadPriority(Thread* thread) {
    if (!thread) return false;
    priorityRequests++;
    return true;
}

void joinThread(Thread* thread) {
    if (!thread) return;
    if (thread->thread.joinable()) thread->thread.join();
    delete thread;
    liveThreads--;
}

void sleepMs(int32_t milliseconds) {
    // Counted before sleeping, so a test polling testSleptMs sees the request while the sleep is
    // still under way.
    sleptMs += milliseconds;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A refused start reads as the system would word it.
const char* threadErrorText() { return startFails ? "test thread start refused" : ""; }

}  // namespace platform
