// The platform services the engine links against, for a program that renders
// offline: there is no device, no thread and no embedded module.
#include "platform/resource.h"
#include "platform/thread.h"
#include "platform/wave_out.h"

namespace platform {

struct WaveOutDevice {};
struct Thread {};

WaveOutDevice* openWaveOut(const WaveFormat&) { return nullptr; }
bool prepareWaveBuffer(WaveOutDevice*, WaveBuffer*) { return false; }
bool writeWaveBuffer(WaveOutDevice*, WaveBuffer*) { return false; }
bool getWavePosition(WaveOutDevice*, uint32_t*) { return false; }
void resetWaveOut(WaveOutDevice*) {}
bool unprepareWaveBuffer(WaveOutDevice*, WaveBuffer*) { return false; }
void closeWaveOut(WaveOutDevice*) {}

Thread* startThread(ThreadMain) { return nullptr; }
bool raiseThreadPriority(Thread*) { return false; }
void joinThread(Thread*) {}
void sleepMs(int32_t) {}

bool findEmbeddedResource(const char*, const char*, const uint8_t**, int32_t*) { return false; }

}  // namespace platform
