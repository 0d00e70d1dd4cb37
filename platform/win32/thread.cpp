// Thread services over KERNEL32: CreateThread, SetThreadPriority, Sleep.
#include "platform/thread.h"

#include <float.h>
#include <stdlib.h>
#include <windows.h>

namespace platform {

struct Thread {
    HANDLE handle;
};

namespace {

char errorText[256] = "";  // see threadErrorText

// CreateThread hands its thread one pointer; the engine's main takes none.
DWORD WINAPI threadEntry(LPVOID parameter) {
    // The runtime's maths functions work on the x87 unit, whose precision is a
    // per-thread setting: the main thread runs at 64 bits (set by the C runtime
    // at start), a new thread at the system's 53. Blocks mixed here must come
    // out as they do in the prefill on the main thread, bit for bit.
    _fpreset();
    return static_cast<DWORD>(reinterpret_cast<ThreadMain>(parameter)());
}

}  // namespace

Thread* startThread(ThreadMain main) {
    errorText[0] = 0;
    if (!main) return nullptr;
    // The record first: a thread once started must always be one that can be joined.
    auto* thread = static_cast<Thread*>(calloc(1, sizeof(Thread)));
    if (!thread) return nullptr;
    thread->handle = CreateThread(nullptr, 0, threadEntry, reinterpret_cast<LPVOID>(main), 0,
                                  nullptr);
    if (!thread->handle) {
        const DWORD length = FormatMessageA(
            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(),
            0, errorText, sizeof errorText, nullptr);
        // The system's text ends with CR LF.
        for (DWORD i = length; i > 0 && (errorText[i - 1] == '\r' || errorText[i - 1] == '\n'); i--)
            errorText[i - 1] = 0;
        free(thread);
        return nullptr;
    }
    return thread;
}

bool raiseThreadPriority(Thread* thread) {
    return thread && SetThreadPriority(thread->handle, THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

void joinThread(Thread* thread) {
    if (!thread) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    free(thread);
}

void sleepMs(int32_t milliseconds) { Sleep(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 0); }

const char* threadErrorText() { return errorText; }

}  // namespace platform
