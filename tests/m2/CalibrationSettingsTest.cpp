/*
 * Pins the two on-disk layouts of CM2CalibrationSettings to fixed bytes and checks what Save and
 * Load leave behind when they fail. The fixture gives each test an empty temporary folder, a raw
 * byte writer and reader that bypass the class under test, and a ready Moving Stage record.
 * Expected bytes come from hex strings, so Save and Load are each checked against the strings and
 * not against one another. Some tests count the entries of the folder, which works only because
 * SetUp empties it first.
 */
#include "m2/CM2CalibrationSettings.h"

#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumetra::platform::ArchiveException;

// Blanks are grouping only and are dropped before the digits are paired. The bound i + 1 < size()
// keeps an empty string from underflowing and leaves out an odd last digit.
std::vector<std::uint8_t> fromHex(std::string hex) {
    std::erase(hex, ' ');
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The files as the calibration pages write them: a Moving Stage calibration and a Real Time one.
const std::string kMode0 = "00000000 00000544 00004843 00000000 0000F042 00000000A06CB640 "
                           "000000004037B540 0000000000002440 00000000E001B440 "
                           "0000000080CCB240 0000000000147E40";
// Values are little-endian: 00009643 is the float 0x43960000, which is 300. This layout is 20
// bytes, while the Moving Stage one adds six doubles to reach 68.
const std::string kMode1 = "01000000 33331E44 00009643 00000000 00007A43";

class CalibrationFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own name is part of the path, so tests of this fixture do not share a folder.
        dir = fs::temp_directory_path() /
              ("m2cal-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was interrupted may have left files here, and they would upset the directory
        // counts.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir / name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is returned.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    static std::vector<std::uint8_t> read(const fs::path& p) {
        // A file that cannot be opened reads as an empty vector, so a missing file shows up as a
        // byte mismatch.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static CM2CalibrationSettings movingStage() {
        CM2CalibrationSettings s;
        s.m_mode = CM2CalibrationSettings::kMovingStage;
        s.m_wavelength = 532;
        s.m_focalLength = 200;
        s.m_lensSensorDistance = 120;
        // The waists are multiples of 1/8 and exact in binary, which lets the tests compare them
        // with EXPECT_EQ.
        s.m_waist1X = 5740.625;
        s.m_waist1Y = 5431.25;
        s.m_moveDistance = 10;
        s.m_waist2X = 5121.875;
        s.m_waist2Y = 4812.5;
        s.m_referencePosition = 481.25;
        return s;
    }

    fs::path dir;
};

TEST_F(CalibrationFile, SavesTheGoldenBytesOfEachMode) {
    CM2CalibrationSettings s = movingStage();
    s.Save(dir / "stage.m2");
    EXPECT_EQ(read(dir / "stage.m2"), fromHex(kMode0));

    // The record still holds its waists from the first save. The 20 bytes expected below show that
    // the mode alone decides whether they are written.
    s.m_mode = CM2CalibrationSettings::kRealTime;
    s.m_wavelength = 632.8f;
    s.m_focalLength = 300;
    s.m_lensSensorDistance = 250;
    s.Save(dir / "stage.m2"); // replaces the longer file whole
    EXPECT_EQ(read(dir / "stage.m2"), fromHex(kMode1));
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(CalibrationFile, LoadsTheGoldenFiles) {
    CM2CalibrationSettings s;
    s.Load(write("stage.m2", fromHex(kMode0)));
    // The record starts from its defaults here, so these values come from the file's bytes.
    EXPECT_EQ(s.m_mode, 0);
    EXPECT_EQ(s.m_wavelength, 532.0f);
    EXPECT_EQ(s.m_focalLength, 200.0f);
    EXPECT_EQ(s.m_lensSensorDistance, 120.0f);
    EXPECT_EQ(s.m_waist1X, 5740.625);
    EXPECT_EQ(s.m_waist1Y, 5431.25);
    EXPECT_EQ(s.m_moveDistance, 10.0);
    EXPECT_EQ(s.m_waist2X, 5121.875);
    EXPECT_EQ(s.m_waist2Y, 4812.5);
    EXPECT_EQ(s.m_referencePosition, 481.25);

    // A Real Time file holds no Moving Stage block: the record keeps its own.
    s.Load(write("rt.m2", fromHex(kMode1)));
    EXPECT_EQ(s.m_mode, 1);
    EXPECT_EQ(s.m_wavelength, 632.8f);
    EXPECT_EQ(s.m_focalLength, 300.0f);
    EXPECT_EQ(s.m_lensSensorDistance, 250.0f);
    EXPECT_EQ(s.m_waist2X, 5121.875);
    EXPECT_EQ(s.m_referencePosition, 481.25);
}

// A file that is not a whole calibration changes nothing, says why, and is left as it was.
TEST_F(CalibrationFile, RefusesFilesThatAreNotWhole) {
    const auto mode0 = fromHex(kMode0);
    const auto mode1 = fromHex(kMode1);
    // Both helpers take the bytes by value, so each case damages its own copy. The offsets used
    // below are 4 for the wavelength, 8 for the focal length and 16 for the distance; memcpy
    // avoids any need for alignment.
    auto withFloat = [](std::vector<std::uint8_t> bytes, std::size_t at, float v) {
        std::memcpy(bytes.data() + at, &v, 4);
        return bytes;
    };
    auto withMode = [](std::vector<std::uint8_t> bytes, std::uint8_t mode) {
        bytes[0] = mode;
        return bytes;
    };
    // The cases cover length, mode and value range. The bad distances sit behind a valid mode,
    // wavelength and focal length, so a loader that assigned fields while reading would already
    // have changed the record when it threw.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"67-byte mode 0", {mode0.begin(), mode0.end() - 1}},
        {"19-byte mode 1", {mode1.begin(), mode1.end() - 1}},
        {"mode 3", withMode(mode1, 3)},
        {"wavelength 0", withFloat(mode1, 4, 0.0f)},
        {"focal length NaN", withFloat(mode1, 8, std::numeric_limits<float>::quiet_NaN())},
        {"distance -120", withFloat(mode0, 16, -120.0f)},
        {"distance infinite", withFloat(mode1, 16, std::numeric_limits<float>::infinity())},
    };
    for (const auto& c : cases) {
        const fs::path p = write("bad.m2", c.bytes);
        CM2CalibrationSettings s = movingStage();
        // No case file holds mode 2. This matters for the files made from mode0, whose wavelength
        // and focal length equal those of the record: there a changed mode is what would reveal a
        // partial load.
        s.m_mode = 2;
        const CM2CalibrationSettings before = s;
        EXPECT_THROW(s.Load(p), ArchiveException) << c.what;
        EXPECT_EQ(s.m_mode, before.m_mode) << c.what;
        EXPECT_EQ(s.m_wavelength, before.m_wavelength) << c.what;
        EXPECT_EQ(s.m_focalLength, before.m_focalLength) << c.what;
        EXPECT_EQ(s.m_waist1X, before.m_waist1X) << c.what;
        EXPECT_EQ(read(p), c.bytes) << c.what;
    }
}

// Loading reads only: a missing file is an error and is not created.
TEST_F(CalibrationFile, LoadingAMissingFileCreatesNothing) {
    CM2CalibrationSettings s;
    EXPECT_THROW(s.Load(dir / "missing.m2"), ArchiveException);
    EXPECT_FALSE(fs::exists(dir / "missing.m2"));
}

// A save that cannot be completed (here the name is taken by a folder) raises and leaves
// nothing of its own behind.
TEST_F(CalibrationFile, FailedSaveLeavesNothingBehind) {
    // The inner folder makes the target non-empty, so a plain remove cannot clear it out of the
    // way of the save.
    fs::create_directories(dir / "taken.m2" / "inside");
    EXPECT_THROW(movingStage().Save(dir / "taken.m2"), ArchiveException);
    EXPECT_TRUE(fs::is_directory(dir / "taken.m2" / "inside"));
    // The one entry is the folder itself; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

} // namespace
