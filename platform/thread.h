// Threads for the engine: the mixer thread and the short sleeps of its polling loop.
#pragma once
#include <cstdint>

namespace platform {

struct Thread;  // backend state; null = no thread

using ThreadMain = int (*)();

// Starts main on a new thread with the default stack; null when it cannot.
Thread* startThread(ThreadMain main);
// Asks for the highest priority the system grants (real-time scheduling on
// Linux, time-critical on Windows). False when refused: the thread then runs
// on at its normal priority.
bool raiseThreadPriority(Thread* thread);
// Waits until the thread has returned and releases it.
void joinThread(Thread* thread);
void sleepMs(int32_t milliseconds);

// What the system said when the last startThread failed, as one line; empty
// when it said nothing.
const char* threadErrorText();

}  // namespace platform
