/*
 * Checks the bytes m2beamfile writes, what it reads back from the current "G" layout and the older
 * "C" one, and how it handles files it cannot take. Small helpers build beams with known rows and
 * single-valued images, and written() stores them to memory, so most tests never touch the disk.
 * The cut-file and failed-save tests use temporary folders because they go through ReadFile and
 * WriteFile.
 */
#include "m2/M2BeamFile.h"

#include "camera/CImageRecord.h"
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;

namespace {

// Works on digit pairs once the blanks are gone; an odd last digit is left out.
std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// All 12 pixels carry the same value, so reading m_pixels[0] is enough to tell which image came
// back. The default ellipticity of 77 differs from the 93.25 that beam() puts in the row, which
// shows which of the two a reader used.
CImageRecord image(int value, float ellipticity = 77) {
    CImageRecord r;
    r.Resize(4, 3);
    std::fill(r.m_pixels.begin(), r.m_pixels.end(), value);
    r.m_ellipticity = ellipticity;
    return r;
}

m2beamfile::Beam beam(double z, double x, double y, int pixel) {
    m2beamfile::Beam b;
    // A row stores a single distance, so both axes get the same one and the round trip can check
    // m_dDistanceY.
    b.row.m_dDistance = b.row.m_dDistanceY = z;
    b.row.m_dWidthX = x;
    b.row.m_dWidthY = y;
    b.row.m_dExposure = 1.5;
    b.row.m_fOrientation = 12.5f;
    b.row.m_fEllipticity = 93.25f;
    // The image is supplied by a callable that may run after this function has returned, so pixel
    // is captured by value.
    b.image = [pixel] { return image(pixel); };
    return b;
}

std::vector<std::uint8_t> written(const std::vector<m2beamfile::Beam>& beams) {
    Archive a = Archive::storingToMemory();
    // The argument order is not the file order: the bytes hold the wavelength and focal length
    // first, then the camera byte, the serial and the choice.
    m2beamfile::Write(a, beams, 1, "123456", 2, 1064.0f, 304.953369f);
    return a.bytes();
}

TEST(M2BeamFile, HeaderAndTrailerBytesWithoutRows) {
    EXPECT_EQ(written({}), hex("47 00000000 00008544 087a9843 01 fffeff06 "
                               "310032003300340035003600 02000000"));
}

TEST(M2BeamFile, RowBytes) {
    const std::vector<std::uint8_t> bytes = written({beam(190.5, 300.25, 280.5, 7)});
    // Rows begin after the one-byte version and the four-byte count. One row is four doubles and
    // two floats, 40 bytes, hence 5 to 45.
    const std::vector<std::uint8_t> row(bytes.begin() + 5, bytes.begin() + 45);
    EXPECT_EQ(row, hex("0000000000d06740 0000000000c47240 0000000000887140 000000000000f83f "
                       "00004841 0080ba42"));
}

TEST(M2BeamFile, RoundTripKeepsRowsImagesAndSetUp) {
    const auto bytes = written({beam(10, 100, 110, 1), beam(20, 200, 210, 2)});
    Archive in = Archive::loadingFrom(bytes);
    std::vector<int> pixels;
    // Rows and set-up come back in the Content, while images go one by one to the callback.
    const m2beamfile::Content c = m2beamfile::Read(
        in, [&](std::size_t, CImageRecord& r) { pixels.push_back(r.m_pixels[0]); });
    ASSERT_EQ(c.rows.size(), 2u);
    EXPECT_TRUE(c.inOrder);
    EXPECT_EQ(c.rows[1].m_dDistanceY, 20);
    EXPECT_EQ(c.rows[1].m_dWidthY, 210);
    EXPECT_FLOAT_EQ(c.rows[0].m_fEllipticity, 93.25f);
    EXPECT_EQ(c.serial, "123456");
    EXPECT_EQ(c.focalChoice, 2);
    EXPECT_EQ(pixels, (std::vector<int>{1, 2}));
    EXPECT_EQ(in.remaining(), 0u);
}

// A "C" file: 36-byte rows, no camera byte, serial or choice; ellipticity from the images.
TEST(M2BeamFile, OlderVersionCReadsItsOwnLayout) {
    Archive a = Archive::storingToMemory();
    a.writeUInt8('C');
    a.writeInt32(2);
    for (double z : {20.0, 10.0}) {
        // The literal types set the widths written: four doubles and one float make the 36 bytes.
        // Turning 45.0f into 45.0 would shift everything after it.
        a << z << 100.0 << 110.0 << 2.0 << 45.0f;
    }
    a << 632.8f << 250.0f;
    image(1, 61).Save(false, a);
    image(2, 62).Save(false, a);
    Archive in = Archive::loadingFrom(a.bytes());
    const m2beamfile::Content c = m2beamfile::Read(in, {});
    ASSERT_EQ(c.rows.size(), 2u);
    // The distances were stored as 20 then 10, so the rows are reported as not in order and keep
    // their stored sequence.
    EXPECT_FALSE(c.inOrder);
    EXPECT_FLOAT_EQ(c.rows[0].m_fOrientation, 45.0f);
    EXPECT_FLOAT_EQ(c.rows[1].m_fEllipticity, 62.0f);
    // The layout has no serial, so the reader fills in zeros, and the choice stays empty.
    EXPECT_EQ(c.serial, "000000");
    EXPECT_FALSE(c.focalChoice);
    EXPECT_FLOAT_EQ(c.wavelengthNm, 632.8f);
}

TEST(M2BeamFile, VersionAIsRefused) {
    Archive in = Archive::loadingFrom(hex("41 05000000"));
    // An unsupported version is reported by a flag in the result, not by an exception as for
    // damaged files.
    EXPECT_TRUE(m2beamfile::Read(in, {}).refused);
}

TEST(M2BeamFile, CutOrOversizedFilesThrowBeforeAnyImageIsHandedOut) {
    const auto bytes = written({beam(10, 100, 110, 1), beam(20, 200, 210, 2)});
    const auto dir = std::filesystem::temp_directory_path() / "m2beamfile-test";
    std::filesystem::create_directories(dir);
    // With two beams the rows span bytes 5 to 85. The cuts fall inside the count, five bytes into
    // the second row, and one byte short of the end.
    for (std::size_t cut : {std::size_t{3}, std::size_t{50}, bytes.size() - 1}) {
        const auto path = dir / "cut.m2nvx";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(cut));
        int handed = 0;
        EXPECT_THROW(m2beamfile::ReadFile(path, [&](std::size_t, CImageRecord&) { ++handed; }),
                     ArchiveException)
            << cut;
        EXPECT_EQ(handed, 0) << cut;
    }
    // A huge N is refused from the bytes left, with no allocation for it.
    Archive in = Archive::loadingFrom(hex("47 ffffff7f 00"));
    // The count is 2147483647, which at 40 bytes a row would need about 86 GB, and one byte is
    // left.
    EXPECT_THROW(m2beamfile::Read(in, {}), ArchiveException);
    std::filesystem::remove_all(dir);
}

TEST(M2BeamFile, AFailedSaveLeavesTheOldFile) {
    const auto dir = std::filesystem::temp_directory_path() / "m2beamfile-save";
    std::filesystem::create_directories(dir);
    const auto path = dir / "beams.m2nvx";
    m2beamfile::WriteFile(path, {beam(10, 100, 110, 1)}, 1, "123456", 2, 1064, 304.95f);
    const auto before = std::filesystem::file_size(path);
    // The good beam comes first in the list, so the save fails on the second one's image and not
    // for want of valid data.
    auto bad = beam(20, 1, 1, 2);
    bad.image = []() -> CImageRecord {
        throw ArchiveException(ArchiveException::Cause::FileError, "gone");
    };
    EXPECT_THROW(
        m2beamfile::WriteFile(path, {beam(10, 100, 110, 1), bad}, 1, "123456", 2, 1064, 304.95f),
        ArchiveException);
    EXPECT_EQ(std::filesystem::file_size(path), before);
    // A single entry means that the failed save left no partial file next to the old one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    std::filesystem::remove_all(dir);
}

} // namespace
