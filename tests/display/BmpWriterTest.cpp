/*
 * Checks a writer of 24-bit BMP files stage by stage: the layout worked out from a size, the
 * header bytes built from that layout, and the file written from layout and pixels. The layout
 * feeds both later stages, so a wrong row or file size shows up in the header and on disk too. The
 * last two tests go through the file system.
 */
#include "display/BmpWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using lumetra::display::BmpWriter;

namespace {
std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened before its shift because 128 or more shifted by 24 does not fit a
    // signed int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
} // namespace

TEST(BmpWriter, ViewportWidthRoundsDownToFour) {
    // A viewport narrower than four pixels leaves no columns: 3 becomes 0.
    const struct { int viewport, width; } cases[] = {{642, 640}, {640, 640}, {643, 640}, {3, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(BmpWriter::viewportLayout(c.viewport, 10).width, c.width) << c.viewport;
    }
    const auto l = BmpWriter::viewportLayout(642, 480);
    EXPECT_EQ(l.rowBytes, 1920);
    EXPECT_EQ(l.fileSize, 54u + 640u * 480u * 3u);
}

TEST(BmpWriter, HeaderFields) {
    const auto head = BmpWriter::header(BmpWriter::layout(640, 3));
    ASSERT_EQ(head.size(), 54u);
    EXPECT_EQ(head[0], 'B');
    EXPECT_EQ(head[1], 'M');
    EXPECT_EQ(le32(head, 2), 54u + 640u * 3u * 3u);
    EXPECT_EQ(le32(head, 6), 0u);
    EXPECT_EQ(le32(head, 10), 54u);
    EXPECT_EQ(le32(head, 14), 40u);
    EXPECT_EQ(le32(head, 18), 640u);
    EXPECT_EQ(le32(head, 22), 3u);
    EXPECT_EQ(head[26] | head[27] << 8, 1);
    EXPECT_EQ(head[28] | head[29] << 8, 24);
    // The image size is filled in: 640 x 3 rows of 1920 bytes.
    EXPECT_EQ(le32(head, 34), 640u * 3u * 3u);
    // Bytes 34 to 37 hold the image size checked above; the other fields from compression onward
    // must stay zero.
    for (std::size_t i = 30; i < 54; ++i) {
        if (i < 34 || i >= 38) {
            EXPECT_EQ(head[i], 0) << i;
        }
    }
}

TEST(BmpWriter, WritesRowsAndPadsOddWidths) {
    const auto dir = std::filesystem::temp_directory_path() / "lumetra-bmp-test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "two.bmp").string();
    // 2 × 2 pixels: 6 bytes per row padded to 8.
    const std::uint8_t bgr[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const auto l = BmpWriter::layout(2, 2);
    ASSERT_TRUE(BmpWriter::write(path, l, bgr));
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(file.size(), 54u + 16u);
    EXPECT_EQ(le32(file, 2), file.size());
    // Rows are expected in the order given, each ending in two zero bytes.
    const std::uint8_t rows[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    EXPECT_EQ(std::memcmp(file.data() + 54, rows, sizeof rows), 0);
    std::filesystem::remove_all(dir);
}

TEST(BmpWriter, UnwritablePathFails) {
    // Twelve bytes are exactly one 4-pixel row, so only the path can make this fail.
    const std::uint8_t bgr[12] = {};
    EXPECT_FALSE(BmpWriter::write("/nonexistent-folder/x.bmp", BmpWriter::layout(4, 1), bgr));
}
