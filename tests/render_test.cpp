// xm-render, run as the real program: exit statuses and messages, lengths,
// the WAV format, one pass of a song, the trace, and bit identity with what
// the mixer thread plays on the test device.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "player/module/disk_file.h"
#include "player/module/load.h"
#include "player/play/start.h"
#include "tests/builder/xm_builder.h"
#include "tests/corpus.h"
#include "tests/playback_fixture.h"

namespace {

namespace fs = std::filesystem;
using playback::kBlockBytes;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t le16(const std::string& s, size_t at) {
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

// Frames in a canonical 44-byte-header WAV, after checking every header field.
uint32_t checkWav(const std::string& wav) {
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() < 44) return 0;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), 1);  // PCM
    EXPECT_EQ(le16(wav, 22), 2);
    EXPECT_EQ(le32(wav, 24), 44100u);
    EXPECT_EQ(le32(wav, 28), 176400u);
    EXPECT_EQ(le16(wav, 32), 4);
    EXPECT_EQ(le16(wav, 34), 16);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    return le32(wav, 40) / 4;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/xm-render-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    Result run(const std::string& args) {
        const std::string command = std::string(XM_RENDER_PATH) + " " + args + " > '" +
                                    (dir / "stdout").string() + "' 2> '" +
                                    (dir / "stderr").string() + "'";
        const int raw = std::system(command.c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir / "stdout"),
                 readFile(dir / "stderr")};
        fs::remove(dir / "stdout");
        fs::remove(dir / "stderr");
        return r;
    }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(xmb::writeFile(path, bytes));
        return path;
    }
    std::string path(const std::string& name) { return (dir / name).string(); }

    fs::path dir;
};

// Four-row patterns at speed 6 and 125 bpm: 6 ticks of 882 frames a row.
constexpr uint32_t kRowFrames = 6 * 882;

xmb::Module rowsModule(std::vector<uint8_t> orders, int patterns) {
    xmb::Module m;
    m.channels = 2;
    m.orders = std::move(orders);
    for (int p = 0; p < patterns; ++p) xmb::addPattern(m, 4);
    xmb::addInstrument(m, playback::toneSample(false, 32));
    for (int p = 0; p < patterns; ++p) xmb::setCell(m, p, 0, 0, xmb::note(uint8_t(49 + p), 1));
    return m;
}

TEST_F(RenderTest, ModulesThatCannotBeLoadedExitWithOneLineAndNoOutput) {
    struct Case {
        const char* what;
        std::string input;
        const char* reason;
    };
    xmb::Module manySamples = playback::musicModule();
    xmb::addInstrument(manySamples, playback::toneSample(false, 30));
    manySamples.instruments[2].sampleCountField = 17;
    xmb::Module manyChannels = playback::musicModule();
    manyChannels.channelsField = 40;
    xmb::Module silent = rowsModule({0}, 1);
    silent.instruments[0].samples[0].frames.clear();
    const std::vector<uint8_t> signature = xmb::truncated(xmb::build(silent), 17);
    const Case cases[] = {
        {"missing file", path("absent.xm"), "no such file"},
        {"a directory", dir.string(), "it is a directory"},
        {"not an XM module", write("text.xm", {'h', 'e', 'l', 'l', 'o'}), "not an XM module"},
        {"too many samples", write("samples.xm", xmb::build(manySamples)),
         "too many samples in instrument 3"},
        {"too many channels", write("channels.xm", xmb::build(manyChannels)), "too many channels"},
        {"no sample has a frame", write("silent.xm", xmb::build(silent)), "it holds no sample data"},
        {"the signature alone", write("signature.xm", signature), "it holds no sample data"},
    };
    for (const Case& c : cases) {
        const Result r = run("'" + c.input + "' '" + path("out.wav") + "' --trace '" +
                             path("out.trace") + "'");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find(c.input), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.what;
        EXPECT_FALSE(fs::exists(path("out.wav"))) << c.what;
        EXPECT_FALSE(fs::exists(path("out.trace"))) << c.what;
    }
}

// A module cut anywhere either loads (what is missing reads as silence) or is
// refused with status 1; it never crashes the renderer.
// A cut module plays what it holds, after one warning line that says how
// much is missing ("at least" where a header is gone too); one whose samples
// are all gone is refused.
TEST_F(RenderTest, CutModulesRenderWithAWarningOrAreRefused) {
    xmb::Layout layout;
    const std::vector<uint8_t> whole = xmb::build(playback::musicModule(), &layout);
    const size_t end = whole.size();
    struct Case {
        const char* what;
        size_t cut;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"inside the signature", 16, 1, "not an XM module"},
        {"inside the header", 100, 1, "it holds no sample data"},
        {"inside a pattern", layout.patterns[1] + 20, 1, "it holds no sample data"},
        {"inside the first instrument", layout.instruments[0] + 30, 1, "it holds no sample data"},
        {"inside the first sample", layout.sampleData[0][0] + 100, 0, "ends at least "},
        {"inside the last sample", layout.sampleData[1][0] + 7, 0,
         "ends " + std::to_string(end - layout.sampleData[1][0] - 7) +
             " bytes early: the missing data plays as silence"},
        {"its last byte", end - 1, 0, "ends 1 byte early: the missing data plays as silence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = write("cut.xm", xmb::truncated(whole, c.cut));
        const Result r = run(quoted(input) + " " + quoted(path("out.wav")) + " --seconds 3");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err.rfind("xm-render: warning: " + quoted(input) + " ", 0), 0u) << r.err;
            EXPECT_EQ(checkWav(readFile(path("out.wav"))), 132300u);
        } else {
            EXPECT_FALSE(fs::exists(path("out.wav")));
        }
        fs::remove(path("out.wav"));
    }
}

TEST_F(RenderTest, AnUnknownFormatVersionIsReadAsTheCurrentOneWithAWarning) {
    struct Case {
        uint16_t version;
        const char* warning;  // empty: none
    };
    const Case cases[] = {
        {0x0104, ""},
        {0x0102, ""},
        {0x0105, "has the unknown XM format version 1.05: read as 1.04"},
        {0x0101, "has the unknown XM format version 1.01: read as 1.04"},
    };
    xmb::Module m = rowsModule({0}, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        m.version = c.version == 0x0102 ? 0x0102 : 0x0104;
        std::vector<uint8_t> bytes = xmb::build(m);
        xmb::patch16(bytes, 58, c.version);
        const std::string input = write("v.xm", bytes);
        const Result r = run(quoted(input) + " " + quoted(path("out.wav")) + " --frames 100");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, *c.warning ? "xm-render: warning: " + quoted(input) + " " + c.warning + "\n"
                                    : std::string());
    }
}

// Opening the output for writing would empty the module before it is read:
// the renderer refuses, whatever path leads to the module, and leaves it be.
TEST_F(RenderTest, OutputOverTheModuleIsRefusedAndTheModuleStaysWhole) {
    const std::vector<uint8_t> bytes = xmb::build(rowsModule({0}, 1));
    const std::string module = write("song.xm", bytes);
    fs::create_directory(dir / "sub");
    fs::create_hard_link(module, dir / "hard.xm");
    fs::create_symlink(module, dir / "soft.xm");
    const std::string out = quoted(path("out.wav"));
    const std::string other = path("sub/../song.xm"), hard = path("hard.xm"), soft = path("soft.xm");
    struct Case {
        const char* what;
        std::string args;
        std::string refused;  // the output path the message names
    };
    const Case cases[] = {
        {"the same path", quoted(module) + " " + quoted(module), module},
        {"another path to it", quoted(module) + " " + quoted(other), other},
        {"a hard link", quoted(module) + " " + quoted(hard), hard},
        {"a symbolic link", quoted(module) + " " + quoted(soft), soft},
        {"the module through a link", quoted(soft) + " " + quoted(module), module},
        {"the trace", quoted(module) + " " + out + " --trace " + quoted(module), module},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args + " --frames 100");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write " + quoted(c.refused) + ": it is the module"), std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(readFile(module), std::string(bytes.begin(), bytes.end()));
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    // Another file that exists is written over, as renderers do.
    write("old.wav", {1, 2, 3});
    const Result r = run(quoted(module) + " " + quoted(path("old.wav")) + " --frames 100");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(checkWav(readFile(path("old.wav"))), 100u);
}

TEST_F(RenderTest, UnwritableOutputExitsWithOneAndNamesIt) {
    const std::string input = write("song.xm", xmb::build(playback::musicModule()));
    struct Case {
        std::string output;
        std::string options;
    };
    std::vector<Case> cases = {{path("no/such/dir/out.wav"), ""}};
    if (fs::exists("/dev/full")) {  // a device that is never removed, however the write ends
        cases.push_back({"/dev/full", "--frames 100000"});
        cases.push_back({"/dev/full", ""});
    }
    for (const Case& c : cases) {
        const Result r = run("'" + input + "' '" + c.output + "' " + c.options + " --trace '" +
                             path("t.txt") + "'");
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_NE(r.err.find("cannot write '" + c.output + "'"), std::string::npos) << r.err;
        if (c.output == "/dev/full") {  // the reason of the failed write, not of a later call
            EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
        }
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(path("t.txt"))) << c.output;
    }
    if (fs::exists("/dev/full")) {
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

TEST_F(RenderTest, BadUsageExitsWithTwoAndTheUsage) {
    const std::string input = write("song.xm", xmb::build(playback::musicModule()));
    const std::string out = path("out.wav");
    const std::string cases[] = {
        "",
        "'" + input + "'",
        "'" + input + "' '" + out + "' extra",
        "'" + input + "' '" + out + "' --frames",
        "'" + input + "' '" + out + "' --frames abc",
        "'" + input + "' '" + out + "' --frames -5",
        "'" + input + "' '" + out + "' --frames 12x",
        "'" + input + "' '" + out + "' --seconds -1",
        "'" + input + "' '" + out + "' --seconds nan",
        "'" + input + "' '" + out + "' --frames 10 --seconds 1",
        "'" + input + "' '" + out + "' --frames 2000000000",
        "'" + input + "' '" + out + "' --trace",
        "'" + input + "' '" + out + "' --loud",
        "'" + input + "' '" + out + "' --ft2=1",
    };
    for (const std::string& args : cases) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: xm-render"), std::string::npos) << args;
        EXPECT_FALSE(fs::exists(out)) << args;
    }
    const Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: xm-render", 0), 0u);
}

TEST_F(RenderTest, FramesAndSecondsGiveExactLengths) {
    const std::string input = write("song.xm", xmb::build(playback::musicModule()));
    struct Case {
        std::string option;
        uint32_t frames;
    };
    const Case cases[] = {
        {"--frames 0", 0},           {"--frames 1", 1},
        {"--frames=884", 884},       {"--frames 100001", 100001},
        {"--seconds 0.5", 22050},    {"--seconds=2", 88200},
        {"--seconds 1.00001", 44100},  // 44100.441 rounds down
        {"--seconds 0.00003", 1},      // 1.323 rounds to 1
    };
    for (const Case& c : cases) {
        const Result r = run("'" + input + "' '" + path("out.wav") + "' " + c.option);
        ASSERT_EQ(r.status, 0) << c.option << ": " << r.err;
        EXPECT_EQ(checkWav(readFile(path("out.wav"))), c.frames) << c.option;
    }
}

TEST_F(RenderTest, StandardOutputGetsTheSameBytesAsAFile) {
    const std::string input = write("song.xm", xmb::build(rowsModule({0, 1}, 2)));
    for (const std::string option : {"--frames 5000", ""}) {
        ASSERT_EQ(run("'" + input + "' '" + path("out.wav") + "' " + option).status, 0);
        const Result r = run("'" + input + "' - " + option);
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, readFile(path("out.wav"))) << option;
        EXPECT_TRUE(r.err.empty()) << option;  // no progress when stderr is not a terminal
    }
}

TEST_F(RenderTest, OnePassEndsWhenPlaybackWouldRepeat) {
    struct Case {
        const char* what;
        xmb::Module module;
        uint32_t rows;
    };
    std::vector<Case> cases;
    cases.push_back({"two orders, then the restart", rowsModule({0, 1}, 2), 8});
    {
        xmb::Module m = rowsModule({0, 1, 2}, 3);
        xmb::setCell(m, 2, 1, 1, xmb::effect(0xB, 1));  // back to order 1
        cases.push_back({"a jump back to an order already played", m, 10});
    }
    {
        xmb::Module m = rowsModule({0, 1}, 2);
        xmb::setCell(m, 0, 1, 1, xmb::effect(0xD, 0x02));  // on to row 2 of order 1
        cases.push_back({"a break to rows not played yet", m, 4});
    }
    {
        xmb::Module m = rowsModule({0, 1}, 2);
        xmb::setCell(m, 1, 2, 1, xmb::effect(0xD, 0x01));  // past the last order: order 0, row 1
        cases.push_back({"a break on the last order leads back to the start", m, 7});
    }
    {
        xmb::Module m = rowsModule({0}, 1);
        xmb::setCell(m, 0, 0, 1, xmb::effect(0xE, 0x60));
        xmb::setCell(m, 0, 1, 1, xmb::effect(0xE, 0x62));  // rows 0 and 1 three times
        cases.push_back({"rows repeated by a pattern loop", m, 8});
    }
    {
        xmb::Module m = rowsModule({0, 1, 2}, 3);
        m.restart = 1;
        xmb::setCell(m, 0, 0, 1, xmb::effect(0xB, 2));  // order 1 never plays
        cases.push_back({"restart after the last order, to an order not played", m, 5});
    }
    for (const Case& c : cases) {
        const std::string input = write("pass.xm", xmb::build(c.module));
        const Result r = run("'" + input + "' '" + path("out.wav") + "'");
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(checkWav(readFile(path("out.wav"))), c.rows * kRowFrames) << c.what;
    }
}

TEST_F(RenderTest, TraceHasOneLinePerTickWithPositionAndChannels) {
    const std::string input = write("song.xm", xmb::build(rowsModule({0, 1}, 2)));
    ASSERT_EQ(run("'" + input + "' '" + path("out.wav") + "' --trace '" + path("t.txt") + "'")
                  .status,
              0);
    std::ifstream in(path("t.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u * 6u);
    // frame order pattern row tick | note instrument volume pan period flags ; ...
    EXPECT_EQ(lines[0].rfind("0 0 0 0 0 | 48 0 64 ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" TFV"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("882 0 0 0 1 |", 0), 0u) << lines[1];
    EXPECT_EQ(lines[6].rfind("5292 0 0 1 0 |", 0), 0u) << lines[6];
    EXPECT_EQ(lines[24].rfind("21168 1 1 0 0 | 49 0 ", 0), 0u) << lines[24];
    // With --frames the trace stops with the sound: 2 rows and 1 tick.
    ASSERT_EQ(run("'" + input + "' '" + path("out.wav") + "' --frames 10585 --trace '" +
                  path("t.txt") + "'")
                  .status,
              0);
    std::ifstream again(path("t.txt"));
    int count = 0;
    for (std::string line; std::getline(again, line);) count += !line.empty() && line[0] != '#';
    EXPECT_EQ(count, 13);
}

TEST_F(RenderTest, StartBeginsAtAnOrderPosition) {
    // Order 1 of {0, 1} sounds as order 0 of {1}, the same patterns; one pass
    // from it ends at the restart, after its 4 rows.
    const std::string both = write("both.xm", xmb::build(rowsModule({0, 1}, 2)));
    const std::string second = write("second.xm", xmb::build(rowsModule({1}, 2)));
    ASSERT_EQ(run("'" + both + "' '" + path("from1.wav") + "' --start 1 --frames 15000").status, 0);
    ASSERT_EQ(run("'" + second + "' '" + path("only1.wav") + "' --frames 15000").status, 0);
    EXPECT_EQ(readFile(path("from1.wav")), readFile(path("only1.wav")));
    ASSERT_EQ(run("'" + both + "' '" + path("pass.wav") + "' --start=1").status, 0);
    EXPECT_EQ(checkWav(readFile(path("pass.wav"))), 4 * kRowFrames);

    const Result beyond = run("'" + both + "' '" + path("out.wav") + "' --start 2");
    EXPECT_EQ(beyond.status, 2);
    EXPECT_EQ(beyond.err, "xm-render: --start 2: the song has 2 order positions\n");
    EXPECT_FALSE(fs::exists(path("out.wav")));
    for (const char* bad : {"-1", "x", "256"}) {
        const Result r = run("'" + both + "' '" + path("out.wav") + "' --start " + bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("usage: xm-render"), std::string::npos) << bad;
    }
}

TEST_F(RenderTest, Ft2OptionPlaysFastTracker2sRulesAndTheTraceSaysSo) {
    // E5F beside the note: FT2 tunes that very note (period 4608 - 4 x 14);
    // the player's own rule tunes later notes only.
    xmb::Module m = rowsModule({0}, 1);
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, 0, 0xE, 0x5F));
    const std::string input = write("song.xm", xmb::build(m));
    auto runMode = [&](const std::string& name, const std::string& option) {
        std::string args = "'" + input + "' '" + path(name + ".wav") + "' --frames 4000 --trace '" +
                           path(name + ".txt") + "' " + option;
        return run(args);
    };
    ASSERT_EQ(runMode("default", "").status, 0);
    ASSERT_EQ(runMode("ft2", "--ft2").status, 0);
    EXPECT_NE(readFile(path("default.wav")), readFile(path("ft2.wav")));
    const std::string standard = readFile(path("default.txt"));
    const std::string ft2 = readFile(path("ft2.txt"));
    EXPECT_EQ(standard.rfind("# playback mode: default\n", 0), 0u) << standard.substr(0, 80);
    EXPECT_EQ(ft2.rfind("# playback mode: FastTracker 2", 0), 0u) << ft2.substr(0, 80);
    EXPECT_NE(standard.find("\n0 0 0 0 0 | 48 0 64 128 4608 T"), std::string::npos);
    EXPECT_NE(ft2.find("\n0 0 0 0 0 | 48 0 64 128 4552 T"), std::string::npos);
}

// What the device plays through the real mixer thread is what xm-render writes.
class RenderMatchesDeviceTest : public playback::PlaybackTest {};

std::vector<uint8_t> playFileOnTestDevice(const std::string& file, uint32_t bytes) {
    xm::installDiskStreams();
    xm::Song* song = xm::loadSong(file.c_str(), nullptr);
    EXPECT_NE(song, nullptr) << file;
    if (!song) return {};
    EXPECT_TRUE(xm::playSong(song));
    playback::playOn(bytes, 37 * kBlockBytes + 8);
    std::vector<uint8_t> played = platform::testWaveOutCapture();
    xm::freeSong(song);
    return played;
}

TEST_F(RenderMatchesDeviceTest, RendererWritesExactlyWhatTheDevicePlays) {
    char pattern[] = "/tmp/xm-render-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    std::vector<std::string> inputs = {(dir / "music.xm").string()};
    ASSERT_TRUE(xmb::writeFile(inputs[0], xmb::build(playback::musicModule())));
    const fs::path real = corpus::root / "chiptune2js" / "rfchip001.xm";
    if (fs::exists(real)) {
        inputs.push_back(real.string());
    } else if (!corpus::skipRequested()) {
        ADD_FAILURE() << "no corpus module " << real << " (PLAYER_SKIP_CORPUS=1 leaves it out)";
    }
    const uint32_t frames = 3 * 88400 + 1234;
    for (const std::string& input : inputs) {
        const std::string out = (dir / "out.wav").string();
        const std::string command = std::string(XM_RENDER_PATH) + " '" + input + "' '" + out +
                                    "' --frames " + std::to_string(frames);
        ASSERT_EQ(std::system(command.c_str()), 0) << input;
        const std::string wav = readFile(out);
        ASSERT_EQ(checkWav(wav), frames);
        const std::vector<uint8_t> played = playFileOnTestDevice(input, frames * 4);
        ASSERT_EQ(played.size(), size_t(frames) * 4) << input;
        EXPECT_TRUE(std::equal(played.begin(), played.end(),
                               reinterpret_cast<const uint8_t*>(wav.data()) + 44))
            << input;
    }
    fs::remove_all(dir);
}

}  // namespace
