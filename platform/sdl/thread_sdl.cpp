// Thread services on Linux: std::thread, with real-time scheduling where the
// system grants it (root, CAP_SYS_NICE or an RLIMIT_RTPRIO above 0).
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>

#include "platform/thread.h"

namespace platform {

struct Thread {
    std::thread thread;
};

namespace {
char errorText[256] = "";  // see threadErrorText
}

Thread* startThread(ThreadMain main) {
    errorText[0] = 0;
    if (!main) return nullptr;
    auto* thread = new (std::nothrow) Thread;
    if (!thread) {
        std::snprintf(errorText, sizeof errorText, "out of memory");
        return nullptr;
    }
    try {
        thread->thread = std::thread(main);
    } catch (const std::system_error& error) {
        std::snprintf(errorText, sizeof errorText, "%s", error.what());
        delete thread;
        return nullptr;
    }
    return thread;
}

bool raiseThreadPriority(Thread* thread) {
    if (!thread || !thread->thread.joinable()) return false;
    const pthread_t handle = thread->thread.native_handle();
    // A middle real-time priority, then the lowest one, which a small
    // RLIMIT_RTPRIO may still allow.
    const int lowest = sched_get_priority_min(SCHED_RR);
    const int middle = (lowest + sched_get_priority_max(SCHED_RR)) / 2;
    for (int priority : {middle, lowest}) {
        sched_param param{};
        param.sched_priority = priority;
        if (pthread_setschedparam(handle, SCHED_RR, &param) == 0) return true;
    }
    return false;
}

void joinThread(Thread* thread) {
    if (!thread) return;
    if (thread->thread.joinable()) thread->thread.join();
    delete thread;
}

void sleepMs(int32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

const char* threadErrorText() { return errorText; }

}  // namespace platform
