// Test backend of the thread services: real threads, with a switch that makes
// thread creation fail and a record of the priority requests.
#pragma once
#include <cstdint>

namespace platform {

void setTestThreadStartFails(bool fails);
int32_t testPriorityRequests();  // raiseThreadPriority calls so far
int32_t testLiveThreads();       // started and not yet joined
int64_t testSleptMs();           // milliseconds asked of sleepMs so far, all threads

}  // namespace platform
