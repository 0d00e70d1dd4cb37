// The WinMM wave-out backend against a stand-in WinMM that answers as some
// drivers do and Wine does not: positions in samples or milliseconds, headers
// it will not give back. The stand-in replaces the program's own import
// entries for the wave-out calls while a test runs.
#include <windows.h>
#include <mmsystem.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wave_out.h"

// The import table slots through which the backend calls WinMM.
extern "C" {
// Each slot holds the address that the program's calls to that WinMM function jump through.
// Writing another function's address into it redirects the backend's calls without changing the
// backend's code.
extern decltype(&waveOutOpen) __imp_waveOutOpen;
extern decltype(&waveOutPrepareHeader) __imp_waveOutPrepareHeader;
extern decltype(&waveOutWrite) __imp_waveOutWrite;
extern decltype(&waveOutGetPosition) __imp_waveOutGetPosition;
extern decltype(&waveOutReset) __imp_waveOutReset;
extern decltype(&waveOutUnprepareHeader) __imp_waveOutUnprepareHeader;
extern decltype(&waveOutClose) __imp_waveOutClose;
}

namespace {

// Shared record of what the backend asked of WinMM: the fake functions write it, and the tests
// read it after the calls.
struct FakeWinmm {
    std::string calls;           // "open prepare write ...", in order
    // Starts at all ones, so a header never passed to prepare fails the zero check instead of
    // passing by default.
    DWORD flagsAtPrepare = ~0u;  // the header as the calls found it
    DWORD flagsAtWrite = 0;
    DWORD loopsAtWrite = 0;
    MMTIME answer{};             // what waveOutGetPosition reports
    // Each refused unprepare call uses up one; once this reaches zero, unprepare succeeds.
    int unprepareRefusals = 0;   // unprepare calls to refuse, from the first
};
// Global because the fake functions have WinMM's signatures and get no context pointer. SetUp
// replaces it with a fresh value for each test.
FakeWinmm fake;

// Always succeeds and returns a non-null handle, whatever format is asked for, so openWaveOut gets
// a device in every test.
MMRESULT WINAPI fakeOpen(LPHWAVEOUT handle, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD) {
    fake.calls += "open ";
    *handle = reinterpret_cast<HWAVEOUT>(0x1234);
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI fakePrepare(HWAVEOUT, LPWAVEHDR header, UINT) {
    fake.calls += "prepare ";
    fake.flagsAtPrepare = header->dwFlags;
    // Marks the header prepared, so the flags seen at write include WHDR_PREPARED.
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI fakeWrite(HWAVEOUT, LPWAVEHDR header, UINT) {
    fake.calls += "write ";
    // Records dwFlags and dwLoops as the backend left them when it handed the header over.
    fake.flagsAtWrite = header->dwFlags;
    fake.loopsAtWrite = header->dwLoops;
    return MMSYSERR_NOERROR;
}

// Not logged in calls, so the expected call strings hold no entry for position queries.
MMRESULT WINAPI fakeGetPosition(HWAVEOUT, LPMMTIME time, UINT) {
    *time = fake.answer;
    // Reports success for every time type, leaving it to the backend's conversion to accept or
    // refuse the answer.
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI fakeReset(HWAVEOUT) {
    fake.calls += "reset ";
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI fakeUnprepare(HWAVEOUT, LPWAVEHDR header, UINT) {
    fake.calls += "unprepare ";
    // While refusals remain, it answers as a driver still playing the header and leaves
    // WHDR_PREPARED set.
    if (fake.unprepareRefusals > 0) {
        fake.unprepareRefusals--;
        return WAVERR_STILLPLAYING;
    }
    header->dwFlags &= ~DWORD{WHDR_PREPARED};
    return MMSYSERR_NOERROR;
}

MMRESULT WINAPI fakeClose(HWAVEOUT) {
    fake.calls += "close ";
    return MMSYSERR_NOERROR;
}

// Saves the slot's current pointer into saved and stores replacement. The slot lies in the import
// table, which may be mapped read-only, so its page is made writable for the write and its former
// protection is put back afterwards.
template <typename Function>
void swapSlot(Function* slot, Function* saved, Function replacement) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &old);
    *saved = *slot;
    *slot = replacement;
    VirtualProtect(slot, sizeof(*slot), old, &old);
}

// Each test starts with a fresh stand-in in the import slots and ends with
// the real WinMM back in them.
class Win32WaveOutFake : public ::testing::Test {
protected:
    // The fake record is reset before the slots are swapped, so no refusals or call log carry over
    // from an earlier test. The real entry points land in the member fields.
    void SetUp() override {
        fake = FakeWinmm{};
        swapSlot(&__imp_waveOutOpen, &open, fakeOpen);
        swapSlot(&__imp_waveOutPrepareHeader, &prepare, fakePrepare);
        swapSlot(&__imp_waveOutWrite, &write, fakeWrite);
        swapSlot(&__imp_waveOutGetPosition, &position, fakeGetPosition);
        swapSlot(&__imp_waveOutReset, &reset, fakeReset);
        swapSlot(&__imp_waveOutUnprepareHeader, &unprepare, fakeUnprepare);
        swapSlot(&__imp_waveOutClose, &close, fakeClose);
    }
    // Writes the saved real pointers back. The locals only receive the fake pointers being removed
    // and are then dropped.
    void TearDown() override {
        decltype(open) o;
        decltype(prepare) p;
        decltype(write) w;
        decltype(position) g;
        decltype(reset) r;
        decltype(unprepare) u;
        decltype(close) c;
        swapSlot(&__imp_waveOutOpen, &o, open);
        swapSlot(&__imp_waveOutPrepareHeader, &p, prepare);
        swapSlot(&__imp_waveOutWrite, &w, write);
        swapSlot(&__imp_waveOutGetPosition, &g, position);
        swapSlot(&__imp_waveOutReset, &r, reset);
        swapSlot(&__imp_waveOutUnprepareHeader, &u, unprepare);
        swapSlot(&__imp_waveOutClose, &c, close);
    }

    decltype(&waveOutOpen) open;
    decltype(&waveOutPrepareHeader) prepare;
    decltype(&waveOutWrite) write;
    decltype(&waveOutGetPosition) position;
    decltype(&waveOutReset) reset;
    decltype(&waveOutUnprepareHeader) unprepare;
    decltype(&waveOutClose) close;
    // 884 stereo frames of 16-bit samples: 884 x 2 samples and 884 x 4 = 3536 bytes, the byte
    // length given to buffer.
    std::vector<int16_t> pcm = std::vector<int16_t>(884 * 2);
    // Declared after pcm, so pcm is already built when its data pointer is taken here; reversing
    // the two declarations would take the pointer of a vector not yet constructed.
    platform::WaveBuffer buffer = {pcm.data(), 884 * 4,
                                   platform::WAVE_BEGIN_LOOP | platform::WAVE_END_LOOP,
                                   0xFFFFFFFFu, nullptr};
};

// The backend must prepare a header with zero flags and only then add the loop flags. The write
// must then see prepared plus both loop flags, with the loop count given in buffer.
TEST_F(Win32WaveOutFake, LoopIsSetOnThePreparedHeaderBeforeTheWrite) {
    platform::WaveOutDevice* device = platform::openWaveOut({2, 44100, 16});
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(platform::prepareWaveBuffer(device, &buffer));
    ASSERT_TRUE(platform::writeWaveBuffer(device, &buffer));
    EXPECT_EQ(fake.flagsAtPrepare, 0u) << "flags must be zero when the header is prepared";
    EXPECT_EQ(fake.flagsAtWrite, DWORD{WHDR_PREPARED | WHDR_BEGINLOOP | WHDR_ENDLOOP});
    EXPECT_EQ(fake.loopsAtWrite, 0xFFFFFFFFu);
    platform::resetWaveOut(device);
    EXPECT_TRUE(platform::unprepareWaveBuffer(device, &buffer));
    platform::closeWaveOut(device);
    EXPECT_EQ(fake.calls, "open prepare write reset unprepare close ");
}

// Each case sets the fake's position answer and checks its conversion to bytes for a format of 4
// bytes a frame at 44100 frames a second. For example, 24348000 ms is 1073746800 frames, which is
// 4294987200 bytes; less 2^32, that leaves 19904.
TEST_F(Win32WaveOutFake, PositionsInOtherFormatsBecomeBytes) {
    struct Case {
        const char* what;
        UINT type;
        DWORD value;
        bool known;
        uint32_t bytes;
    };
    const Case cases[] = {
        {"bytes as they come", TIME_BYTES, 353604, true, 353604},
        {"samples are frames of 4 bytes", TIME_SAMPLES, 88401, true, 353604},
        {"samples past 2^30 wrap with the bytes", TIME_SAMPLES, 0x40000003, true, 12},
        {"a second of milliseconds", TIME_MS, 1000, true, 176400},
        {"one millisecond: 44 whole frames", TIME_MS, 1, true, 176},
        {"milliseconds past 2^32 bytes wrap", TIME_MS, 24348000, true, 19904},
        {"SMPTE time cannot be made bytes", TIME_SMPTE, 0, false, 0},
        {"MIDI song position cannot be made bytes", TIME_MIDI, 0, false, 0},
        {"ticks cannot be made bytes", TIME_TICKS, 0, false, 0},
    };
    platform::WaveOutDevice* device = platform::openWaveOut({2, 44100, 16});
    ASSERT_NE(device, nullptr);
    for (const Case& c : cases) {
        fake.answer = MMTIME{};
        fake.answer.wType = c.type;
        // MMTIME's u is a union of DWORD members at the same place, so writing ms also sets the
        // sample and byte counts the backend reads for the other types.
        fake.answer.u.ms = c.value;
        // Only compared when the type is known; for the other types nothing is expected of it.
        uint32_t bytes = 0xDEADu;
        EXPECT_EQ(platform::getWavePosition(device, &bytes), c.known) << c.what;
        if (c.known) {
            EXPECT_EQ(bytes, c.bytes) << c.what;
        }
    }
    platform::closeWaveOut(device);
}

// An unprepare refused as still playing is followed by one reset and one more unprepare. If that
// is refused too, the call returns false and the buffer keeps its header.
TEST_F(Win32WaveOutFake, HeaderTheDeviceKeepsIsRetriedAfterAResetAndElseKept) {
    struct Case {
        const char* what;
        int refusals;
        bool givenBack;
        const char* calls;
    };
    const Case cases[] = {
        {"given back at once", 0, true, "unprepare "},
        {"given back after a reset", 1, true, "unprepare reset unprepare "},
        {"kept by the device", 5, false, "unprepare reset unprepare "},
    };
    for (const Case& c : cases) {
        platform::WaveOutDevice* device = platform::openWaveOut({2, 44100, 16});
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(platform::prepareWaveBuffer(device, &buffer)) << c.what;
        // Clears the open and prepare entries so the string holds only what unprepareWaveBuffer
        // did.
        fake.calls.clear();
        fake.unprepareRefusals = c.refusals;
        EXPECT_EQ(platform::unprepareWaveBuffer(device, &buffer), c.givenBack) << c.what;
        EXPECT_EQ(fake.calls, c.calls) << c.what;
        // A kept header stays the buffer's: the driver may still read it.
        EXPECT_EQ(buffer.backend == nullptr, c.givenBack) << c.what;
        // The same buffer is prepared again in the next case, so its header link is cleared by
        // hand, whatever the case left there.
        buffer.backend = nullptr;
        platform::closeWaveOut(device);
    }
}

}  // namespace
