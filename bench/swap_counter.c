/* Counts the frames a program presents, from outside it: preloaded
 * (LD_PRELOAD) into a program that swaps with SDL_GL_SwapWindow, it passes
 * every call on and keeps, in the file named by SWAP_COUNTER_FILE (mapped
 * shared, so a reader sees it at any moment), the number of swaps and the
 * CLOCK_MONOTONIC times of the first and the latest one. bench/program_cpu.py
 * reads it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

struct SwapRecord {
    uint64_t swaps;
    uint64_t firstSwapNs; /* CLOCK_MONOTONIC, when the first swap returned */
    uint64_t lastSwapNs;
};

static struct SwapRecord* record;
static void (*realSwap)(void*);

static uint64_t nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

__attribute__((constructor)) static void openRecord(void) {
    const char* path = getenv("SWAP_COUNTER_FILE");
    if (!path) return;
    int file = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (file < 0) return;
    if (ftruncate(file, sizeof(struct SwapRecord)) == 0) {
        void* map = mmap(NULL, sizeof(struct SwapRecord), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (map != MAP_FAILED) record = map;
    }
    close(file);
}

void SDL_GL_SwapWindow(void* window) {
    if (!realSwap) *(void**)&realSwap = dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    if (realSwap) realSwap(window);
    if (!record) return;
    const uint64_t now = nowNs();
    if (record->swaps == 0) record->firstSwapNs = now;
    record->lastSwapNs = now;
    record->swaps++;
}
