// The POSIX thread calls behind thread_local in this toolchain (libgcc's
// emulated thread-local storage asks for a once flag, one key and one mutex),
// over KERNEL32 alone. Linked into the programs only: there they stand in for
// winpthreads, which would bring some 25 KB of threading the programs never use.
#include <errno.h>
#include <pthread.h>
#include <windows.h>

namespace {

// The emulation makes one key; its destructor frees a thread's variables when
// the thread ends, which fiber-local storage reports.
void (*keyDestructor)(void*) = nullptr;

void WINAPI callKeyDestructor(void* value) {
    if (value && keyDestructor) keyDestructor(value);
}

// A statically initialised mutex holds PTHREAD_MUTEX_INITIALIZER (-1), not 0:
// every value but kLocked is unlocked.
constexpr intptr_t kLocked = 1;

}  // namespace

extern "C" {

int pthread_once(pthread_once_t* once, void (*init)(void)) {
    // 0 not run, 1 running, 2 done.
    if (InterlockedCompareExchange(once, 1, 0) == 0) {
        init();
        InterlockedExchange(once, 2);
    } else {
        while (InterlockedCompareExchange(once, 2, 2) != 2) Sleep(0);
    }
    return 0;
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    if (keyDestructor && destructor && destructor != keyDestructor) return EAGAIN;
    const DWORD index = FlsAlloc(destructor ? callKeyDestructor : nullptr);
    if (index == FLS_OUT_OF_INDEXES) return EAGAIN;
    if (destructor) keyDestructor = destructor;
    *key = index;
    return 0;
}

void* pthread_getspecific(pthread_key_t key) { return FlsGetValue(key); }

int pthread_setspecific(pthread_key_t key, const void* value) {
    return FlsSetValue(key, const_cast<void*>(value)) ? 0 : ENOMEM;
}

// A spin lock in the mutex word: it guards only the first use of each
// variable on each thread.
int pthread_mutex_init(pthread_mutex_t* mutex, const pthread_mutexattr_t*) {
    *mutex = 0;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    auto* word = reinterpret_cast<void* volatile*>(mutex);
    for (;;) {
        void* seen = *word;
        if (reinterpret_cast<intptr_t>(seen) != kLocked &&
            InterlockedCompareExchangePointer(word, reinterpret_cast<void*>(kLocked), seen) == seen)
            return 0;
        Sleep(0);
    }
}

int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    InterlockedExchangePointer(reinterpret_cast<void* volatile*>(mutex), nullptr);
    return 0;
}

}  // extern "C"
