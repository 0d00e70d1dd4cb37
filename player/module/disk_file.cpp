/*
 * Provides the five stream functions over a module file on disk, each taking the opaque handle
 * that openDiskFile returns; loadSongFromFile installs them and then hands the path to loadSong.
 * The handle holds the file's byte size, measured once at open, and a cursor that read and seek
 * move. Reads are cut to the bytes left, and a seek moves the cursor only when fseek succeeds, so
 * tell reports the real file position.
 */
#include "player/module/disk_file.h"

#include <cstdio>
#include <cstdlib>

#include "player/module/load.h"
#include "player/module/stream.h"

namespace xm {

namespace {

// Same cursor rules as the resource file: position stays within 0..size.
struct DiskFile {
    std::FILE* file;
    int32_t size;      // bytes
    int32_t position;  // bytes from the start
};

}  // namespace

void* openDiskFile(const char* path) {
    if (!path) return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // Positions are signed 32-bit; a larger file cannot be addressed.
    if (size < 0 || size > INT32_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    // calloc leaves position at 0, which matches the rewind done just above.
    auto* disk = static_cast<DiskFile*>(std::calloc(1, sizeof(DiskFile)));
    if (!disk) {
        std::fclose(f);
        return nullptr;
    }
    disk->file = f;
    disk->size = int32_t(size);
    return disk;
}

void closeDiskFile(void* handle) {
    auto* disk = static_cast<DiskFile*>(handle);
    if (!disk) return;
    std::fclose(disk->file);
    std::free(disk);
}

int32_t readDiskFile(void* buffer, int32_t length, void* handle) {
    auto* disk = static_cast<DiskFile*>(handle);
    if (!disk || !buffer || length <= 0) return 0;
    // The sum is taken in 64 bits so that position + length cannot overflow; for example, at
    // position 90 of 100, a request for 50 bytes reads 10.
    if (int64_t(disk->position) + length > disk->size) length = disk->size - disk->position;
    if (length <= 0) return 0;
    size_t got = std::fread(buffer, 1, size_t(length), disk->file);
    disk->position += int32_t(got);
    return int32_t(got);
}

void seekDiskFile(void* handle, int32_t offset, int32_t mode) {
    auto* disk = static_cast<DiskFile*>(handle);
    int32_t target = 0;
    // seekTarget works out the target from offset and mode; if it refuses, or if fseek fails, the
    // cursor stays where it was.
    if (!disk || !seekTarget(disk->position, disk->size, offset, mode, &target)) return;
    if (std::fseek(disk->file, long(target), SEEK_SET) == 0) disk->position = target;
}

int32_t tellDiskFile(void* handle) {
    auto* disk = static_cast<DiskFile*>(handle);
    return disk ? disk->position : 0;
}

void installDiskStreams() {
    setStreamCallbacks(openDiskFile, closeDiskFile, readDiskFile, seekDiskFile, tellDiskFile);
}

Song* loadSongFromFile(const char* path) {
    installDiskStreams();
    return loadSong(path, nullptr);
}

}  // namespace xm
