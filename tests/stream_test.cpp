// The stream layer through which the programs load their module, and the
// five functions of the memory resource file, which keep the read position
// inside 0..size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/test/test_resource.h"
#include "playback/resource_streams.h"
#include "player/module/memory_file.h"
#include "player/module/stream.h"

namespace engine = xm::engine;

namespace {

// Byte i holds i, so every byte read back tells the position it came from. This holds only while n
// stays at 256 or below, as it does in every caller here.
std::vector<uint8_t> countingBytes(int n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) bytes[size_t(i)] = uint8_t(i);
    return bytes;
}

// --- Stream layer over counting stubs ---------------------------------------

struct StubLog {
    // Call counts and the last arguments seen, so a test can check what reached the stubs and what
    // did not.
    int opens = 0, closes = 0, reads = 0, seeks = 0, tells = 0;
    std::string openedName;
    int32_t lastOffset = 0, lastMode = 0;
};
// Shared by all stubs and reset to zero in SetUp before each StreamLayer test.
StubLog stub;
// Only its address matters: the stubs hand it out as the handle and compare against it to prove
// that the handle came back through the stream layer.
int stubHandle;

void* stubOpen(const char* name) {
    ++stub.opens;
    stub.openedName = name;
    // A name beginning with '!' makes the open fail, which lets a test drive the failure path.
    return name[0] == '!' ? nullptr : &stubHandle;
}
void stubClose(void*) { ++stub.closes; }
int32_t stubRead(void*, int32_t length, void* handle) {
    ++stub.reads;
    // Half the requested length comes back only for the stub handle. A result of 5 for 10 bytes
    // therefore shows that the call reached the stub with the right handle and that its count was
    // passed through.
    return handle == &stubHandle ? length / 2 : -1;
}
void stubSeek(void*, int32_t offset, int32_t mode) {
    ++stub.seeks;
    stub.lastOffset = offset;
    stub.lastMode = mode;
}
int32_t stubTell(void* handle) {
    ++stub.tells;
    // 77 is a marker value that the stream layer has no reason to produce itself.
    return handle == &stubHandle ? 77 : -1;
}

class StreamLayer : public ::testing::Test {
protected:
    void SetUp() override {
        stub = StubLog{};
        engine::setStreamCallbacks(stubOpen, stubClose, stubRead, stubSeek, stubTell);
    }
    // Uninstalls the stubs so that no later test runs with them still installed.
    void TearDown() override { engine::setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr); }
};

TEST_F(StreamLayer, ForwardsEveryCallWithTheHandleInItsPlace) {
    engine::SongStream* s = engine::streamOpen("song");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->userHandle, &stubHandle);
    EXPECT_EQ(stub.openedName, "song");
    uint8_t buffer[10];
    EXPECT_EQ(engine::streamRead(buffer, 10, s), 5);
    // Offset and mode must arrive unchanged, including a negative offset with mode 2.
    engine::streamSeek(s, -3, 2);
    EXPECT_EQ(stub.lastOffset, -3);
    EXPECT_EQ(stub.lastMode, 2);
    EXPECT_EQ(engine::streamTell(s), 77);
    engine::streamClose(s);
    EXPECT_EQ(stub.closes, 1);
}

TEST_F(StreamLayer, FailedOpenGivesNull) {
    EXPECT_EQ(engine::streamOpen("!missing"), nullptr);
    EXPECT_EQ(stub.opens, 1);
    EXPECT_EQ(stub.closes, 0);
}

TEST_F(StreamLayer, NullStreamDoesNothing) {
    uint8_t buffer[4];
    EXPECT_EQ(engine::streamRead(buffer, 4, nullptr), 0);
    EXPECT_EQ(engine::streamTell(nullptr), 0);
    engine::streamSeek(nullptr, 5, 0);
    engine::streamClose(nullptr);
    // None of the four calls may reach a callback, because the sum of their counts stays zero.
    EXPECT_EQ(stub.reads + stub.seeks + stub.tells + stub.closes, 0);
}

// Every set with exactly one of the five null is tried. Each must leave all five cleared, not just
// the missing one, and streamOpen must then fail.
TEST_F(StreamLayer, PartialSetInstallsNothing) {
    struct Case {
        const char* name;
        int missing;  // which of the five is null
    };
    const Case cases[] = {{"open", 0}, {"close", 1}, {"read", 2}, {"seek", 3}, {"tell", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::setStreamCallbacks(c.missing == 0 ? nullptr : stubOpen,
                               c.missing == 1 ? nullptr : stubClose,
                               c.missing == 2 ? nullptr : stubRead,
                               c.missing == 3 ? nullptr : stubSeek,
                               c.missing == 4 ? nullptr : stubTell);
        EXPECT_FALSE(engine::streamCallbacksInstalled());
        EXPECT_EQ(engine::streamCallbacks.open, nullptr);
        EXPECT_EQ(engine::streamCallbacks.close, nullptr);
        EXPECT_EQ(engine::streamCallbacks.read, nullptr);
        EXPECT_EQ(engine::streamCallbacks.seek, nullptr);
        EXPECT_EQ(engine::streamCallbacks.tell, nullptr);
        EXPECT_EQ(engine::streamOpen("song"), nullptr);  // nothing to open with
        // Restores the full set before the next case, so each case starts from installed callbacks
        // and the clearing it observes is its own.
        engine::setStreamCallbacks(stubOpen, stubClose, stubRead, stubSeek, stubTell);
        EXPECT_TRUE(engine::streamCallbacksInstalled());
    }
}

// --- The memory resource file ---------------------------------------------

std::vector<uint8_t> resourceBytes;
// The bytes are copied into the file-scope vector so that the pointer handed to setTestResource
// stays valid after the caller's temporary is gone. Each call replaces the previous contents.
void* openResource(const std::vector<uint8_t>& bytes) {
    resourceBytes = bytes;
    platform::setTestResource(resourceBytes.data(), int32_t(resourceBytes.size()));
    return engine::openResourceFile("XMFILE");
}

TEST(ResourceFile, ReadsAreShortenedAtTheEnd) {
    void* f = openResource(countingBytes(100));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(engine::tellResourceFile(f), 0);
    uint8_t buffer[32] = {};

    engine::seekResourceFile(f, 90, 0);
    // From position 90 of a 100-byte file, only 10 of the 20 requested bytes exist. The read is
    // cut short and the position ends at 100.
    EXPECT_EQ(engine::readResourceFile(buffer, 20, f), 10);  // 10 of 20 remain
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(buffer[9], 99);
    EXPECT_EQ(engine::tellResourceFile(f), 100);
    // At the end, a read returns 0 and leaves the position where it is.
    EXPECT_EQ(engine::readResourceFile(buffer, 20, f), 0);
    EXPECT_EQ(engine::tellResourceFile(f), 100);

    engine::seekResourceFile(f, 80, 0);
    EXPECT_EQ(engine::readResourceFile(buffer, 20, f), 20);  // exactly the rest
    EXPECT_EQ(engine::tellResourceFile(f), 100);

    engine::seekResourceFile(f, 60, 0);
    EXPECT_EQ(engine::readResourceFile(buffer, 4, f), 4);
    EXPECT_EQ(engine::tellResourceFile(f), 64);

    // Lengths that are no read at all, and no buffer.
    EXPECT_EQ(engine::readResourceFile(buffer, 0, f), 0);
    // A negative length, like a null buffer just below, copies nothing and leaves the position at
    // 64.
    EXPECT_EQ(engine::readResourceFile(buffer, -5, f), 0);
    EXPECT_EQ(engine::readResourceFile(nullptr, 4, f), 0);
    EXPECT_EQ(engine::tellResourceFile(f), 64);
    // A length near the top of the range must not wrap past the size check.
    std::vector<uint8_t> big(64);
    engine::seekResourceFile(f, 40, 0);
    // The buffer holds 64 bytes, enough for the 60 that remain from position 40, so the cut-short
    // count decides how much is copied.
    EXPECT_EQ(engine::readResourceFile(big.data(), INT32_MAX, f), 60);
    engine::closeResourceFile(f);
}

TEST(ResourceFile, SeeksStayInsideTheFile) {
    struct Case {
        const char* name;
        int32_t from;
        int32_t offset;
        int32_t mode;
        int32_t expected;
    };
    // Mode 0 counts from the start, mode 1 from the current position and mode 2 from the end.
    // Every result is clamped into 0..100. For example, 50 - 80 gives 0, end - 16 gives 84, and
    // mode 0x101 acts as mode 1, so 50 + 10 gives 60.
    const Case cases[] = {
        {"from start", 50, 10, 0, 10},
        {"relative forward", 50, 10, 1, 60},
        {"relative back", 50, -20, 1, 30},
        {"from end back 16", 50, -16, 2, 84},
        {"from end forward stops at size", 50, 5, 2, 100},
        {"past the end stops at size", 50, 500, 0, 100},
        {"unknown mode 3 leaves position", 50, 7, 3, 50},
        {"only the low 8 bits of mode count", 50, 10, 0x101, 60},
        {"before the start clamps at 0", 50, -80, 1, 0},
        {"negative absolute clamps at 0", 50, -1, 0, 0},
        {"far before the end clamps at 0", 50, -1000, 2, 0},
        {"huge relative does not wrap", 50, INT32_MAX, 1, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* f = openResource(countingBytes(100));
        ASSERT_NE(f, nullptr);
        engine::seekResourceFile(f, c.from, 0);
        engine::seekResourceFile(f, c.offset, c.mode);
        EXPECT_EQ(engine::tellResourceFile(f), c.expected);
        uint8_t b = 0xee;
        // The byte read equals the position because of countingBytes. At 100 nothing is left to
        // read, so that check is skipped.
        if (c.expected < 100) {
            EXPECT_EQ(engine::readResourceFile(&b, 1, f), 1);
            EXPECT_EQ(b, c.expected);
        }
        engine::closeResourceFile(f);
    }
}

TEST(ResourceFile, NullHandleDoesNothing) {
    uint8_t b[4];
    EXPECT_EQ(engine::readResourceFile(b, 4, nullptr), 0);
    EXPECT_EQ(engine::tellResourceFile(nullptr), 0);
    // A seek and a close on a null handle must return without touching anything.
    engine::seekResourceFile(nullptr, 3, 0);
    engine::closeResourceFile(nullptr);
}

TEST(ResourceFile, InstalledSetReadsThroughTheStreamLayer) {
    // installResourceStreams routes the stream layer to the memory resource file, so the offsets
    // below go through both layers.
    engine::installResourceStreams();
    EXPECT_TRUE(engine::streamCallbacksInstalled());
    resourceBytes = countingBytes(30);
    platform::setTestResource(resourceBytes.data(), 30);
    engine::SongStream* s = engine::streamOpen("XMFILE");
    ASSERT_NE(s, nullptr);
    uint8_t b[3];
    engine::streamSeek(s, 10, 0);
    EXPECT_EQ(engine::streamRead(b, 3, s), 3);
    EXPECT_EQ(b[2], 12);
    EXPECT_EQ(engine::streamTell(s), 13);
    // Three bytes back from the end of a 30-byte file lands at 27.
    engine::streamSeek(s, -3, 2);
    EXPECT_EQ(engine::streamRead(b, 3, s), 3);
    EXPECT_EQ(b[0], 27);
    engine::streamClose(s);
    // Clears the callbacks and the resource so that later tests start without them.
    engine::setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    platform::setTestResource(nullptr, 0);
}

TEST(ResourceFile, IgnoresTheNameItIsGiven) {
    std::vector<uint8_t> bytes = countingBytes(10);
    platform::setTestResource(bytes.data(), 10);
    auto* f = static_cast<engine::MemoryResourceFile*>(engine::openResourceFile("something else"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 10);
    EXPECT_EQ(f->position, 0);
    // The file points at the bytes that were set rather than a copy of them, whatever name was
    // passed.
    EXPECT_EQ(f->data, bytes.data());
    engine::closeResourceFile(f);
    platform::setTestResource(nullptr, 0);
}

// With no resource set, the open still succeeds with size 0. Reads return nothing and a seek to 10
// clamps to 0.
TEST(ResourceFile, MissingResourceIsAnEmptyFile) {
    platform::setTestResource(nullptr, 0);
    auto* f = static_cast<engine::MemoryResourceFile*>(engine::openResourceFile("XMFILE"));
    ASSERT_NE(f, nullptr);  // not reported here: the parser rejects the empty file
    EXPECT_EQ(f->size, 0);
    EXPECT_EQ(f->data, nullptr);
    uint8_t b[4];
    EXPECT_EQ(engine::readResourceFile(b, 4, f), 0);
    engine::seekResourceFile(f, 10, 0);
    EXPECT_EQ(engine::tellResourceFile(f), 0);
    engine::closeResourceFile(f);
}

// The position of 7 left by the first round must not carry into the second open, so each open
// begins at 0.
TEST(ResourceFile, EachOpenStartsAtZero) {
    std::vector<uint8_t> bytes = countingBytes(10);
    platform::setTestResource(bytes.data(), 10);
    engine::installResourceStreams();
    for (int round = 0; round < 2; ++round) {
        engine::SongStream* s = engine::streamOpen("XMFILE");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(engine::streamTell(s), 0);
        engine::streamSeek(s, 7, 0);
        engine::streamClose(s);
    }
    engine::setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    platform::setTestResource(nullptr, 0);
}

}  // namespace
