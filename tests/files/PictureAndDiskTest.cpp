/*
 * Checks the BMP writers, the disk-space warning, the folder helpers and the names given to saved
 * M2 images against values worked out by hand. Cases that touch the disk run on the TempDir
 * fixture, which makes a new directory under /tmp before the test and removes it afterwards, so
 * nothing carries over between them. The other cases compare returned values alone. The fixture
 * and the large-file case use POSIX calls (mkdtemp, open, ftruncate).
 */
#include "files/DibFile.h"
#include "files/DiskSpace.h"
#include "files/FolderTools.h"
#include "files/M2BufferImageNames.h"
#include "files/bitmap_image.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace lumetra::files;
namespace fs = std::filesystem;

namespace {

// Turns a spaced hex dump into bytes. Whatever is not a hex digit is dropped first, so blanks may
// group the fields freely, and the digits are then taken in pairs: "424D 4E" gives 0x42, 0x4D,
// 0x4E. With an odd number of digits the last one is left out.
std::vector<std::uint8_t> hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : text) {
        // The cast matters where char is signed: isxdigit is undefined for negative values other
        // than EOF.
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    // Written as i + 1 < size rather than i < size - 1, because the unsigned subtraction would
    // wrap round on an empty text.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/lumetra-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // With the error_code overload a failed removal does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// Builds a local calendar time. tm counts years from 1900 and months from 0, so December 2026 is
// stored as 126 and 11. mktime then fills in the weekday, which the image names print, and -1 for
// tm_isdst leaves it to the library to find out whether summer time applies.
std::tm localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    std::mktime(&t);
    return t;
}

} // namespace

TEST(BitmapImage, ThreeByTwoPictureIsTheGoldenFile) {
    // The 2D view's RGB picture, first row first: (1,2,3)(4,5,6)(7,8,9) / (10,11,12)...(16,17,18).
    std::vector<std::uint8_t> rgb(18);
    for (int i = 0; i < 18; ++i) {
        rgb[i] = static_cast<std::uint8_t>(i + 1);
    }
    const bitmap_image image = bitmapFromRgbPicture(rgb.data(), 3, 2);
    // Each row is 9 bytes padded to 12, so the pixels take 24 (0x18) bytes and the file 54 + 24 =
    // 78 (0x4E). Pixels are stored blue first, hence 030201 for (1,2,3). The picture's first row
    // is also first in the file, and as the height is positive, viewers show it at the bottom.
    const auto expected = hex("424D 4E000000 0000 0000 36000000 28000000 03000000 02000000 0100 "
                              "1800 00000000 18000000 00000000 00000000 00000000 00000000"
                              "030201 060504 090807 000000 0C0B0A 0F0E0D 121110 000000");
    ASSERT_EQ(expected.size(), 78u);
    EXPECT_EQ(image.file_bytes(), expected);
}

TEST(BitmapImage, RowPaddingAndFullSensorSize) {
    // Rows are padded to a multiple of 4 bytes: 7 pixels need 21 bytes and grow to 24, while 8
    // pixels need exactly 24 and get no padding.
    for (const auto& [width, rowBytes] : {std::pair{7u, 24u}, std::pair{8u, 24u}}) {
        const bitmap_image image(width, 2);
        EXPECT_EQ(image.file_bytes().size(), 54u + 2 * rowBytes) << width;
        EXPECT_EQ(image.image_size(), 2 * rowBytes);
    }
    const bitmap_image sensor(2048, 2048);
    // 2048 x 2048 x 3 = 12,582,912 bytes of pixels plus the 54 header bytes.
    EXPECT_EQ(sensor.file_bytes().size(), 12'582'966u);
}

TEST_F(TempDir, BitmapImageSavesItsBytesAndSaysWhenItCannot) {
    const bitmap_image image(5, 3);
    ASSERT_TRUE(image.save_image((dir / "a.bmp").string()));
    EXPECT_EQ(fs::file_size(dir / "a.bmp"), image.file_bytes().size());
    // The parent folder does not exist: saving reports false and does not create it.
    EXPECT_FALSE(image.save_image((dir / "missing" / "a.bmp").string()));
}

TEST_F(TempDir, DibFileOfA32BitBitmap) {
    // Ten pixels of 4 bytes make a 40-byte row, five rows make 200 bytes, and the two headers (14
    // + 40) bring the file to 254.
    const DibLayout layout = dibLayout(10, 5, 1, 32);
    EXPECT_EQ(layout.imageSize, 200u);
    EXPECT_EQ(layout.fileSize, 254u);
    EXPECT_EQ(layout.paletteEntries, 0);
    std::vector<std::uint8_t> pixels(200, 7);
    ASSERT_EQ(writeDibFile(dir / "w.bmp", layout, {}, pixels), "");
    std::ifstream in(dir / "w.bmp", std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 254u);
    const auto head = dibHeaders(layout);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 54), head);
    EXPECT_EQ(bytes[28], 32); // the bitmap's own bit count
    EXPECT_EQ(bytes[34], 200);
    EXPECT_EQ(bytes[10], 54);

    // Eight bits: a 256-entry palette, counted in the colours-used field.
    const DibLayout indexed = dibLayout(10, 5, 1, 8);
    EXPECT_EQ(indexed.paletteEntries, 256);
    // Ten one-byte pixels are padded to 12 bytes a row, times 5 rows. The palette adds 256 entries
    // of 4 bytes, the 1024 in the file size.
    EXPECT_EQ(indexed.imageSize, 60u);
    EXPECT_EQ(indexed.fileSize, 54u + 1024 + 60);
    // One plane of 2 bits has no depth of its own here and is raised to 4.
    EXPECT_EQ(dibLayout(3, 1, 1, 2).colorBits, 4);

    EXPECT_EQ(writeDibFile(dir / "none" / "w.bmp", layout, {}, pixels),
              "Could not create file for writing");
}

TEST(DiskSpace, ChecksAndWarnings) {
    constexpr std::uint64_t MiB = 1ull << 20;
    constexpr std::uint64_t GiB = 1ull << 30;
    struct Case {
        std::uint64_t freeBytes;
        bool ok, enough;
        const char* warningStart; // empty: none
        const char* available;
    };
    // The rows sit on both sides of the two limits: 255 MB still counts as not enough, 256 MB is
    // enough but draws the milder warning, and exactly 1 GB draws none. The last row is 2^46
    // bytes, which a 32-bit count could not hold.
    const Case cases[] = {
        {0, false, false, "Your computer hard drive has less than 255 MB", "0 MB"},
        {100 * MiB, false, false, "Your computer hard drive has less than 255 MB", "100 MB"},
        {255 * MiB, false, false, "Your computer hard drive has less than 255 MB", "255 MB"},
        {256 * MiB, false, true, "Your computer hard drive has less than 1 Gb", "256 MB"},
        {300 * MiB, false, true, "Your computer hard drive has less than 1 Gb", "300 MB"},
        {GiB, true, true, "", ""},
        {2 * GiB, true, true, "", ""},
        {64 * 1024 * GiB, true, true, "", ""},
    };
    for (const auto& c : cases) {
        const DiskSpaceCheck check = checkDiskSpace(c.freeBytes);
        EXPECT_EQ(check.ok(), c.ok) << c.freeBytes;
        EXPECT_EQ(check.enough, c.enough) << c.freeBytes;
        const std::string text = diskSpaceWarning(check, c.freeBytes, 5 * MiB, "/home/u/Documents");
        if (*c.warningStart == '\0') {
            EXPECT_EQ(text, "");
            continue;
        }
        // rfind with position 0 can match only at the start of the text, so this is a starts-with
        // check.
        EXPECT_EQ(text.rfind(c.warningStart, 0), 0u) << text;
        EXPECT_NE(text.find(std::string("\nAvailable space\t      : ") + c.available +
                            "\nNorvexa folder size : 5 MB"),
                  std::string::npos)
            << text;
        // The note naming the folder belongs to the milder warning only; below the lower limit it
        // must be absent.
        EXPECT_EQ(text.find("Note : Norvexa folder is at /home/u/Documents") != std::string::npos,
                  c.enough)
            << text;
    }
    const DiskSpaceCheck low = checkDiskSpace(300 * MiB);
    // 1536 MB is printed as 1 GB because the fraction is cut off. Exactly 1024 MB, in the next
    // check, still prints in MB, so the switch to GB comes above that value.
    EXPECT_NE(diskSpaceWarning(low, 300 * MiB, 1536 * MiB, "D").find("folder size : 1 GB"),
              std::string::npos);
    EXPECT_NE(diskSpaceWarning(low, 300 * MiB, 1024 * MiB, "D").find("folder size : 1024 MB"),
              std::string::npos);
    EXPECT_EQ(diskSpaceWarning(low, 300 * MiB, 1024 * MiB, "D"),
              "Your computer hard drive has less than 1 Gb of free space. Norvexa STRONGLY "
              "recommends, for optimal PC-Lumetra performance, to free space on your hard drive."
              "\nAvailable space\t      : 300 MB\nNorvexa folder size : 1024 MB\n\nNote : Norvexa "
              "folder is at D");
}

TEST_F(TempDir, FolderTreeIsEmptiedWithoutFollowingLinks) {
    const fs::path folder = dir / "Norvexa M2";
    fs::create_directories(folder / "run" / "deeper");
    // The real files hold 4 + 2 + 1 = 7 bytes. Following either link would add the 7 bytes of
    // keep.txt and show up in the total.
    std::ofstream(folder / "a.lmt") << "1234";
    std::ofstream(folder / "run" / "b.lmt") << "12";
    std::ofstream(folder / "run" / "deeper" / "c.lmt") << "1";
    const fs::path outside = dir / "outside";
    fs::create_directory(outside);
    std::ofstream(outside / "keep.txt") << "keep me";
    fs::create_directory_symlink(outside, folder / "link");
    fs::create_symlink(outside / "keep.txt", folder / "run" / "file-link");

    EXPECT_EQ(GetFolderSize(folder), 7u); // links are not followed
    DeleteFolderTree(folder);
    // The folder itself survives; only its contents go, links included but not what they point to.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_EQ(GetFolderSize(folder), 0u);
    EXPECT_EQ(GetFolderSize(dir / "missing"), 0u);
    DeleteFolderTree(dir / "missing"); // no error
}

TEST_F(TempDir, FolderSizeBeyondFourGigabytes) {
    fs::create_directory(dir / "big");
    const fs::path file = dir / "big" / "sparse.bin";
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extends the file to 5 GB without writing data, so on a file system with sparse files it
    // takes hardly any disk space. A total kept in 32 bits would wrap to 1 GB + 3.
    ASSERT_EQ(::ftruncate(fd, 5ll << 30), 0);
    ::close(fd);
    std::ofstream(dir / "big" / "small.txt") << "abc";
    EXPECT_EQ(GetFolderSize(dir / "big"), (5ull << 30) + 3);
}

TEST(M2BufferImageNames, RunFolderKeepsTheTimeOfTheFirstSave) {
    M2BufferImageNames names;
    const std::tm first = localTime(2026, 12, 14, 15, 2, 10);
    const std::tm later = localTime(2026, 12, 14, 15, 24, 36);
    const std::tm nextDay = localTime(2026, 12, 15, 0, 0, 5);
    // The calls on names build on each other: this first one fixes the time part of the folder,
    // and the later ones reuse it until clearRunTime.
    EXPECT_EQ(names.runFolder("M2", first), fs::path("M2/2026_12_14_15_02_10"));
    EXPECT_EQ(names.runFolder("M2", later), fs::path("M2/2026_12_14_15_02_10"));
    // The file name takes the time of its own save, 15:24:36, even though the folder keeps
    // 15:02:10.
    EXPECT_EQ(M2BufferImageNames::imageName(3, later),
              "3_lumetra_Monday_December_14_2026_15_24_36.lmt");
    // After midnight: the date of the save, the time of the run.
    EXPECT_EQ(names.runFolder("M2", nextDay), fs::path("M2/2026_12_15_15_02_10"));
    // Forgets the kept time, so the next runFolder call starts a new run with its own 15:24:36.
    names.clearRunTime();
    EXPECT_EQ(names.runFolder("M2", later), fs::path("M2/2026_12_14_15_24_36"));
}
