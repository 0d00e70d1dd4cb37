// The engine's device and thread services in the page: there are none, the
// worklet pulls frames itself.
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

}  // namespace platform
