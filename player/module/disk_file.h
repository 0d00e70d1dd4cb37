// The five stream functions over a module file on disk, which loadSongFromFile
// (xmplayer/xmplayer.h) installs.
#pragma once
#include <cstdint>

namespace xm {

void* openDiskFile(const char* path);
void closeDiskFile(void* file);
int32_t readDiskFile(void* buffer, int32_t length, void* file);
void seekDiskFile(void* file, int32_t offset, int32_t mode);
int32_t tellDiskFile(void* file);

void installDiskStreams();

}  // namespace xm
