// The Win32 backends on the real system calls: resource lookup in the running
// executable, the WinMM wave-out device, thread priority, the GL context's
// swap interval. Runs under Wine in the cross build.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/resource.h"
#include "platform/thread.h"
#include "platform/wave_out.h"
#include "platform/window.h"
#include "playback/resource_streams.h"
#include "player/module/memory_file.h"

namespace {

// The bytes of resource_fixture.txt, which platform_win32_test.rc embeds.
const std::string fixture =
    "Extended Module: bytes embedded by the test program as XMFILE of type XM\n";

TEST(Win32Resource, FindsTheEmbeddedBlockByNameAndType) {
    struct Case {
        const char* what;
        const char* name;
        const char* type;
        bool found;
    };
    const Case cases[] = {
        {"name and type of the module", "XMFILE", "XM", true},
        {"lower-case names are the same resource", "xmfile", "xm", true},
        {"another type", "XMFILE", "WAVE", false},
        {"another name", "SONG", "XM", false},
    };
    for (const Case& c : cases) {
        const uint8_t* data = nullptr;
        int32_t size = -1;
        EXPECT_EQ(platform::findEmbeddedResource(c.name, c.type, &data, &size), c.found)
            << c.what;
        if (!c.found) continue;
        ASSERT_NE(data, nullptr) << c.what;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), fixture) << c.what;
    }
}

TEST(Win32Resource, ResourceFileReadsTheEmbeddedBytes) {
    // The name given to open is not consulted: the cursor is always over XMFILE.
    void* file = xm::engine::openResourceFile("anything");
    ASSERT_NE(file, nullptr);
    std::vector<char> bytes(fixture.size() + 16);
    int32_t got = xm::engine::readResourceFile(bytes.data(), static_cast<int32_t>(bytes.size()), file);
    EXPECT_EQ(std::string(bytes.data(), got), fixture);
    EXPECT_EQ(xm::engine::tellResourceFile(file), static_cast<int32_t>(fixture.size()));
    xm::engine::closeResourceFile(file);
}

// The device tests need an audio device: under Wine the test script gives it
// an ALSA null device and sets PLAYER_REQUIRE_AUDIO so that a missing one fails.
platform::WaveOutDevice* openStereo16() {
    platform::WaveOutDevice* device = platform::openWaveOut({2, 44100, 16});
    if (!device && std::getenv("PLAYER_REQUIRE_AUDIO"))
        ADD_FAILURE() << "no wave-out device although PLAYER_REQUIRE_AUDIO is set";
    return device;
}

TEST(Win32WaveOut, LoopingBufferPositionGrowsPastTheBufferAndResetsToZero) {
    platform::WaveOutDevice* device = openStereo16();
    if (!device) GTEST_SKIP() << "no wave-out device";

    // 50 ms of a quiet square wave, played in a loop.
    std::vector<int16_t> pcm(2205 * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (i / 2) % 100 < 50 ? 1000 : -1000;
    platform::WaveBuffer buffer = {pcm.data(), static_cast<uint32_t>(pcm.size() * 2),
                                   platform::WAVE_BEGIN_LOOP | platform::WAVE_END_LOOP,
                                   0xFFFFFFFFu, nullptr};
    ASSERT_TRUE(platform::prepareWaveBuffer(device, &buffer));
    ASSERT_NE(buffer.backend, nullptr);
    ASSERT_TRUE(platform::writeWaveBuffer(device, &buffer));

    // The count keeps growing across the loops: wait for three passes at most 5 s.
    uint32_t previous = 0, bytes = 0;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000) {
        ASSERT_TRUE(platform::getWavePosition(device, &bytes));
        EXPECT_GE(bytes, previous) << "the byte position never goes back while playing";
        previous = bytes;
        if (bytes > 3 * buffer.byteLength) break;
        platform::sleepMs(5);
    }
    EXPECT_GT(bytes, 3 * buffer.byteLength) << "the looping buffer did not play on";
    EXPECT_EQ(bytes % 4, 0u) << "positions are whole frames";

    // Paused, the position stands still; restarted, it moves on from there.
    // A driver may first finish the little it holds already (Wine's plays on
    // for some milliseconds): the position must come to a stop and stay.
    ASSERT_TRUE(platform::pauseWaveOut(device));
    uint32_t held = 0, later = 0;
    ASSERT_TRUE(platform::getWavePosition(device, &later));
    start = GetTickCount();
    do {
        held = later;
        platform::sleepMs(100);
        ASSERT_TRUE(platform::getWavePosition(device, &later));
    } while (later != held && GetTickCount() - start < 2000);
    EXPECT_EQ(later, held) << "the position still moves 2 s after the pause";
    platform::sleepMs(300);
    ASSERT_TRUE(platform::getWavePosition(device, &later));
    EXPECT_EQ(later, held) << "the position moved while paused";
    ASSERT_TRUE(platform::restartWaveOut(device));
    start = GetTickCount();
    while (later <= held && GetTickCount() - start < 5000) {
        platform::sleepMs(5);
        ASSERT_TRUE(platform::getWavePosition(device, &later));
    }
    EXPECT_GT(later, held) << "the position did not move on after the restart";

    platform::resetWaveOut(device);
    ASSERT_TRUE(platform::getWavePosition(device, &bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(platform::unprepareWaveBuffer(device, &buffer));
    EXPECT_EQ(buffer.backend, nullptr);
    platform::closeWaveOut(device);
}

std::atomic<bool> priorityRaised{false};
std::atomic<int> priorityInThread{0};

int reportPriority() {
    while (!priorityRaised) platform::sleepMs(1);
    priorityInThread = GetThreadPriority(GetCurrentThread());
    return 0;
}

TEST(Win32Thread, MixerThreadRunsAtTimeCriticalPriority) {
    platform::Thread* thread = platform::startThread(reportPriority);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(platform::raiseThreadPriority(thread));
    priorityRaised = true;
    platform::joinThread(thread);
    EXPECT_EQ(priorityInThread.load(), THREAD_PRIORITY_TIME_CRITICAL);
}

unsigned short x87ControlWord() {
    unsigned short word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

std::atomic<unsigned> controlWordInThread{0};

int reportControlWord() {
    controlWordInThread = x87ControlWord();
    return 0;
}

TEST(Win32Thread, MixerThreadComputesWithTheMainThreadsFloatingPointSettings) {
    // The maths functions of the runtime give different last bits under another
    // x87 precision: the thread must match the thread that prefills.
    platform::Thread* thread = platform::startThread(reportControlWord);
    ASSERT_NE(thread, nullptr);
    platform::joinThread(thread);
    EXPECT_EQ(controlWordInThread.load(), x87ControlWord());
}

TEST(Win32Thread, NullArgumentsAreRefused) {
    EXPECT_EQ(platform::startThread(nullptr), nullptr);
    EXPECT_FALSE(platform::raiseThreadPriority(nullptr));
    platform::joinThread(nullptr);
    EXPECT_EQ(platform::openWaveOut({0, 0, 0}), nullptr) << "a format of no channels is refused";
    // In WinMM's own words, which the programs show when they cannot play.
    EXPECT_STRNE(platform::waveOutErrorText(), "");
}

bool anyMessage(const platform::WindowMessage&) { return false; }

template <typename Function>
Function wglEntryPoint(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(wglGetProcAddress(name)));
}

TEST(Win32Window, ContextAsksTheSwapToWaitForVerticalSync) {
    // Without the swap interval of 1 the swap returns at once and the main loop
    // has to pace itself; where the driver offers the extension, it is asked.
    if (!platform::openDisplay("swap interval test", anyMessage)) GTEST_SKIP() << "no display";
    platform::NativeWindow* window = platform::createWindow("swap interval test", 320, 200, {32, 32});
    ASSERT_NE(window, nullptr);
    platform::NativeGlContext* context = platform::createGlContext(window);
    ASSERT_NE(context, nullptr);
    using ExtensionsArb = const char*(WINAPI*)(HDC);
    using GetSwapInterval = int(WINAPI*)();
    auto extensions = wglEntryPoint<ExtensionsArb>("wglGetExtensionsStringARB");
    auto getSwapInterval = wglEntryPoint<GetSwapInterval>("wglGetSwapIntervalEXT");
    const char* list = extensions ? extensions(wglGetCurrentDC()) : nullptr;
    const bool offered = list && std::strstr(list, "WGL_EXT_swap_control") && getSwapInterval;
    const int interval = offered ? getSwapInterval() : -1;
    EXPECT_GE(platform::refreshRate(window), 0);
    platform::destroyGlContext(context);
    platform::destroyWindow(window);
    platform::closeDisplay("swap interval test");
    if (!offered) GTEST_SKIP() << "the driver does not offer WGL_EXT_swap_control";
    EXPECT_EQ(interval, 1);
}

}  // namespace
