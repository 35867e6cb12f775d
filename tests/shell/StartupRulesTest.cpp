/*
 * Checks the rules applied at program start: the JSON options file, the command line, the display
 * scale, the camera's first settings and the lock that guards the M2 image folder. The file tests
 * work on real files inside a TempFolder, so each begins from an empty directory, and they compare
 * whole file contents byte for byte. The camera tests run the defaults against FakeCamera, which
 * records what it is told. The lock tests depend on object lifetime: whether a second lock may
 * empty the folder is decided by whether the first object still exists.
 */
#include "shell/CameraDefaults.h"
#include "shell/CommandLine.h"
#include "shell/M2FolderLock.h"
#include "shell/StartupConfig.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace lumetra::shell;
namespace fs = std::filesystem;

namespace {

// A fresh directory for one test, removed with its contents when the object goes out of scope.
// Declare it before anything that keeps files open in it, so that it is destroyed last.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "lumetra-shell-XXXXXX").string();
        // mkdtemp replaces the six X's inside the pattern's own buffer and returns a pointer to
        // it, so the buffer must be writable; path takes its own copy before the pattern goes
        // away.
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal here instead of throwing, which in a
        // destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const fs::path& p, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test loads it. Missing parent folders are not created.
    std::ofstream(p, std::ios::binary) << text;
}

// The exact text written for all options off, both on a first start and in place of a bad file.
// Indentation, member order and the final newline all count, because the tests compare it as a
// string.
const char* kAllFalse = "{\n"
                        "    \"startup\": {\n"
                        "        \"auto_connect\": false,\n"
                        "        \"minimize\": false,\n"
                        "        \"pipeline_on\": false\n"
                        "    }\n"
                        "}\n";

} // namespace

TEST(StartupConfig, FirstStartCreatesTheFileByteForByte) {
    TempFolder tmp;
    // This folder does not exist yet: loading has to create it as well as the file.
    const auto folder = tmp.path / "Norvexa";
    const auto result = loadStartupConfig(folder);
    EXPECT_EQ(result.path, folder / "PC-LumetraConfig.json");
    EXPECT_EQ(result.options, StartupOptions{});
    EXPECT_EQ(readAll(result.path), kAllFalse);
}

TEST(StartupConfig, SavedOptionsAreReadBack) {
    TempFolder tmp;
    // The values are given in member order, which is not the file's order: the false in second
    // place comes out as auto_connect, the first member in the JSON.
    const StartupOptions options{true, false, true};
    ASSERT_TRUE(saveStartupConfig(tmp.path / kStartupConfigName, options));
    EXPECT_EQ(readAll(tmp.path / kStartupConfigName),
              "{\n    \"startup\": {\n        \"auto_connect\": false,\n"
              "        \"minimize\": true,\n        \"pipeline_on\": true\n    }\n}\n");
    const auto result = loadStartupConfig(tmp.path);
    EXPECT_EQ(result.options, options);
    // A good file is left as it is; only unusable content sets this flag.
    EXPECT_FALSE(result.rewritten);
}

TEST(StartupConfig, ExtraMembersAreIgnoredAndDroppedAtTheNextSave) {
    TempFolder tmp;
    writeAll(tmp.path / kStartupConfigName,
             R"({"old": 3, "startup": {"auto_connect": true, "minimize": false,
                 "pipeline_on": false, "colour": "red"}})");
    const auto result = loadStartupConfig(tmp.path);
    EXPECT_TRUE(result.options.autoConnect);
    ASSERT_TRUE(saveStartupConfig(result.path, result.options));
    // Saving writes the options alone rather than merging them into the existing JSON, so unknown
    // members do not survive.
    EXPECT_EQ(readAll(result.path).find("old"), std::string::npos);
}

TEST(StartupConfig, BadFilesGiveAllOffAndAreRewritten) {
    // A file is taken whole or not at all: one missing or mistyped member turns everything off,
    // even where the others are valid and true. Numbers and strings do not pass for booleans,
    // member names are case-sensitive and JSON comments are refused.
    const char* bad[] = {
        "",
        "{ not json",
        R"({"startup": {"auto_connect": true, "minimize": true, /* c */ "pipeline_on": true}})",
        R"([true, true, true])",
        R"({"startup": true})",
        R"({"startup": {"auto_connect": true, "minimize": true}})",
        R"({"startup": {"auto_connect": 1, "minimize": true, "pipeline_on": true}})",
        R"({"startup": {"auto_connect": "true", "minimize": true, "pipeline_on": true}})",
        R"({"Startup": {"auto_connect": true, "minimize": true, "pipeline_on": true}})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        TempFolder tmp;
        writeAll(tmp.path / kStartupConfigName, text);
        const auto result = loadStartupConfig(tmp.path);
        EXPECT_EQ(result.options, StartupOptions{});
        EXPECT_TRUE(result.rewritten);
        EXPECT_EQ(readAll(result.path), kAllFalse);
    }
}

TEST(StartupConfig, AFolderThatCannotBeMadeLeavesThePathEmpty) {
    TempFolder tmp;
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // the user's permissions are.
    writeAll(tmp.path / "file", "x");
    const auto result = loadStartupConfig(tmp.path / "file" / "Norvexa");
    EXPECT_TRUE(result.path.empty());
    EXPECT_EQ(result.options, StartupOptions{});
    // The empty path left by the failed load can be passed straight on to a save, which returns
    // false.
    EXPECT_FALSE(saveStartupConfig(result.path, StartupOptions{true, true, true}));
}

TEST(CommandLine, Forms) {
    const auto words = defaultServiceWords();
    struct Case {
        std::string raw;
        bool service;
        bool qualification;
        StartupFileMode mode;
        bool textKept;
    };
    // Switches match only as the whole line, in either letter case, so a stray space or extra word
    // voids them. File endings are case-sensitive, need a name before them, and the last one
    // decides: x.m2nvx.lmt is an image file.
    const std::vector<Case> cases = {
        {"", false, false, StartupFileMode::None, false},
        {words[0], true, false, StartupFileMode::None, false},
        {words[1], true, false, StartupFileMode::None, false},
        {words[2], true, false, StartupFileMode::None, false},
        {"/qualification", false, true, StartupFileMode::None, false},
        {"/QUALIFICATION", false, true, StartupFileMode::None, false},
        {"/QUALIFICATION x", false, false, StartupFileMode::None, false},
        {" /QUALIFICATION", false, false, StartupFileMode::None, false},
        {words[0] + " ", false, false, StartupFileMode::None, false},
        {"/unknown", false, false, StartupFileMode::None, false},
        {"/home/u/beam.lmt", false, false, StartupFileMode::ImageFile, true},
        {"\"/home/u/my beam.lmt\"", false, false, StartupFileMode::ImageFile, true},
        {"a.lmt", false, false, StartupFileMode::ImageFile, true},
        {".lmt", false, false, StartupFileMode::None, false},
        {"beam.LMT", false, false, StartupFileMode::None, false},
        {"/data/run.m2nvx", false, false, StartupFileMode::M2BeamFile, true},
        {".m2nvx", false, false, StartupFileMode::None, false},
        {"x.m2nvx.lmt", false, false, StartupFileMode::ImageFile, true},
        {"/data/other.txt", false, false, StartupFileMode::None, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto info = parseCommandLine(c.raw, words);
        EXPECT_EQ(info.serviceMode, c.service);
        EXPECT_EQ(info.qualification, c.qualification);
        EXPECT_EQ(info.fileMode, c.mode);
        EXPECT_EQ(info.commandLineDone, !c.textKept);
        // The text is kept only for a file to open, and then exactly as typed, with any
        // surrounding quotes still on it.
        EXPECT_EQ(info.text, c.textKept ? c.raw : std::string());
    }
}

TEST(CommandLine, ServiceWordsAreASettingInAnyLetterCase) {
    const std::array<std::string, 3> words = {"/ALPHA", "/BETA", "/GAMMA"};
    EXPECT_TRUE(parseCommandLine("/beta", words).serviceMode);
    EXPECT_FALSE(parseCommandLine(defaultServiceWords()[0], words).serviceMode);
    EXPECT_FALSE(parseCommandLine("", {"", "", ""}).serviceMode);
}

// The factor is the icon size over 16, for example 20 / 16 = 1.25, and never falls below 1: size
// 12 would give 0.75 but yields 1.0.
TEST(DisplayScale, FromSmallIconSize) {
    EXPECT_EQ(displayScaleFactor(16), 1.0);
    EXPECT_EQ(displayScaleFactor(24), 1.5);
    EXPECT_EQ(displayScaleFactor(12), 1.0);
    EXPECT_EQ(displayScaleFactor(32), 2.0);
    EXPECT_EQ(displayScaleFactor(20), 1.25);
}

namespace {

class FakeCamera : public StartupCamera {
public:
    bool cameraListEmpty() const override { return empty; }
    bool hasTransferBuffers() const override { return buffers; }
    bool fourMegapixelSensor() const override { return fourMp; }
    int bitDepth() const override { return bits; }
    void setExposureSeconds(float s) override { exposure = s; }
    // at() throws on an index outside the 256 bytes, so a wrong offset fails the test instead of
    // corrupting memory.
    void setControlByte(int index, std::uint8_t v) override { block.at(index) = v; }
    void sendControlBlock() override { ++sends; }
    void setGain(float g) override { gain = g; }
    void setRequestedPixelFactor(int f) override { pixelFactor = f; }
    void setRequestedSubSampling(int m) override { subSampling = m; }

    bool empty = false, buffers = true, fourMp = true;
    int bits = 12;
    float exposure = 0, gain = 0;
    // The pixel factor and sub-sampling start away from the defaults of 1 and 0, so a test can
    // tell a reset from a call that never came.
    int pixelFactor = 4, subSampling = 2, sends = 0;
    std::array<std::uint8_t, 256> block{};
};

} // namespace

// The exposure of 0.2 s is 19375 lines at 12 bits, which is 0x4BAF, stored low byte first: AF, 4B,
// 00.
TEST(CameraDefaults, TwelveBitsWriteAF4B00IntoBytes42To44) {
    FakeCamera camera;
    CamSetupDefaults setup{};
    // An arbitrary width, to show that the defaults overwrite what the setup held before.
    setup.width = 17;
    EXPECT_EQ(applyCameraDefaults(camera, setup), CameraDefaultsResult::Done);
    EXPECT_EQ(camera.block[42], 0xAF);
    EXPECT_EQ(camera.block[43], 0x4B);
    EXPECT_EQ(camera.block[44], 0x00);
    EXPECT_EQ(camera.sends, 1);
    EXPECT_FLOAT_EQ(camera.exposure, 0.2f);
    EXPECT_EQ(camera.gain, 1.0f);
    EXPECT_EQ(camera.pixelFactor, 1);
    EXPECT_EQ(camera.subSampling, 0);
    EXPECT_EQ(setup.width, 2048);
    EXPECT_EQ(setup.height, 2048);
    EXPECT_EQ(setup.exposureMs, 200.0);
}

TEST(CameraDefaults, ExposureLines) {
    EXPECT_EQ(exposureLinesFor(0.2, 12), 19375u);
    // 0.2 / 8.6e-6 - 4.3 is about 23251.5, and the fraction is cut off, not rounded. Very short or
    // zero exposures still give one line.
    EXPECT_EQ(exposureLinesFor(0.2, 10), 23251u); // 0.2 / 8.6e-6 - 4.3
    EXPECT_EQ(exposureLinesFor(0.0, 12), 1u);
    EXPECT_EQ(exposureLinesFor(0.00006, 12), 1u);
}

TEST(CameraDefaults, TwoMegapixelSensorAndMissingCameraOrBuffers) {
    FakeCamera twoMp;
    twoMp.fourMp = false;
    CamSetupDefaults setup{};
    applyCameraDefaults(twoMp, setup);
    EXPECT_EQ(setup.height, 1088);

    FakeCamera none;
    none.empty = true;
    // No camera counts as done, not as an error, and nothing is sent.
    EXPECT_EQ(applyCameraDefaults(none, setup), CameraDefaultsResult::Done);
    EXPECT_EQ(none.sends, 0);

    FakeCamera noBuffers;
    noBuffers.buffers = false;
    EXPECT_EQ(applyCameraDefaults(noBuffers, setup), CameraDefaultsResult::NoTransferBuffers);
    EXPECT_EQ(noBuffers.sends, 0);
    // Still the starting value: without transfer buffers the function returns before it touches
    // the pixel factor.
    EXPECT_EQ(noBuffers.pixelFactor, 4);
}

TEST(M2FolderLock, OnlyTheFirstInstanceEmptiesTheFolder) {
    TempFolder tmp;
    const auto folder = tmp.path / "Norvexa M2";
    // The lock file's parent folder is not created here, so taking the lock has to make it.
    const auto lockFile = tmp.path / "Norvexa" / "m2-folder.lock";
    fs::create_directories(folder / "sub");
    writeAll(folder / "sub" / "image1.lmt", "first");

    M2FolderLock first(lockFile);
    EXPECT_TRUE(first.clearIfAlone(folder));
    // Emptied; the folder itself stays.
    EXPECT_TRUE(fs::is_directory(folder) && fs::is_empty(folder));
    EXPECT_TRUE(first.held());

    // The first instance writes M2 images; a second one starts and must keep them.
    fs::create_directories(folder);
    writeAll(folder / "image1.lmt", "first");
    {
        // Both locks live in this one process, so the lock must belong to the object; one held per
        // process would let the second succeed. The first stays in scope throughout and keeps its
        // hold.
        M2FolderLock second(lockFile);
        EXPECT_FALSE(second.clearIfAlone(folder));
        EXPECT_TRUE(fs::exists(folder / "image1.lmt"));
    }
}

TEST(M2FolderLock, AfterTheOtherInstanceEndedTheFolderIsEmptied) {
    TempFolder tmp;
    const auto folder = tmp.path / "Norvexa M2";
    const auto lockFile = tmp.path / "m2-folder.lock";
    {
        // The inner scope stands for the earlier instance's run: its destructor releases the lock,
        // though the lock file may remain, before the next one tries.
        M2FolderLock earlier(lockFile);
        earlier.clearIfAlone(folder);
    }
    fs::create_directories(folder);
    M2FolderLock next(lockFile);
    EXPECT_TRUE(next.clearIfAlone(folder));
    EXPECT_TRUE(fs::is_directory(folder) && fs::is_empty(folder));
}
