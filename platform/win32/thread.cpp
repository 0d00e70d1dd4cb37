// Thread services over KERNEL32: CreateThread, SetThreadPriority, Sleep.
#include "platform/thread.h"

#include <windows.h>

namespace platform {

struct Thread {
    HANDLE handle;
};

namespace {

// CreateThread hands its thread one pointer; the engine's main takes none.
DWORD WINAPI threadEntry(LPVOID parameter) {
    return static_cast<DWORD>(reinterpret_cast<ThreadMain>(parameter)());
}

}  // namespace

Thread* startThread(ThreadMain main) {
    if (!main) return nullptr;
    HANDLE handle = CreateThread(nullptr, 0, threadEntry, reinterpret_cast<LPVOID>(main), 0,
                                 nullptr);
    if (!handle) return nullptr;
    return new Thread{handle};
}

bool raiseThreadPriority(Thread* thread) {
    return thread && SetThreadPriority(thread->handle, THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

void joinThread(Thread* thread) {
    if (!thread) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

void sleepMs(int32_t milliseconds) { Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0); }

}  // namespace platform
