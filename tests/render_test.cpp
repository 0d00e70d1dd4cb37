// xm-render, run as the real program: exit statuses and messages, lengths,
// the WAV format, one pass of a song, the trace, and bit identity with what
// the mixer thread plays on the test device.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "playback/playback.h"
#include "player/module/load.h"
#include "player/play/start.h"
#include "tests/builder/xm_builder.h"
#include "tests/corpus.h"
#include "tests/playback_fixture.h"
#include "xmplayer/xmplayer.h"

namespace {

namespace fs = std::filesystem;
using playback::kBlockBytes;

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so a missing
// output makes the caller's comparison fail rather than throw.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Wraps a path in single quotes for the shell command line, so spaces and most special characters
// pass through literally. The paths used here come from mkdtemp and fixed names.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Assembles a little-endian 32-bit value from four bytes starting at `at`. Each char goes through
// uint8_t first so bytes of 0x80 and above do not sign-extend; for example, bytes 2C 01 00 00 give
// 300. The caller must ensure at + 3 is inside the string.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
           uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}
// The 16-bit form of le32. The shifted byte is promoted to int and then cut back to 16 bits, so
// bytes 01 80 give 0x8001.
uint16_t le16(const std::string& s, size_t at) {
    return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

// The header values checkWav expects. The defaults are the renderer's output when neither --rate
// nor --float is given, so tests of default renders pass {}.
struct WavFormat {
    uint32_t rate = 44100;
    bool isFloat = false;  // 32-bit IEEE float (format 3) instead of 16-bit PCM
};

// Frames in a canonical 44-byte-header WAV, after checking every header field.
uint32_t checkWav(const std::string& wav, WavFormat format = {}) {
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. The explicit return of 0 then makes the caller's frame-count check fail.
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() < 44) return 0;
    // Bytes per stereo frame: two channels of 2-byte PCM, or two channels of 4-byte floats.
    const uint32_t frameBytes = format.isFloat ? 8 : 4;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own 8-byte chunk header, so it is the file size
    // minus 8.
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    // A 16-byte fmt chunk has no extension. That is what keeps the data chunk header at offset 36
    // and the whole header at 44 bytes.
    EXPECT_EQ(le32(wav, 16), 16u);
    EXPECT_EQ(le16(wav, 20), format.isFloat ? 3 : 1);  // IEEE float, PCM
    EXPECT_EQ(le16(wav, 22), 2);
    EXPECT_EQ(le32(wav, 24), format.rate);
    // The byte rate is rate times frame bytes; for example, 44100 × 4 = 176400 for 16-bit stereo.
    EXPECT_EQ(le32(wav, 28), format.rate * frameBytes);
    EXPECT_EQ(le16(wav, 32), frameBytes);
    EXPECT_EQ(le16(wav, 34), format.isFloat ? 32 : 16);
    EXPECT_EQ(wav.substr(36, 4), "data");
    // The data size must cover the rest of the file, so no chunk may follow the sound.
    EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    EXPECT_EQ((wav.size() - 44) % frameBytes, 0u);
    // Frame count from the data size; for example, a 3-second render holds 529200 bytes, which is
    // 132300 frames of 4 bytes.
    return le32(wav, 40) / frameBytes;
}

// The sound of a WAV file, without its header.
std::string wavData(const std::string& wav) { return wav.size() < 44 ? std::string() : wav.substr(44); }

// Runs the xm-render binary as a separate process. Each test gets a fresh folder from mkdtemp,
// which holds the inputs, the outputs and the captured stdout and stderr, and the folder is
// deleted afterwards.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/xm-render-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    // Deletes everything a test wrote, including files left behind by a failing case.
    void TearDown() override { fs::remove_all(dir); }

    // Holds the exit status of one run together with everything it printed to each stream.
    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    // Builds a shell command from XM_RENDER_PATH (a build-time definition) and the arguments,
    // redirecting both streams into files in the test folder. The arguments are pasted in
    // unquoted, so callers quote paths themselves.
    Result run(const std::string& args) {
        const std::string command = std::string(XM_RENDER_PATH) + " " + args + " > '" +
                                    (dir / "stdout").string() + "' 2> '" +
                                    (dir / "stderr").string() + "'";
        // std::system returns a wait status, not the exit code; WIFEXITED and WEXITSTATUS decode
        // it. A run ended by a signal becomes -1, which never matches the expected statuses 0, 1
        // or 2.
        const int raw = std::system(command.c_str());
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir / "stdout"),
                 readFile(dir / "stderr")};
        // Removing the captured streams keeps the folder holding only what the tests wrote
        // themselves.
        fs::remove(dir / "stdout");
        fs::remove(dir / "stderr");
        return r;
    }
    // Writes bytes to a file in the test folder and returns its path. A failed write is recorded,
    // but the path is still returned so the case goes on and fails later with a clearer message.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(xmb::writeFile(path, bytes));
        return path;
    }
    // Builds a path inside the test folder without creating anything.
    std::string path(const std::string& name) { return (dir / name).string(); }
    // Renders input with the options into the file `name`; the file's bytes.
    std::string render(const std::string& input, const std::string& options, const std::string& name = "out.wav") {
        // Input, then output, then the options: the positional order xm-render expects.
        const Result r = run(quoted(input) + " " + quoted(path(name)) + " " + options);
        // A non-zero status is reported but not fatal. The file read next is then empty or stale,
        // so the caller's comparison fails as well.
        EXPECT_EQ(r.status, 0) << options << ": " << r.err;
        return readFile(dir / name);
    }

    // The per-test temporary folder set by SetUp.
    fs::path dir;
};

// Four-row patterns at speed 6 and 125 bpm: 6 ticks of 882 frames a row.
constexpr uint32_t kRowFrames = 6 * 882;

// Builds a two-channel module with `patterns` four-row patterns and one instrument. Pattern p
// opens with note 49 + p on channel 0, so each pattern sounds different and a wrong position shows
// up in the bytes. At 882 frames a tick, a pattern lasts 4 × 5292 = 21168 frames.
xmb::Module rowsModule(std::vector<uint8_t> orders, int patterns) {
    xmb::Module m;
    m.channels = 2;
    m.orders = std::move(orders);
    for (int p = 0; p < patterns; ++p) xmb::addPattern(m, 4);
    xmb::addInstrument(m, playback::toneSample(false, 32));
    // Each pattern's first cell sets the note; every other cell stays empty.
    for (int p = 0; p < patterns; ++p) xmb::setCell(m, p, 0, 0, xmb::note(uint8_t(49 + p), 1));
    return m;
}

// Each failing load must give status 1 and exactly one line on stderr naming both the input and
// the reason. It must leave neither a WAV nor a trace file behind.
TEST_F(RenderTest, ModulesThatCannotBeLoadedExitWithOneLineAndNoOutput) {
    struct Case {
        const char* what;
        std::string input;
        const char* reason;
    };
    // Sets the module's channel field to 40 so the count in the header exceeds what the renderer
    // accepts.
    xmb::Module manyChannels = playback::musicModule();
    manyChannels.channelsField = 40;
    xmb::Module silent = rowsModule({0}, 1);
    // With its only sample emptied, the module parses but has no sound data.
    silent.instruments[0].samples[0].frames.clear();
    // Keeps only the first 17 bytes. The next test shows that a cut at 16 is refused as "not an XM
    // module", so 17 bytes are still recognized as an XM module with nothing in it.
    const std::vector<uint8_t> signature = xmb::truncated(xmb::build(silent), 17);
    const Case cases[] = {
        {"missing file", path("absent.xm"), "no such file"},
        {"a directory", dir.string(), "it is a directory"},
        {"not an XM module", write("text.xm", {'h', 'e', 'l', 'l', 'o'}), "not an XM module"},
        {"too many channels", write("channels.xm", xmb::build(manyChannels)), "too many channels"},
        {"no sample has a frame", write("silent.xm", xmb::build(silent)), "it holds no sample data"},
        {"the signature alone", write("signature.xm", signature), "it holds no sample data"},
    };
    // --trace is passed too, so a refusal must stop before either output file is opened.
    for (const Case& c : cases) {
        const Result r = run("'" + c.input + "' '" + path("out.wav") + "' --trace '" +
                             path("out.trace") + "'");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find(c.input), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
        // Counting newlines checks the message is exactly one line, with no usage text or second
        // diagnostic.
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
    // The builder records where each part landed in the byte stream. This lets cuts be placed
    // inside a given pattern, instrument or sample, whatever the sizes of the parts before it.
    xmb::Layout layout;
    const std::vector<uint8_t> whole = xmb::build(playback::musicModule(), &layout);
    // The full length is used to compute how many bytes the cut removes from the last sample.
    const size_t end = whole.size();
    struct Case {
        const char* what;
        size_t cut;
        int status;
        std::string message;
    };
    // Cases run from the earliest cut to the latest. Until some sample bytes survive, the module
    // is refused. Once some do, it plays with a warning. A cut inside the first sample also loses
    // later headers, so only a lower bound on the missing bytes can be given.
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
        // A fixed --seconds 3 makes the expected length, 3 × 44100 = 132300 frames, independent of
        // how much song the cut leaves.
        const Result r = run(quoted(input) + " " + quoted(path("out.wav")) + " --seconds 3");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (c.status == 0) {
            // rfind with start 0 is a starts-with test: the single line must begin with the
            // warning prefix and the quoted input.
            EXPECT_EQ(r.err.rfind("xm-render: warning: " + quoted(input) + " ", 0), 0u) << r.err;
            EXPECT_EQ(checkWav(readFile(path("out.wav"))), 132300u);
        } else {
            EXPECT_FALSE(fs::exists(path("out.wav")));
        }
        // Deleted each time so the next refused case's check that no output exists is meaningful.
        fs::remove(path("out.wav"));
    }
}

// Known versions must load silently. Unknown ones must load with exactly one warning line and exit
// 0.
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
    // The module is built once; each case only changes the version in its header.
    xmb::Module m = rowsModule({0}, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Builds version 1.02 for its own case and the 1.04 layout for every other case. The
        // unknown versions are then just a patched number over a 1.04 file.
        m.version = c.version == 0x0102 ? 0x0102 : 0x0104;
        std::vector<uint8_t> bytes = xmb::build(m);
        // Overwrites the header's 16-bit version field in the built bytes, after the builder has
        // laid out the file for the other version.
        xmb::patch16(bytes, 58, c.version);
        const std::string input = write("v.xm", bytes);
        const Result r = run(quoted(input) + " " + quoted(path("out.wav")) + " --frames 100");
        EXPECT_EQ(r.status, 0);
        // The whole of stderr is compared: nothing at all for a known version, otherwise the
        // single warning line with the input quoted.
        EXPECT_EQ(r.err, *c.warning ? "xm-render: warning: " + quoted(input) + " " + c.warning + "\n"
                                    : std::string());
    }
}

// Opening the output for writing would empty the module before it is read:
// the renderer refuses, whatever path leads to the module, and leaves it be.
TEST_F(RenderTest, OutputOverTheModuleIsRefusedAndTheModuleStaysWhole) {
    // The module's bytes are kept so each case can check the file is unchanged after the refused
    // run.
    const std::vector<uint8_t> bytes = xmb::build(rowsModule({0}, 1));
    const std::string module = write("song.xm", bytes);
    fs::create_directory(dir / "sub");
    // A hard link and a symbolic link are two other names for the same file. Only comparing the
    // files themselves, not the path strings, can catch them.
    fs::create_hard_link(module, dir / "hard.xm");
    fs::create_symlink(module, dir / "soft.xm");
    const std::string out = quoted(path("out.wav"));
    // sub/../song.xm reaches the module through a directory, so it differs from the module path as
    // a string.
    const std::string other = path("sub/../song.xm"), hard = path("hard.xm"), soft = path("soft.xm");
    struct Case {
        const char* what;
        std::string args;
        std::string refused;  // the output path the message names
    };
    // The message must name the output path as the user gave it, not the resolved one. The last
    // case sends the trace over the module while the WAV goes elsewhere.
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
        // The module must be byte-for-byte unchanged, which shows it was never opened for writing.
        EXPECT_EQ(readFile(module), std::string(bytes.begin(), bytes.end()));
        // Even when only the trace collides, no WAV is written, so the check comes before either
        // output is opened.
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    // Another file that exists is written over, as renderers do.
    write("old.wav", {1, 2, 3});
    // An ordinary existing file as output is overwritten: 100 frames replace its three bytes.
    const Result r = run(quoted(module) + " " + quoted(path("old.wav")) + " --frames 100");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(checkWav(readFile(path("old.wav"))), 100u);
}

// Each unwritable output must give status 1, one line naming the output, and no trace file left
// behind.
TEST_F(RenderTest, UnwritableOutputExitsWithOneAndNamesIt) {
    const std::string input = write("song.xm", xmb::build(playback::musicModule()));
    struct Case {
        std::string output;
        std::string options;
    };
    // A folder that does not exist fails when the file is opened.
    std::vector<Case> cases = {{path("no/such/dir/out.wav"), ""}};
    // On Linux, writes to /dev/full fail with ENOSPC, so these cases fail at the first write
    // instead, once with a fixed length and once with a one-pass length.
    if (fs::exists("/dev/full")) {  // a device that is never removed, however the write ends
        cases.push_back({"/dev/full", "--frames 100000"});
        cases.push_back({"/dev/full", ""});
    }
    for (const Case& c : cases) {
        // A trace is requested so the test can check a failed WAV also leaves no trace file.
        const Result r = run("'" + input + "' '" + c.output + "' " + c.options + " --trace '" +
                             path("t.txt") + "'");
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_NE(r.err.find("cannot write '" + c.output + "'"), std::string::npos) << r.err;
        // The reason must be ENOSPC from the failed write, not an error from whatever call the
        // renderer makes after it.
        if (c.output == "/dev/full") {  // the reason of the failed write, not of a later call
            EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
        }
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The trace must not exist afterwards, whether it was never created or was removed after
        // the failure.
        EXPECT_FALSE(fs::exists(path("t.txt"))) << c.output;
    }
    if (fs::exists("/dev/full")) {
        // After the failed writes, /dev/full must still be a character device. The renderer's
        // handling of a failed output must not have removed it or replaced it with a regular file.
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

// Each malformed command line must give status 2, show the usage on stderr and create no output.
TEST_F(RenderTest, BadUsageExitsWithTwoAndTheUsage) {
    const std::string input = write("song.xm", xmb::build(playback::musicModule()));
    const std::string out = path("out.wav");
    // The cases cover missing and extra positional arguments, options missing values, non-numeric,
    // negative and trailing-garbage values, nan, --frames together with --seconds, unknown
    // options, and a value on a flag. 2000000000 frames × 4 bytes is 8000000000 bytes, more than a
    // 32-bit WAV size field can hold.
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
    // --help is not an error: the usage goes to stdout, first, with status 0.
    const Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: xm-render", 0), 0u);
}

// --frames gives exactly that count. --seconds gives seconds × 44100 rounded to the nearest frame,
// and both options accept the --name=value form as well.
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

// "-" as the output sends the WAV to stdout. The bytes must equal the file render, header
// included, both for a fixed length and for one pass.
TEST_F(RenderTest, StandardOutputGetsTheSameBytesAsAFile) {
    const std::string input = write("song.xm", xmb::build(rowsModule({0, 1}, 2)));
    for (const std::string option : {"--frames 5000", ""}) {
        ASSERT_EQ(run("'" + input + "' '" + path("out.wav") + "' " + option).status, 0);
        const Result r = run("'" + input + "' - " + option);
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.out, readFile(path("out.wav"))) << option;
        // With stderr redirected to a file, the renderer must print nothing there.
        EXPECT_TRUE(r.err.empty()) << option;  // no progress when stderr is not a terminal
    }
}

// Without a length, one pass ends when the next row to play has already been played. Each case
// gives the expected number of rows, and the length is rows × 5292 frames.
TEST_F(RenderTest, OnePassEndsWhenPlaybackWouldRepeat) {
    struct Case {
        const char* what;
        xmb::Module module;
        uint32_t rows;
    };
    std::vector<Case> cases;
    // Orders 0 and 1 give 8 rows; the restart would replay order 0 row 0.
    cases.push_back({"two orders, then the restart", rowsModule({0, 1}, 2), 8});
    {
        xmb::Module m = rowsModule({0, 1, 2}, 3);
        // Pattern 2, row 1, channel 1. This gives 4 + 4 rows, then rows 0 and 1 of order 2, then
        // the jump lands on played ground: 10 rows.
        xmb::setCell(m, 2, 1, 1, xmb::effect(0xB, 1));  // back to order 1
        cases.push_back({"a jump back to an order already played", m, 10});
    }
    {
        xmb::Module m = rowsModule({0, 1}, 2);
        // Pattern 0 row 1 breaks to row 2 of order 1, so order 0 plays rows 0 and 1 and order 1
        // rows 2 and 3: 4 rows.
        xmb::setCell(m, 0, 1, 1, xmb::effect(0xD, 0x02));  // on to row 2 of order 1
        cases.push_back({"a break to rows not played yet", m, 4});
    }
    {
        xmb::Module m = rowsModule({0, 1}, 2);
        // Order 0 plays its 4 rows and order 1 rows 0 to 2. The break wraps to order 0 row 1,
        // already played: 7 rows.
        xmb::setCell(m, 1, 2, 1, xmb::effect(0xD, 0x01));  // past the last order: order 0, row 1
        cases.push_back({"a break on the last order leads back to the start", m, 7});
    }
    {
        xmb::Module m = rowsModule({0}, 1);
        xmb::setCell(m, 0, 0, 1, xmb::effect(0xE, 0x60));
        // E60 marks row 0 and E62 loops back twice, so rows 0 and 1 play three times (6 rows),
        // then rows 2 and 3: 8 rows. Repeats made by a loop do not end the pass.
        xmb::setCell(m, 0, 1, 1, xmb::effect(0xE, 0x62));  // rows 0 and 1 three times
        cases.push_back({"rows repeated by a pattern loop", m, 8});
    }
    {
        xmb::Module m = rowsModule({0, 1, 2}, 3);
        m.restart = 1;
        // Order 0 plays row 0 and jumps to order 2, which plays 4 rows: 5 rows. The pass ends at
        // the restart although its target, order 1, never played.
        xmb::setCell(m, 0, 0, 1, xmb::effect(0xB, 2));  // order 1 never plays
        cases.push_back({"restart after the last order, to an order not played", m, 5});
    }
    for (const Case& c : cases) {
        const std::string input = write("pass.xm", xmb::build(c.module));
        const Result r = run("'" + input + "' '" + path("out.wav") + "'");
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        // One pass of N rows must be exactly N × 5292 frames.
        EXPECT_EQ(checkWav(readFile(path("out.wav"))), c.rows * kRowFrames) << c.what;
    }
}

// The trace writes one line per tick, after any '#' header lines. Each line gives frame, order,
// pattern, row and tick, then per-channel fields after '|'.
TEST_F(RenderTest, TraceHasOneLinePerTickWithPositionAndChannels) {
    const std::string input = write("song.xm", xmb::build(rowsModule({0, 1}, 2)));
    ASSERT_EQ(run("'" + input + "' '" + path("out.wav") + "' --trace '" + path("t.txt") + "'")
                  .status,
              0);
    std::ifstream in(path("t.txt"));
    std::vector<std::string> lines;
    // Blank lines and '#' comment lines are skipped; only tick lines are counted.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    // One pass of this module is 8 rows of 6 ticks: 48 lines.
    ASSERT_EQ(lines.size(), 8u * 6u);
    // frame order pattern row tick | note instrument volume pan period flags ; ...
    EXPECT_EQ(lines[0].rfind("0 0 0 0 0 | 48 0 64 ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" TFV"), std::string::npos) << lines[0];
    // The second tick starts 882 frames in.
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
    // Counts the same non-comment lines as above, without storing them.
    for (std::string line; std::getline(again, line);) count += !line.empty() && line[0] != '#';
    EXPECT_EQ(count, 13);
}

// --start seeks exactly to where the song first reaches the order position:
// the bytes are those of a render from the start with the frames before it
// dropped. Order 1 of {0, 1} is first reached after 4 rows.
TEST_F(RenderTest, StartSeeksToWhereTheSongFirstReachesTheOrder) {
    // Order 1 is first reached after order 0's 4 rows, 21168 frames in. The reference render runs
    // 15000 frames past that point.
    const std::string both = write("both.xm", xmb::build(rowsModule({0, 1}, 2)));
    const uint32_t before = 4 * kRowFrames;
    const std::string whole = wavData(render(both, "--frames " + std::to_string(before + 15000), "whole.wav"));
    const std::string from1 = render(both, "--start 1 --frames 15000", "from1.wav");
    EXPECT_EQ(checkWav(from1), 15000u);
    // 4 bytes a frame, so order 1's sound begins 84672 bytes into the data.
    EXPECT_TRUE(wavData(from1) == whole.substr(size_t(before) * 4)) << "not the frames after the first 4 rows";
    // The same point by time: 4 rows are 0.48 s.
    EXPECT_TRUE(render(both, "--seek 0.48 --frames 15000", "seek.wav") == from1);
    // A seek from there counts from the order position.
    EXPECT_TRUE(wavData(render(both, "--start=1 --seek 0.1 --frames 10000", "later.wav")) ==
                whole.substr(size_t(before + 4410) * 4, 10000 * 4));
    // One pass from it ends where the pass from the start ends: at the restart.
    EXPECT_EQ(checkWav(render(both, "--start=1", "pass.wav")), 4 * kRowFrames);
    // Order 0 is the start itself.
    EXPECT_TRUE(wavData(render(both, "--start 0 --frames 15000", "from0.wav")) == whole.substr(0, 15000 * 4));

    // An order position past the end is a usage error with its own one-line message, giving the
    // song's order count.
    const Result beyond = run("'" + both + "' '" + path("out.wav") + "' --start 2");
    EXPECT_EQ(beyond.status, 2);
    EXPECT_EQ(beyond.err, "xm-render: --start 2: the song has 2 order positions\n");
    EXPECT_FALSE(fs::exists(path("out.wav")));
    // A negative, non-numeric or too-large value is rejected as malformed and gets the usage text,
    // not the order-count message.
    for (const char* bad : {"-1", "x", "256"}) {
        const Result r = run("'" + both + "' '" + path("out.wav") + "' --start " + bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("usage: xm-render"), std::string::npos) << bad;
    }
}

// An order position the song never reaches (a song within the song) starts
// afresh there: it sounds as a module of those orders alone.
TEST_F(RenderTest, StartAtAnOrderNeverReachedIsANewStart) {
    // The B00 on row 3 sends order 0 back to itself, so from the start orders 1 and 2 are never
    // reached. The restart position is 1.
    xmb::Module m = rowsModule({0, 1, 2}, 3);
    m.restart = 1;
    xmb::setCell(m, 0, 3, 1, xmb::effect(0xB, 0));  // order 0 repeats for ever
    const std::string hidden = write("hidden.xm", xmb::build(m));
    // A module of orders 1 and 2 alone, built from the same three patterns. Only 15000 frames are
    // compared, fewer than its 8 rows, so its restart makes no difference.
    const std::string alone = write("alone.xm", xmb::build(rowsModule({1, 2}, 3)));
    EXPECT_TRUE(render(hidden, "--start 1 --frames 15000", "from1.wav") ==
                render(alone, "--frames 15000", "alone.wav"));
    // One pass of it: orders 1 and 2, then the restart to order 1 repeats.
    EXPECT_EQ(checkWav(render(hidden, "--start 1", "pass.wav")), 8 * kRowFrames);
    // From the start the pass is order 0 alone.
    EXPECT_EQ(checkWav(render(hidden, "", "start.wav")), 4 * kRowFrames);
}

// The same note with E5F, rendered with and without --ft2. The sound must differ, and each trace
// must name its mode in its first line and show a different period on the first tick.
TEST_F(RenderTest, Ft2OptionPlaysFastTracker2sRulesAndTheTraceSaysSo) {
    // E5F beside the note: FT2 tunes that very note (period 4608 - 4 x 14);
    // the player's own rule tunes later notes only.
    xmb::Module m = rowsModule({0}, 1);
    // Pattern 0, row 0, channel 0: note 49, instrument 1, no volume, effect E with parameter 5F in
    // the same cell.
    xmb::setCell(m, 0, 0, 0, xmb::note(49, 1, 0, 0xE, 0x5F));
    const std::string input = write("song.xm", xmb::build(m));
    // Renders 4000 frames with a trace under the given base name, so the two modes write separate
    // files.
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
    // The trace's first line is a comment naming the playback mode.
    EXPECT_EQ(standard.rfind("# playback mode: default\n", 0), 0u) << standard.substr(0, 80);
    EXPECT_EQ(ft2.rfind("# playback mode: FastTracker 2", 0), 0u) << ft2.substr(0, 80);
    EXPECT_NE(standard.find("\n0 0 0 0 0 | 48 0 64 128 4608 T"), std::string::npos);
    // 4608 − 4 × 14 = 4552: under --ft2 the E5F already changes the period of its own note on tick
    // 0.
    EXPECT_NE(ft2.find("\n0 0 0 0 0 | 48 0 64 128 4552 T"), std::string::npos);
}

// --- Rate, float, seek, loops, batches ----------------------------------------

TEST_F(RenderTest, BadValuesOfTheNewerOptionsExitWithTwoAndWriteNothing) {
    // Each out-of-range or conflicting value of --rate, --float, --loops, --seek, --jobs and
    // --out-dir must give status 2 with the usage. It must create nothing: no WAV, no trace, and
    // nothing in the batch folder.
    const std::string input = write("song.xm", xmb::build(playback::musicModule()));
    const std::string out = quoted(path("out.wav"));
    fs::create_directory(dir / "renders");
    const std::string folder = quoted(path("renders"));
    struct Case {
        const char* what;
        std::string args;
    };
    // 384000 × 3000 = 1152000000 frames, and × 4 bytes is 4608000000, beyond the 4294967295 a WAV
    // size field holds. The batch cases also need a folder, at least one input, and no trace or
    // per-file rate problem.
    const Case cases[] = {
        {"rate below 8000", quoted(input) + " " + out + " --rate 7999"},
        {"rate above 384000", quoted(input) + " " + out + " --rate 384001"},
        {"rate 0", quoted(input) + " " + out + " --rate 0"},
        {"rate with a fraction", quoted(input) + " " + out + " --rate 44100.5"},
        {"rate negative", quoted(input) + " " + out + " --rate -44100"},
        {"rate without a value", quoted(input) + " " + out + " --rate"},
        {"float with a value", quoted(input) + " " + out + " --float=1"},
        {"loops below -1", quoted(input) + " " + out + " --loops -2 --frames 10"},
        {"loops not a number", quoted(input) + " " + out + " --loops x"},
        {"loops beyond a million", quoted(input) + " " + out + " --loops 1000001"},
        {"loops for ever without a length", quoted(input) + " " + out + " --loops -1"},
        {"seek negative", quoted(input) + " " + out + " --seek -1"},
        {"seek not a number", quoted(input) + " " + out + " --seek 1s"},
        {"seek not finite", quoted(input) + " " + out + " --seek inf"},
        {"seek nan", quoted(input) + " " + out + " --seek nan"},
        {"seek empty", quoted(input) + " " + out + " --seek="},
        {"seconds at a rate beyond a WAV file", quoted(input) + " " + out + " --rate 384000 --seconds 3000"},
        {"jobs 0", "--jobs 0 --out-dir " + folder + " " + quoted(input)},
        {"jobs beyond 256", "--jobs 257 --out-dir " + folder + " " + quoted(input)},
        {"jobs without an output folder", "--jobs 2 " + quoted(input) + " " + out},
        {"an output folder without inputs", "--out-dir " + folder},
        {"an empty output folder", "--out-dir= " + quoted(input)},
        {"a trace of a batch", "--out-dir " + folder + " --trace " + quoted(path("t.txt")) + " " + quoted(input)},
        {"a bad rate in a batch", "--out-dir " + folder + " --rate 1 " + quoted(input)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("usage: xm-render"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
        EXPECT_FALSE(fs::exists(path("t.txt")));
        // The batch folder exists before the run, so an empty folder shows no job started.
        EXPECT_TRUE(fs::is_empty(dir / "renders"));
    }
}

// --version prints one line, "xm-render " and the library's version string, on stdout with status
// 0.
TEST_F(RenderTest, VersionIsTheLibrarysVersion) {
    const Result r = run("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("xm-render ") + xmplayer_version() + "\n");
    EXPECT_TRUE(r.err.empty());
}

// The header follows --rate and --float, and the length follows the rate:
// --seconds counts at it, one pass is xmplayer_pass_frames at it.
TEST_F(RenderTest, RateAndFloatGiveTheirHeaderAndLength) {
    // The module is also loaded in memory so the library can give the one-pass length at each rate
    // for comparison.
    const xmb::Module module = rowsModule({0, 1}, 2);
    const std::vector<uint8_t> bytes = xmb::build(module);
    const std::string input = write("song.xm", bytes);
    xmplayer_module* loaded = xmplayer_load(bytes.data(), bytes.size(), nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    struct Case {
        std::string options;
        WavFormat format;
        uint64_t frames;  // 0: one pass at the rate
    };
    // The --seconds cases round to the nearest frame: 22050.2205 becomes 22050, 0.5 goes up to 1,
    // and 384000 × 0.01 is 3840 exactly. A frames value of 0 means one pass, computed below.
    const Case cases[] = {
        {"--frames 1000", {44100, false}, 1000},
        {"--rate 48000 --frames 1000", {48000, false}, 1000},
        {"--float --frames 1000", {44100, true}, 1000},
        {"--rate=22050 --float --frames 1000", {22050, true}, 1000},
        {"--rate 48000 --seconds 0.5", {48000, false}, 24000},
        {"--rate 22050 --seconds 1.00001", {22050, false}, 22050},  // 22050.2205 rounds down
        {"--rate 8000 --seconds 0.0000625", {8000, false}, 1},       // 0.5 rounds up
        {"--rate 384000 --float --seconds 0.01", {384000, true}, 3840},
        {"", {44100, false}, 0},
        {"--rate 48000", {48000, false}, 0},
        {"--rate 8000 --float", {8000, true}, 0},
        {"--rate 96000", {96000, false}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // When no length is given, the library's pass length at that case's rate is the expected
        // frame count.
        const uint64_t expected = c.frames ? c.frames : xmplayer_pass_frames(loaded, int32_t(c.format.rate), 0);
        // A pass length of zero would let an empty WAV match, so it is ruled out first.
        ASSERT_GT(expected, 0u);
        EXPECT_EQ(checkWav(render(input, c.options), c.format), expected);
    }
    // The library module is freed only after every case has used it.
    xmplayer_module_free(loaded);
}

// The float samples are the 16-bit ones before clipping: scaled to the
// 16-bit range and rounded, they give the 16-bit file; where the mix goes
// beyond full scale they go beyond 1.
TEST_F(RenderTest, FloatSamplesAreTheSixteenBitOnesBeforeClipping) {
    // Puts a note on every channel every fourth row of pattern 0, using instrument 2 with a volume
    // and effect. The summed mix then goes past full scale, which the check below requires.
    xmb::Module loud = playback::musicModule();
    for (int row = 0; row < 32; row += 4)
        for (int channel = 0; channel < 4; ++channel)
            xmb::setCell(loud, 0, row, channel, xmb::note(uint8_t(49 + channel), 2, 0x50, 0x10, 0x40));
    // The plain fixture and the loud one. Both must match sample for sample; only the loud one
    // must also exceed full scale.
    for (const xmb::Module& module : {playback::musicModule(), loud}) {
        const std::string input = write("song.xm", xmb::build(module));
        const std::string pcm = wavData(render(input, "--frames 30000", "pcm.wav"));
        const std::string floats = wavData(render(input, "--frames 30000 --float", "float.wav"));
        ASSERT_EQ(pcm.size(), 30000u * 4);
        ASSERT_EQ(floats.size(), 30000u * 8);
        size_t mismatches = 0, beyondFullScale = 0;
        // 30000 stereo frames are 60000 samples; sample i is at byte 4i in the floats and 2i in
        // the PCM.
        for (size_t i = 0; i < 60000; ++i) {
            float f;
            std::memcpy(&f, floats.data() + 4 * i, 4);  // little-endian, as the host
            // Scales by 32768 and rounds to nearest. For example, 1.2 gives 39321.6, then 39322,
            // which the clamp below turns into 32767.
            const float scaled = std::nearbyint(f * 32768.0f);
            // Clamps to the int16 range before converting, because converting an out-of-range
            // float to an integer is undefined.
            const int16_t expected = int16_t(scaled > 32767.0f ? 32767.0f : scaled < -32768.0f ? -32768.0f : scaled);
            mismatches += expected != int16_t(le16(pcm, 2 * i));
            beyondFullScale += std::fabs(f) > 1.0f;
        }
        EXPECT_EQ(mismatches, 0u);
        // For the plain module, only the match matters.
        if (&module != &loud) continue;
        EXPECT_GT(beyondFullScale, 0u) << "the loud module should clip in 16 bits";
    }
}

// --seek S writes what a render from the start writes after its first
// round(S x rate) frames, at every rate and in both formats; into a render's
// end it is refused.
TEST_F(RenderTest, SeekDropsExactlyTheFramesBefore) {
    // For each rate and format, a seek render must equal a longer render from the start with the
    // first round(seek × rate) frames dropped. Both the header and the length are checked.
    const std::string input = write("song.xm", xmb::build(playback::musicModule()));
    struct Case {
        const char* seek;
        int32_t rate;
        bool isFloat;
        uint64_t dropped;  // round(seek x rate)
    };
    // The cases land inside and exactly at the edge of the first 884-frame block, and at rates
    // other than 44100. For example, 1.23456 × 44100 = 54444.096, which becomes 54444.
    const Case cases[] = {
        {"0", 44100, false, 0},
        {"0.0001", 44100, false, 4},           // 4.41
        {"0.02", 44100, false, 882},           // inside the first 884-frame block
        {"0.020045351", 44100, false, 884},    // the second block's first frame
        {"0.5", 44100, false, 22050},
        {"1.23456", 44100, false, 54444},      // 54444.096
        {"3", 44100, true, 132300},
        {"0.5", 48000, false, 24000},
        {"1.00001", 48000, true, 48000},       // 48000.48
        {"2.5", 22050, false, 55125},
        {"0.75", 8000, false, 6000},
    };
    const uint64_t kept = 20000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.seek) + " s at " + std::to_string(c.rate));
        const std::string common = "--rate " + std::to_string(c.rate) + (c.isFloat ? " --float" : "");
        const size_t frameBytes = c.isFloat ? 8 : 4;
        // The reference render holds exactly the dropped frames plus the 20000 kept ones, so its
        // data after the drop is the expected sound.
        const std::string whole =
            wavData(render(input, common + " --frames " + std::to_string(c.dropped + kept), "whole.wav"));
        const std::string sought = render(input, common + " --seek " + c.seek + " --frames " + std::to_string(kept));
        EXPECT_EQ(checkWav(sought, {uint32_t(c.rate), c.isFloat}), kept);
        EXPECT_TRUE(wavData(sought) == whole.substr(size_t(c.dropped) * frameBytes)) << "other frames";
    }
    // One pass, sought into: the rest of it.
    const std::string pass = wavData(render(input, "", "pass.wav"));
    const std::string rest = render(input, "--seek 2");
    // Seeking 2 s, 88200 frames, into a one-pass render leaves the pass length minus 88200 frames.
    EXPECT_EQ(checkWav(rest), pass.size() / 4 - 88200);
    EXPECT_TRUE(wavData(rest) == pass.substr(88200 * 4));
    // Beyond the end of that pass there is nothing to write.
    const std::string beyond = std::to_string(double(pass.size() / 4) / 44100.0 + 0.5);
    const Result r = run(quoted(input) + " " + quoted(path("late.wav")) + " --seek " + beyond);
    EXPECT_EQ(r.status, 1);
    // A seek past a one-pass render's end fails with status 1 and this exact line, and no file is
    // created.
    EXPECT_EQ(r.err, "xm-render: --seek: the song ends before that\n");
    EXPECT_FALSE(fs::exists(path("late.wav")));
    // Playing on (a fixed length), the same point is in the second pass.
    EXPECT_EQ(checkWav(render(input, "--seek " + beyond + " --frames 1000", "loop.wav")), 1000u);
}

// --loops N plays N + 1 passes. A song that restarts at order 0 plays the same
// rows each pass; one that restarts after an intro plays the intro once.
TEST_F(RenderTest, LoopsPlayMorePasses) {
    // Restarting at order 1 makes the first pass orders 0 to 2 (12 rows), and each later pass
    // orders 1 and 2 (8 rows).
    xmb::Module intro = rowsModule({0, 1, 2}, 3);
    intro.restart = 1;  // passes after the first: orders 1 and 2, 8 rows
    const std::string plain = write("plain.xm", xmb::build(rowsModule({0, 1}, 2)));
    const std::string withIntro = write("intro.xm", xmb::build(intro));
    struct Case {
        const char* what;
        std::string input;
        std::string options;
        uint64_t frames;
    };
    // The plain module's pass is 8 rows, so --loops N gives (N + 1) × 8 rows. A length and --loops
    // together stop at whichever comes first. A frames value of 0 means two passes at 48000,
    // computed below.
    const Case cases[] = {
        {"0: one pass", plain, "--loops 0", 8 * kRowFrames},
        {"1: twice the pass", plain, "--loops 1", 2 * 8 * kRowFrames},
        {"3: four times", plain, "--loops=3", 4 * 8 * kRowFrames},
        {"1 at another rate: twice that rate's pass", plain, "--loops 1 --rate 48000", 0},
        {"with an intro: 12 rows, then 8", withIntro, "--loops 1", (12 + 8) * kRowFrames},
        {"with an intro, 2 more: 12 + 8 + 8", withIntro, "--loops 2", (12 + 8 + 8) * kRowFrames},
        {"a length ends it first", plain, "--loops 1 --frames 1000", 1000},
        {"the loops end it first", plain, "--loops 1 --frames 1000000", 2 * 8 * kRowFrames},
        {"for ever with a length", plain, "--loops -1 --frames 200000", 200000},
        {"a fixed length plays on by itself", plain, "--frames 200000", 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint64_t expected = c.frames;
        if (expected == 0) {
            // Loads the file through the library to get the pass length at 48000, where rows are
            // not a whole 5292 frames.
            xmplayer_module* module = xmplayer_load_file(c.input.c_str(), nullptr, 0);
            ASSERT_NE(module, nullptr);
            expected = 2 * xmplayer_pass_frames(module, 48000, 0);
            xmplayer_module_free(module);
        }
        // The expected header rate comes from the options string; only the case with --rate 48000
        // contains "48000".
        const bool rate48 = c.options.find("48000") != std::string::npos;
        EXPECT_EQ(checkWav(render(c.input, c.options), {rate48 ? 48000u : 44100u, false}), expected);
    }
    // The passes are the first frames of the render that plays on.
    const std::string twice = render(plain, "--loops 1", "twice.wav");
    // Two passes must equal the first 2 × 42336 frames of an endless render, header included, so
    // looping adds nothing at the pass boundary.
    EXPECT_TRUE(twice == render(plain, "--frames " + std::to_string(2 * 8 * kRowFrames), "on.wav"));
}

// Several inputs on two threads: each output holds exactly what a render of
// that input alone writes; a failing input costs one line and exit status 1,
// and the others are written.
TEST_F(RenderTest, JobsWriteWhatOneByOneRendersWrite) {
    // Inputs come from two folders, so two of them share the base name a.xm.
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "in" / "other");
    xmb::Module restarting = rowsModule({0, 1, 2}, 3);
    restarting.restart = 1;
    struct Input {
        std::string path;
        std::string output;  // the name in the folder
    };
    // Output names come from the input's base name with .wav. A name already taken gets "-2", and
    // a name taken by that step in turn gets "-2" again: a.wav, a-2.wav, then a-2-2.wav. An input
    // without an extension keeps its whole name.
    const std::vector<Input> inputs = {
        {write("in/a.xm", xmb::build(rowsModule({0, 1}, 2))), "a.wav"},
        {write("in/music.xm", xmb::build(playback::musicModule())), "music.wav"},
        {write("in/other/a.xm", xmb::build(restarting)), "a-2.wav"},  // the same name
        {write("in/a-2.xm", xmb::build(playback::musicModule(40))), "a-2-2.wav"},  // the name just given
        {write("in/noext", xmb::build(playback::musicModule(55))), "noext.wav"},
    };
    // A file that is not a module, placed in the middle of the list so the inputs after it must
    // still be rendered.
    const std::string broken = write("in/broken.xm", {'n', 'o', 't', ' ', 'x', 'm'});
    // Each option set runs the batch: one pass, then length with rate, float with seconds, start
    // with seek, and loops with --ft2.
    const std::string options[] = {
        "",
        "--frames 30000 --rate 48000",
        "--float --seconds 0.5",
        "--start 1 --seek 0.1 --frames 20000",
        "--loops 1 --ft2",
    };
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        const fs::path out = dir / "out";
        // Each option set starts with an empty output folder, so every file counted was written by
        // that run.
        fs::remove_all(out);
        fs::create_directory(out);
        std::string args = "--jobs 2 --out-dir " + quoted(out.string()) + " " + option;
        for (size_t i = 0; i < inputs.size(); ++i) {
            (args += ' ') += quoted(inputs[i].path);
            // The broken input is inserted after the second good one.
            if (i == 1) (args += ' ') += quoted(broken);
        }
        const Result r = run(args);
        // One failed input makes the whole batch exit 1.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The single line on stderr is the load error for the broken input only.
        EXPECT_EQ(r.err.rfind("xm-render: cannot load " + quoted(broken) + ": not an XM module", 0), 0u) << r.err;
        size_t written = 0;
        // Only regular files are counted: one per good input, none for the broken one.
        for (const auto& entry : fs::directory_iterator(out)) written += entry.is_regular_file();
        EXPECT_EQ(written, inputs.size());
        for (const Input& input : inputs) {
            SCOPED_TRACE(input.path);
            // Each batch output must equal a render of that input alone with the same options.
            const std::string alone = render(input.path, option, "alone.wav");
            ASSERT_GT(alone.size(), 44u);
            EXPECT_TRUE(readFile(out / input.output) == alone) << input.output << " differs";
        }
    }
    // All good: status 0, nothing said; one job does the same.
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    // With only good inputs and one job, the exit status is 0 and stderr is empty.
    const Result r = run("--jobs 1 --out-dir " + quoted(path("out")) + " --frames 5000 " + quoted(inputs[0].path) +
                         " " + quoted(inputs[1].path));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_TRUE(readFile(dir / "out" / "a.wav") == render(inputs[0].path, "--frames 5000", "alone.wav"));
    // A folder that does not exist: every input fails, one line each.
    const Result missing = run("--jobs 2 --out-dir " + quoted(path("absent")) + " " + quoted(inputs[0].path) + " " +
                               quoted(inputs[1].path));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 2) << missing.err;
    EXPECT_NE(missing.err.find("cannot write " + quoted(path("absent/a.wav"))), std::string::npos) << missing.err;
}

// --- Mute and solo -------------------------------------------------------------

// --mute and --solo leave channels out of the mix, from the first frame
// written: the bytes are a player's with those channels muted, after a seek
// or a start order too (a seek mixes the block it lands in, so the channels
// must be muted before it); every channel muted is silence.
TEST_F(RenderTest, MuteAndSoloLeaveChannelsOut) {
    // Each render is compared with the library player, set up the same way, over 60000 frames.
    const xmb::Module music = playback::musicModule();  // 4 channels
    const std::vector<uint8_t> bytes = xmb::build(music);
    const std::string input = write("song.xm", bytes);
    xmplayer_module* module = xmplayer_load(bytes.data(), bytes.size(), nullptr, 0);
    ASSERT_NE(module, nullptr);
    struct Case {
        const char* options;
        uint32_t muted;  // bit per channel, 0 for channel 1
        uint64_t seek;   // frames the options seek to
        uint32_t flags;
    };
    // Bit i of muted is channel i + 1. Duplicates in a list collapse, --solo N mutes every other
    // channel, and --solo with --mute of the same channel mutes all four.
    const Case cases[] = {
        {"--mute 2", 0b0010, 0, 0},
        {"--mute 1,3", 0b0101, 0, 0},
        {"--mute 2-4", 0b1110, 0, 0},
        {"--mute=1,1-1", 0b0001, 0, 0},
        {"--solo 3", 0b1011, 0, 0},
        {"--solo 3 --mute 3", 0b1111, 0, 0},
        {"--mute 1 --seek 0.5", 0b0001, 22050, 0},
        {"--solo 4 --start 1 --ft2", 0b0111, 0, XMPLAYER_FT2},
    };
    const uint32_t frames = 60000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string written =
            wavData(render(input, std::string(c.options) + " --frames " + std::to_string(frames)));
        // A player at 44100 with the case's flags stands for what the renderer should do.
        xmplayer* player = xmplayer_create(module, 44100, c.flags);
        ASSERT_NE(player, nullptr);
        // Loops are set to -1 because a fixed-length render plays past the song's end.
        xmplayer_set_loops(player, -1);  // as a fixed length plays
        // Channels are muted before any seek, because a seek mixes the block it lands in.
        for (int32_t channel = 0; channel < 4; channel++) xmplayer_mute_channel(player, channel, c.muted >> channel & 1);
        // The --start 1 case moves the player to order 1, row 0.
        if (std::string(c.options).find("--start 1") != std::string::npos) {
            ASSERT_TRUE(xmplayer_seek_order(player, 1, 0));
        }
        if (c.seek) {
            ASSERT_TRUE(xmplayer_seek_frame(player, c.seek));
        }
        std::vector<int16_t> pcm(size_t(frames) * 2);
        // The player must fill all 60000 frames.
        ASSERT_EQ(xmplayer_render_s16(player, pcm.data(), int32_t(frames)), int32_t(frames));
        xmplayer_free(player);
        // The WAV data is compared with the player's int16 buffer as raw bytes, which assumes a
        // little-endian host, as the float test does.
        EXPECT_TRUE(written == std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2))
            << "not the player's sound with those channels muted";
        const bool silent = std::all_of(pcm.begin(), pcm.end(), [](int16_t v) { return v == 0; });
        // Silence must happen exactly when all four channels are muted, and never otherwise.
        EXPECT_EQ(silent, c.muted == 0b1111);
    }
    // Each channel muted alone changes the sound: the fixture sounds on all four.
    const std::string all = wavData(render(input, "--frames 60000", "all.wav"));
    // Muting any one channel alone must change the bytes, which shows all four channels sound in
    // the fixture.
    for (const char* one : {"--mute 1", "--mute 2", "--mute 3", "--mute 4"})
        EXPECT_FALSE(wavData(render(input, std::string(one) + " --frames 60000")) == all) << one;
    xmplayer_module_free(module);
}

TEST_F(RenderTest, BadMuteAndSoloExitWithTwoAndWriteNothing) {
    // The module has 4 channels, so the channel range check here is against 4.
    const std::string input = write("song.xm", xmb::build(playback::musicModule()));  // 4 channels
    const std::string out = quoted(path("out.wav"));
    struct Case {
        const char* what;
        std::string args;
        const char* error;  // the whole of standard error; null: a reason, then the usage
    };
    // Malformed lists, out-of-range numbers, and --solo with more than one channel are usage
    // errors. Channels that parse but exceed the song's count get a one-line message of their own,
    // still with status 2.
    const Case cases[] = {
        {"channel 0", "--mute 0", nullptr},
        {"beyond 32", "--mute 33", nullptr},
        {"an empty piece", "--mute 1,,2", nullptr},
        {"a trailing comma", "--mute 1,", nullptr},
        {"a range backwards", "--mute 3-2", nullptr},
        {"an open range", "--mute 2-", nullptr},
        {"not a number", "--mute one", nullptr},
        {"empty", "--mute=", nullptr},
        {"solo of two", "--solo 1,2", nullptr},
        {"solo of 0", "--solo 0", nullptr},
        {"mute in a batch", "--mute 1 --out-dir " + quoted(path("renders")), nullptr},
        {"a channel beyond the song", "--mute 2,5", "xm-render: channel 5: the song has 4 channels\n"},
        {"solo beyond the song", "--solo 9", "xm-render: channel 9: the song has 4 channels\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The options follow an input and an output, so the batch case mixes --out-dir with
        // positional outputs.
        const Result r = run(quoted(input) + " " + out + " " + c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        if (c.error) {
            EXPECT_EQ(r.err, c.error);
        } else {
            EXPECT_NE(r.err.find("usage: xm-render"), std::string::npos) << r.err;
        }
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    const Result help = run("--help");
    // The usage text must list both options.
    EXPECT_NE(help.out.find("--mute LIST"), std::string::npos);
    EXPECT_NE(help.out.find("--solo N"), std::string::npos);
}

// What the device plays through the real mixer thread is what xm-render writes.
class RenderMatchesDeviceTest : public playback::PlaybackTest {};

// Plays the file through the engine and the test device, capturing the bytes that reach the
// device. It returns an empty vector if the song cannot be loaded. Teardown runs in reverse order
// of setup: stop playback, then free the player, then free the song.
std::vector<uint8_t> playFileOnTestDevice(const std::string& file, uint32_t bytes) {
    engine::Song* song = engine::loadSongFromFile(file.c_str(), nullptr, 0);
    EXPECT_NE(song, nullptr) << file;
    if (!song) return {};
    // Created at the engine's default rate, the same rate xm-render uses when given no --rate.
    engine::Player* player = engine::createPlayer(song, engine::kDefaultRate, engine::PLAYBACK_DEFAULT);
    player->loops = -1;  // as the device plays: on past the song's end
    EXPECT_TRUE(engine::startPlayback(player)) << engine::lastPlaybackError();
    // Plays until the device has received the requested byte count.
    playback::playOn(bytes, 37 * kBlockBytes + 8);
    std::vector<uint8_t> played = platform::testWaveOutCapture();
    engine::stopPlayback();
    engine::freePlayer(player);
    engine::freeSong(song);
    return played;
}

// The render must be byte-identical to the device capture after the 44-byte header. Both the built
// fixture and a module from the corpus folder are checked; if the corpus module is absent, the
// test fails unless skipping the corpus was requested.
TEST_F(RenderMatchesDeviceTest, RendererWritesExactlyWhatTheDevicePlays) {
    // This fixture is not RenderTest, so it makes and removes its own temporary folder.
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
    // 3 × 88400 is 300 blocks of 884 frames. The extra 1234 frames end 350 frames into a block, so
    // the comparison covers a partial final block.
    const uint32_t frames = 3 * 88400 + 1234;
    for (const std::string& input : inputs) {
        const std::string out = (dir / "out.wav").string();
        const std::string command = std::string(XM_RENDER_PATH) + " '" + input + "' '" + out +
                                    "' --frames " + std::to_string(frames);
        // std::system returns 0 only when the renderer exited normally with status 0.
        ASSERT_EQ(std::system(command.c_str()), 0) << input;
        const std::string wav = readFile(out);
        ASSERT_EQ(checkWav(wav), frames);
        // The device is asked for the same length in bytes, 4 per 16-bit stereo frame.
        const std::vector<uint8_t> played = playFileOnTestDevice(input, frames * 4);
        ASSERT_EQ(played.size(), size_t(frames) * 4) << input;
        // The capture is compared with the WAV data starting after the 44-byte header.
        EXPECT_TRUE(std::equal(played.begin(), played.end(),
                               reinterpret_cast<const uint8_t*>(wav.data()) + 44))
            << input;
    }
    fs::remove_all(dir);
}

}  // namespace
