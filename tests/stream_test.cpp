// The stream layer and its two sets of five functions: the memory resource
// file and the disk file. Both keep the read position inside 0..size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/test/test_resource.h"
#include "playback/resource_streams.h"
#include "player/module/disk_file.h"
#include "player/module/memory_file.h"
#include "player/module/stream.h"

namespace {

std::vector<uint8_t> countingBytes(int n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) bytes[size_t(i)] = uint8_t(i);
    return bytes;
}

// --- Stream layer over counting stubs ---------------------------------------

struct StubLog {
    int opens = 0, closes = 0, reads = 0, seeks = 0, tells = 0;
    std::string openedName;
    int32_t lastOffset = 0, lastMode = 0;
};
StubLog stub;
int stubHandle;

void* stubOpen(const char* name) {
    ++stub.opens;
    stub.openedName = name;
    return name[0] == '!' ? nullptr : &stubHandle;
}
void stubClose(void*) { ++stub.closes; }
int32_t stubRead(void*, int32_t length, void* handle) {
    ++stub.reads;
    return handle == &stubHandle ? length / 2 : -1;
}
void stubSeek(void*, int32_t offset, int32_t mode) {
    ++stub.seeks;
    stub.lastOffset = offset;
    stub.lastMode = mode;
}
int32_t stubTell(void* handle) {
    ++stub.tells;
    return handle == &stubHandle ? 77 : -1;
}

class StreamLayer : public ::testing::Test {
protected:
    void SetUp() override {
        stub = StubLog{};
        xm::setStreamCallbacks(stubOpen, stubClose, stubRead, stubSeek, stubTell);
    }
    void TearDown() override { xm::setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr); }
};

TEST_F(StreamLayer, ForwardsEveryCallWithTheHandleInItsPlace) {
    xm::SongStream* s = xm::streamOpen("song");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->userHandle, &stubHandle);
    EXPECT_EQ(stub.openedName, "song");
    uint8_t buffer[10];
    EXPECT_EQ(xm::streamRead(buffer, 10, s), 5);
    xm::streamSeek(s, -3, 2);
    EXPECT_EQ(stub.lastOffset, -3);
    EXPECT_EQ(stub.lastMode, 2);
    EXPECT_EQ(xm::streamTell(s), 77);
    xm::streamClose(s);
    EXPECT_EQ(stub.closes, 1);
}

TEST_F(StreamLayer, FailedOpenGivesNull) {
    EXPECT_EQ(xm::streamOpen("!missing"), nullptr);
    EXPECT_EQ(stub.opens, 1);
    EXPECT_EQ(stub.closes, 0);
}

TEST_F(StreamLayer, NullStreamDoesNothing) {
    uint8_t buffer[4];
    EXPECT_EQ(xm::streamRead(buffer, 4, nullptr), 0);
    EXPECT_EQ(xm::streamTell(nullptr), 0);
    xm::streamSeek(nullptr, 5, 0);
    xm::streamClose(nullptr);
    EXPECT_EQ(stub.reads + stub.seeks + stub.tells + stub.closes, 0);
}

TEST_F(StreamLayer, PartialSetInstallsNothing) {
    struct Case {
        const char* name;
        int missing;  // which of the five is null
    };
    const Case cases[] = {{"open", 0}, {"close", 1}, {"read", 2}, {"seek", 3}, {"tell", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xm::setStreamCallbacks(c.missing == 0 ? nullptr : stubOpen,
                               c.missing == 1 ? nullptr : stubClose,
                               c.missing == 2 ? nullptr : stubRead,
                               c.missing == 3 ? nullptr : stubSeek,
                               c.missing == 4 ? nullptr : stubTell);
        EXPECT_FALSE(xm::streamCallbacksInstalled());
        EXPECT_EQ(xm::streamCallbacks.open, nullptr);
        EXPECT_EQ(xm::streamCallbacks.close, nullptr);
        EXPECT_EQ(xm::streamCallbacks.read, nullptr);
        EXPECT_EQ(xm::streamCallbacks.seek, nullptr);
        EXPECT_EQ(xm::streamCallbacks.tell, nullptr);
        EXPECT_EQ(xm::streamOpen("song"), nullptr);  // nothing to open with
        xm::setStreamCallbacks(stubOpen, stubClose, stubRead, stubSeek, stubTell);
        EXPECT_TRUE(xm::streamCallbacksInstalled());
    }
}

// --- The two file implementations share one table of cases ------------------

struct FileApi {
    const char* name;
    void* (*open)(const std::vector<uint8_t>& bytes);
    void (*close)(void*);
    int32_t (*read)(void*, int32_t, void*);
    void (*seek)(void*, int32_t, int32_t);
    int32_t (*tell)(void*);
};

std::vector<uint8_t> resourceBytes;
void* openResource(const std::vector<uint8_t>& bytes) {
    resourceBytes = bytes;
    platform::setTestResource(resourceBytes.data(), int32_t(resourceBytes.size()));
    return xm::openResourceFile("XMFILE");
}

std::string diskPath() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/stream_test_" + std::to_string(::getpid()) + ".bin";
}
void* openDisk(const std::vector<uint8_t>& bytes) {
    std::string path = diskPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    void* handle = xm::openDiskFile(path.c_str());
    std::remove(path.c_str());  // the open handle keeps the bytes readable
    return handle;
}

const FileApi kApis[] = {
    {"resource", openResource, xm::closeResourceFile, xm::readResourceFile, xm::seekResourceFile,
     xm::tellResourceFile},
    {"disk", openDisk, xm::closeDiskFile, xm::readDiskFile, xm::seekDiskFile, xm::tellDiskFile},
};

class FileStreams : public ::testing::TestWithParam<FileApi> {};

TEST_P(FileStreams, ReadsAreShortenedAtTheEnd) {
    const FileApi& api = GetParam();
    void* f = api.open(countingBytes(100));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(api.tell(f), 0);
    uint8_t buffer[32] = {};

    api.seek(f, 90, 0);
    EXPECT_EQ(api.read(buffer, 20, f), 10);  // 10 of 20 remain
    EXPECT_EQ(buffer[0], 90);
    EXPECT_EQ(buffer[9], 99);
    EXPECT_EQ(api.tell(f), 100);
    EXPECT_EQ(api.read(buffer, 20, f), 0);
    EXPECT_EQ(api.tell(f), 100);

    api.seek(f, 80, 0);
    EXPECT_EQ(api.read(buffer, 20, f), 20);  // exactly the rest
    EXPECT_EQ(api.tell(f), 100);

    api.seek(f, 60, 0);
    EXPECT_EQ(api.read(buffer, 4, f), 4);
    EXPECT_EQ(api.tell(f), 64);

    // Lengths that are no read at all.
    EXPECT_EQ(api.read(buffer, 0, f), 0);
    EXPECT_EQ(api.read(buffer, -5, f), 0);
    EXPECT_EQ(api.tell(f), 64);
    // A length near the top of the range must not wrap past the size check.
    std::vector<uint8_t> big(64);
    api.seek(f, 40, 0);
    EXPECT_EQ(api.read(big.data(), INT32_MAX, f), 60);
    api.close(f);
}

TEST_P(FileStreams, SeeksStayInsideTheFile) {
    const FileApi& api = GetParam();
    struct Case {
        const char* name;
        int32_t from;
        int32_t offset;
        int32_t mode;
        int32_t expected;
    };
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
        SCOPED_TRACE(std::string(api.name) + ": " + c.name);
        void* f = api.open(countingBytes(100));
        ASSERT_NE(f, nullptr);
        api.seek(f, c.from, 0);
        api.seek(f, c.offset, c.mode);
        EXPECT_EQ(api.tell(f), c.expected);
        uint8_t b = 0xee;
        if (c.expected < 100) {
            EXPECT_EQ(api.read(&b, 1, f), 1);
            EXPECT_EQ(b, c.expected);
        }
        api.close(f);
    }
}

TEST_P(FileStreams, InstalledSetReadsThroughTheStreamLayer) {
    const FileApi& api = GetParam();
    // Install the same functions through the layer and read a few bytes.
    if (std::string(api.name) == "resource") {
        xm::installResourceStreams();
        resourceBytes = countingBytes(30);
        platform::setTestResource(resourceBytes.data(), 30);
        xm::SongStream* s = xm::streamOpen("XMFILE");
        ASSERT_NE(s, nullptr);
        uint8_t b[3];
        xm::streamSeek(s, 10, 0);
        EXPECT_EQ(xm::streamRead(b, 3, s), 3);
        EXPECT_EQ(b[2], 12);
        EXPECT_EQ(xm::streamTell(s), 13);
        xm::streamClose(s);
    } else {
        xm::installDiskStreams();
        EXPECT_EQ(xm::streamOpen("/nonexistent/dir/song.xm"), nullptr);
        std::string path = diskPath();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::vector<uint8_t> bytes = countingBytes(30);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        xm::SongStream* s = xm::streamOpen(path.c_str());
        ASSERT_NE(s, nullptr);
        uint8_t b[3];
        xm::streamSeek(s, -3, 2);
        EXPECT_EQ(xm::streamRead(b, 3, s), 3);
        EXPECT_EQ(b[0], 27);
        xm::streamClose(s);
        std::remove(path.c_str());
    }
    xm::setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothFiles, FileStreams, ::testing::ValuesIn(kApis),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Resource-specific ------------------------------------------------------

TEST(ResourceFile, IgnoresTheNameItIsGiven) {
    std::vector<uint8_t> bytes = countingBytes(10);
    platform::setTestResource(bytes.data(), 10);
    auto* f = static_cast<xm::MemoryResourceFile*>(xm::openResourceFile("something else"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 10);
    EXPECT_EQ(f->position, 0);
    EXPECT_EQ(f->data, bytes.data());
    xm::closeResourceFile(f);
    platform::setTestResource(nullptr, 0);
}

TEST(ResourceFile, MissingResourceIsAnEmptyFile) {
    platform::setTestResource(nullptr, 0);
    auto* f = static_cast<xm::MemoryResourceFile*>(xm::openResourceFile("XMFILE"));
    ASSERT_NE(f, nullptr);  // not reported here: the parser rejects the empty file
    EXPECT_EQ(f->size, 0);
    EXPECT_EQ(f->data, nullptr);
    uint8_t b[4];
    EXPECT_EQ(xm::readResourceFile(b, 4, f), 0);
    xm::seekResourceFile(f, 10, 0);
    EXPECT_EQ(xm::tellResourceFile(f), 0);
    xm::closeResourceFile(f);
}

TEST(ResourceFile, EachOpenStartsAtZero) {
    std::vector<uint8_t> bytes = countingBytes(10);
    platform::setTestResource(bytes.data(), 10);
    xm::installResourceStreams();
    for (int round = 0; round < 2; ++round) {
        xm::SongStream* s = xm::streamOpen("XMFILE");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(xm::streamTell(s), 0);
        xm::streamSeek(s, 7, 0);
        xm::streamClose(s);
    }
    xm::setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    platform::setTestResource(nullptr, 0);
}

}  // namespace
