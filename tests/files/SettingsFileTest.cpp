// The .nvx layout byte by byte, the older versions, and files that are cut or corrupt.
#include "files/SettingsFile.h"
#include "camera/CamSetupModel.h"
#include "files/AcquisitionPageModel.h"
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using lumetra::files::SettingsFile;
using lumetra::files::SettingsFileRead;
using lumetra::platform::Archive;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the float's bytes in the machine's own order. The expected tables in these tests are
// little-endian, such as 00 00 48 43 for 200.0f, so they hold on a little-endian machine.
Bytes floatBytes(float f) {
    Bytes b(4);
    std::memcpy(b.data(), &f, 4);
    return b;
}

Bytes int32Bytes(std::int32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Appends to `out`. `more` must be another vector, since inserting a vector's own range into
// itself is not allowed. Note the two ways callers build it: Bytes(5) is five zero bytes, while
// {1} is one byte with the value 1.
void put(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Takes the block from the page model's own Serialize, so its bytes follow that code. An empty
// name leaves the model as constructed.
Bytes acquisitionBlock(const std::string& name = {}) {
    lumetra::files::AcquisitionPageModel model;
    if (!name.empty()) {
        model.setChosenFileName(name);
    }
    Archive a = Archive::storingToMemory();
    model.Serialize(a);
    return a.bytes();
}

// The factory-default file as the pages' default blocks make it.
SettingsFile defaults(const std::string& name = {}) {
    // All the optional parts are filled here, which makes encode() write a complete version 5
    // file; the older versions are cut from it.
    SettingsFile f;
    f.options = {0, 0, 0, 0, 0, 1, 1, 1, 0, 0};
    f.crosshair = Bytes(5);
    f.measure = int32Bytes(2);
    put(f.measure, int32Bytes(0));
    put(f.measure, int32Bytes(1));
    const auto setup = lumetra::camera::CamSetupBlock{}.encode();
    f.camSetup.assign(setup.begin(), setup.end());
    f.acquisition = acquisitionBlock(name);
    f.divergence = lumetra::files::defaultDivergenceBlock();
    f.relative = lumetra::files::defaultRelativeBlock();
    f.lens = lumetra::files::defaultLensBlock();
    f.fixedCrosshair = lumetra::files::defaultFixedCrosshairBlock();
    f.highResolution = 1;
    f.contactSupportShown = 0;
    f.contactSupport = lumetra::files::defaultContactSupportBlock();
    f.units = int32Bytes(0);
    put(*f.units, floatBytes(13.5f));
    f.usbTwoWarning = 1;
    f.m2Manual = lumetra::files::defaultM2ManualBlock();
    return f;
}

// Overwrites the version number, the first four bytes of the file, so `bytes` must hold at least
// four. It works on its own copy and leaves the caller's vector unchanged.
Bytes withVersion(Bytes bytes, std::int32_t version) {
    std::memcpy(bytes.data(), &version, 4);
    return bytes;
}

} // namespace

// The expected file is built by hand and not through the block encoders, except for the camera
// setup. The size assertions on the way (87, 130, 190) stop at the first part whose length is off,
// before the final comparison of all 211 bytes.
TEST(SettingsFile, FactoryDefaultsAreThe211BytesOfVersion5) {
    const Bytes file = defaults().encode();
    ASSERT_EQ(file.size(), 211u);
    Bytes expected = int32Bytes(5);
    put(expected, int32Bytes(10));
    put(expected, {0, 0, 0, 0, 0, 1, 1, 1, 0, 0});
    put(expected, Bytes(5));
    for (int v : {2, 0, 1}) {
        put(expected, int32Bytes(v));
    }
    const auto setup = lumetra::camera::CamSetupBlock{}.encode();
    put(expected, Bytes(setup.begin(), setup.end()));
    // 4 version + 4 for the number 10 + 10 options + 5 crosshair + 12 measure bytes make 35; the
    // camera setup brings the other 52.
    ASSERT_EQ(expected.size(), 87u);
    put(expected, {1});
    for (int v : {0, 0, 1, 0, 10, 0, 0, 1, 0}) {
        put(expected, int32Bytes(v));
    }
    // An empty string is the tag FF FE FF and a length byte 0; two more zero bytes close the
    // acquisition block. Its size is 1 + 9 x 4 + 6 = 43, which leads from 87 to 130.
    put(expected, {0xFF, 0xFE, 0xFF, 0x00, 0x00, 0x00});
    ASSERT_EQ(expected.size(), 130u);
    put(expected, {0x00, 0x00, 0x48, 0x43}); // 200.0f
    // 38 zero bytes end the part that all versions share: 130 + 4 + 38 = 172, the size of a
    // version 1 file.
    put(expected, Bytes(13 + 9 + 16));
    put(expected, {0x01, 0x00});
    for (int i = 0; i < 3; ++i) {
        put(expected, {0xFF, 0xFE, 0xFF, 0x00});
    }
    put(expected, {1, 1, 1, 1});
    ASSERT_EQ(expected.size(), 190u);
    put(expected, int32Bytes(0));
    put(expected, {0x00, 0x00, 0x58, 0x41}); // 13.5f
    put(expected, {0x01});
    put(expected, {0x00, 0x00, 0x85, 0x44, 0x08, 0x7A, 0x98, 0x43});
    put(expected, int32Bytes(2));
    EXPECT_EQ(file, expected);
}

// A length of 255 would need the byte FF, which marks the wider form, so a two-byte length follows
// it. The growth is 2 + 255 x 2 = 512 bytes, and encoding what was read must give the same bytes
// again.
TEST(SettingsFile, ALongFileNameGrowsTheFileByItsStringForm) {
    const Bytes file = defaults(std::string(255, 'n')).encode();
    // The length word tier (FF then 00FF) and 2 bytes a character.
    EXPECT_EQ(file.size(), 211u + 512u);
    const auto read = lumetra::files::parseSettingsFile(file);
    ASSERT_EQ(read.status, SettingsFileRead::Status::Ok);
    EXPECT_EQ(read.file.encode(), file);
}

TEST(SettingsFile, OlderVersionsEndAtTheirOwnItems) {
    const Bytes full = defaults().encode();
    // Each version appends to the one before, so an older file is a prefix of the full one with
    // its version number changed. Version 2 adds 1 byte, version 3 adds 1 + 16 + 8 = 25, version 4
    // adds 1, and the last 12 bytes of the 211 belong to version 5.
    const std::pair<int, std::size_t> versions[] = {{1, 172}, {2, 173}, {3, 198}, {4, 199}};
    for (const auto& [version, size] : versions) {
        SCOPED_TRACE(version);
        const Bytes file = withVersion(Bytes(full.begin(), full.begin() + size), version);
        const auto read = lumetra::files::parseSettingsFile(file);
        ASSERT_EQ(read.status, SettingsFileRead::Status::Ok) << read.error;
        EXPECT_EQ(read.file.highResolution.has_value(), version >= 2);
        EXPECT_EQ(read.file.contactSupport.has_value(), version >= 3);
        EXPECT_EQ(read.file.units.has_value(), version >= 3);
        EXPECT_EQ(read.file.usbTwoWarning.has_value(), version >= 4);
        EXPECT_FALSE(read.file.m2Manual.has_value());
        // One byte less is a cut file.
        const Bytes cut(file.begin(), file.end() - 1);
        EXPECT_EQ(lumetra::files::parseSettingsFile(cut).status, SettingsFileRead::Status::Corrupt);
    }
}

// The input is the version number and nothing else. The version therefore has to be judged before
// the rest is read, or these files would be reported as corrupt.
TEST(SettingsFile, VersionsOutsideOneToFiveAreUnsupported) {
    for (int version : {0, 6, -1, 1000}) {
        const auto read = lumetra::files::parseSettingsFile(int32Bytes(version));
        EXPECT_EQ(read.status, SettingsFileRead::Status::UnsupportedVersion) << version;
    }
}

// Tries each shorter length, starting with 0 to 3 bytes, where not even the version is complete.
// The file name makes some of the cuts fall inside a string.
TEST(SettingsFile, AFileCutAnywhereIsRefusedWhole) {
    const Bytes full = defaults("C:/data/run.txt").encode();
    for (std::size_t size = 0; size < full.size(); ++size) {
        const auto read =
            lumetra::files::parseSettingsFile(Bytes(full.begin(), full.begin() + size));
        ASSERT_EQ(read.status, SettingsFileRead::Status::Corrupt) << "cut at " << size;
        EXPECT_FALSE(read.error.empty());
    }
    EXPECT_EQ(lumetra::files::parseSettingsFile(full).status, SettingsFileRead::Status::Ok);
}

TEST(SettingsFile, AStringLongerThanTheFileIsRefused) {
    Bytes file = defaults().encode();
    // The acquisition name's length byte (after its FF FE FF tag) claims 200 characters.
    const std::size_t lengthAt = 87 + 37 + 3;
    // 87 bytes come before the acquisition block, 37 before its string and 3 are the tag, so the
    // length is at 127. The check makes sure the offset still hits the empty name's length before
    // it is changed. 200 characters would take 400 bytes, while 83 are left after it.
    ASSERT_EQ(file[lengthAt], 0);
    file[lengthAt] = 200;
    const auto read = lumetra::files::parseSettingsFile(file);
    EXPECT_EQ(read.status, SettingsFileRead::Status::Corrupt);
}

TEST(SettingsFile, ReplacingAFileLeavesNoTemporaryBehind) {
    const auto folder = std::filesystem::temp_directory_path() / "lumetra-settings-test";
    std::filesystem::create_directories(folder);
    const auto path = (folder / "654321.nvx").string();
    {
        // The inner block closes the stream, so the old content is on disk before the file is
        // replaced.
        std::ofstream old(path, std::ios::binary);
        old << "old";
    }
    const Bytes bytes = defaults().encode();
    // An empty string means success; otherwise the returned text is the error, as the missing
    // folder shows below.
    EXPECT_EQ(lumetra::files::writeFileReplacing(path, bytes), "");
    std::ifstream in(path, std::ios::binary);
    const Bytes written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(written, bytes);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    // A folder that does not exist: an error, nothing written.
    EXPECT_NE(lumetra::files::writeFileReplacing((folder / "none" / "x.nvx").string(), bytes), "");
    std::filesystem::remove_all(folder);
}
