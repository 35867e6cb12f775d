/*
 * Checks that a record is saved in a year/month/day folder under an English file name, and that
 * the file loads again as an image buffer of one image. The caller passes the time in, so the
 * expected paths are fixed. Saves that fall in the same second must keep separate files, and a
 * folder that cannot be made must come back as an error in the result. Cases that write files use
 * a temporary directory of their own.
 */
#include "files/QuickImageSave.h"
#include "camera/CImageBuffer.h"
#include "camera/CImageRecord.h"
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using lumetra::files::QuickImageSave;
namespace fs = std::filesystem;

namespace {

// Takes the year in full and the month from 1, and shifts both to tm's own counts: 2027-03-05
// becomes 127, 2, 5.
std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value makes mktime work out summer time itself; a fixed 0 could move the hour of
    // a summer date.
    t.tm_isdst = -1;
    std::mktime(&t); // fills the weekday
    return t;
}

// Reads the whole file unchanged. A file that cannot be opened gives an empty vector, so a missing
// file shows up as a mismatch in the comparison.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class QuickSave : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lumetra-quicksave-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST(QuickSaveName, DatedFolderAndEnglishFileName) {
    struct Case {
        std::tm time;
        const char* folder;
        const char* name;
    };
    // The second row covers zero padding: March 5 at 00:00:09 must give 03/05 in the folder and 05
    // and 00_00_09 in the name.
    const Case cases[] = {
        {localTime(2026, 12, 14, 15, 24, 36), "2026/12/14",
         "lumetra_Monday_December_14_2026_15_24_36.lmt"},
        {localTime(2027, 3, 5, 0, 0, 9), "2027/03/05", "lumetra_Friday_March_05_2027_00_00_09.lmt"},
        {localTime(2026, 12, 31, 23, 59, 59), "2026/12/31",
         "lumetra_Thursday_December_31_2026_23_59_59.lmt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuickImageSave::datedFolder("base", c.time), fs::path("base") / c.folder);
        EXPECT_EQ(QuickImageSave::fileName(c.time, ".lmt"), c.name);
    }
}

TEST_F(QuickSave, WritesOneRecordUnderItsDatedFolder) {
    CImageRecord record;
    record.Resize(3, 2);
    record.m_pixels = {1, 2, 3, 4, 5, 4095};
    record.m_pixelSize = 5.5f;
    record.m_bits = 12;

    // Neither "Norvexa" nor the dated folders exist yet, so the save has to create the whole
    // chain.
    const auto result =
        QuickImageSave::save(record, dir / "Norvexa", localTime(2026, 12, 14, 15, 24, 36));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.path, dir / "Norvexa/2026/12/14/lumetra_Monday_December_14_2026_15_24_36.lmt");

    // The file is a count of 1 and the record's full form, nothing after it.
    auto memory = lumetra::platform::Archive::storingToMemory();
    record.Save(false, memory);
    // The count is a 32-bit number with its low byte first, hence 1, 0, 0, 0 before the record's
    // own bytes.
    std::vector<std::uint8_t> expected = {1, 0, 0, 0};
    expected.insert(expected.end(), memory.bytes().begin(), memory.bytes().end());
    EXPECT_EQ(readBytes(result.path), expected);

    // And it reads back as an image buffer of one image.
    CImageBuffer buffer(1);
    auto in = lumetra::platform::Archive::openForLoading(result.path);
    buffer.Serialize(in);
    ASSERT_EQ(buffer.GetCount(), 1);
    EXPECT_EQ(buffer[0].m_pixels, record.m_pixels);
    // Nothing left over means that loading consumed exactly what saving wrote.
    EXPECT_EQ(in.remaining(), 0u);
}

TEST_F(QuickSave, SameSecondKeepsBothAndAFolderInTheWayFails) {
    CImageRecord first;
    first.Resize(2, 2);
    CImageRecord second;
    second.Resize(4, 4);
    const std::tm t = localTime(2026, 1, 2, 3, 4, 5);
    // All three saves share one time, so the name is taken from the second on: that one gets _2
    // and the third _3.
    const auto a = QuickImageSave::save(first, dir, t);
    const auto b = QuickImageSave::save(second, dir, t);
    const auto c = QuickImageSave::save(second, dir, t);
    ASSERT_TRUE(a.ok && b.ok && c.ok);
    EXPECT_EQ(a.path.filename(), "lumetra_Friday_January_02_2026_03_04_05.lmt");
    EXPECT_EQ(b.path.filename(), "lumetra_Friday_January_02_2026_03_04_05_2.lmt");
    EXPECT_EQ(c.path.filename(), "lumetra_Friday_January_02_2026_03_04_05_3.lmt");
    // The widths differ, 2 and 4, so reading both back shows that the second save did not
    // overwrite the first.
    for (const auto& [path, width] : {std::pair{a.path, 2}, std::pair{b.path, 4}}) {
        CImageBuffer buffer(1);
        auto in = lumetra::platform::Archive::openForLoading(path);
        buffer.Serialize(in);
        EXPECT_EQ(buffer[0].m_width, width);
    }

    // A file where the year folder should be: reported, nothing thrown.
    std::ofstream(dir / "blocked") << "x";
    // "blocked" is an ordinary file, so no year folder can be made beneath it.
    const auto blocked = QuickImageSave::save(first, dir / "blocked", t);
    EXPECT_FALSE(blocked.ok);
    EXPECT_FALSE(blocked.error.empty());
}
