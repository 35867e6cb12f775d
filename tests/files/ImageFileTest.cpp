/*
 * Checks saving, opening and exporting of images against files in a temporary folder. Most tests
 * start from one small record of 3 by 2 pixels, small enough that whole files can be compared byte
 * by byte. Damaged and older files are made by writing a good one, changing bytes at known offsets
 * and reading it back. Those offsets, and the sizes compared, follow the record layout, so a
 * change of the layout has to be carried into them.
 */
#include "files/ImageFile.h"
#include "files/PixelMatrix.h"

#include "camera/CImageRecord.h"
#include "platform/Archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace lumetra::files;
namespace fs = std::filesystem;

namespace {

// Stream buffer iterators take every byte, white space included. A file that cannot be opened
// gives an empty result.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening for output empties an existing file, so one path can serve many contents in turn.
void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pixels lie row by row: 1, 2, 3 and then 4, 5, 6. The serial "000000" counts as not set,
// which lets a save replace it with the camera's.
CImageRecord record3x2() {
    CImageRecord r;
    r.Resize(3, 2);
    r.m_pixels = {1, 2, 3, 4, 5, 6};
    r.m_pixelSize = 5.5f;
    r.m_serialNumber = "000000";
    return r;
}

// Lowest byte first, as the file stores it: 4096 becomes 00 10 00 00. The cast to unsigned makes
// -1 come out as four FF bytes.
std::vector<std::uint8_t> int32Bytes(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

class ImageFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
        // Each test gets a folder of its own.
        char pattern[] = "/tmp/lumetra-imagefile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A live-capture record as "Save as" stamps it: camera 123456, smoothing and background on.
    CImageRecord stamped() const {
        CImageRecord r = record3x2();
        stampOptions(r, {.smoothing = true, .backgroundSubtraction = true});
        r.m_serialNumber = serialForSave(r.m_serialNumber, "123456");
        return r;
    }

    fs::path dir;
};

} // namespace

// Saves one record in all three forms. The extension picks the form whatever its case, hence
// "a.BIN" and "a.Txt".
TEST_F(ImageFile, SaveAsWritesTheFormTheExtensionNames) {
    const CImageRecord r = stamped();
    ASSERT_EQ(saveRecordAs(dir / "a.lmt", r), "");
    const auto lmt = readBytes(dir / "a.lmt");
    ASSERT_EQ(lmt.size(), 533u); // count + 505 bytes of header + 6 pixels
    EXPECT_EQ(std::vector<std::uint8_t>(lmt.begin(), lmt.begin() + 4), int32Bytes(1));
    // The record begins right after the 4-byte count, with its format number.
    EXPECT_EQ(std::vector<std::uint8_t>(lmt.begin() + 4, lmt.begin() + 8), int32Bytes(13));
    // Option bytes by name at record offset 463: smoothing, despeckle, IR, normalize, trigger,
    // background; the serial follows.
    EXPECT_EQ(std::vector<std::uint8_t>(lmt.begin() + 467, lmt.begin() + 473),
              (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 1}));
    // A string is stored as the tag FF FE FF, its length in characters and then UTF-16 with the
    // low byte first: 4 + 12 = 16 bytes for six digits.
    const std::vector<std::uint8_t> serial = {0xFF, 0xFE, 0xFF, 0x06, '1', 0, '2', 0,
                                              '3',  0,    '4',  0,    '5', 0, '6', 0};
    EXPECT_EQ(std::vector<std::uint8_t>(lmt.begin() + 473, lmt.begin() + 489), serial);
    // The pixels are the last 24 bytes, six values of 4 bytes each, running from 1 to 6.
    EXPECT_EQ(std::vector<std::uint8_t>(lmt.end() - 24, lmt.end() - 20), int32Bytes(1));
    EXPECT_EQ(std::vector<std::uint8_t>(lmt.end() - 4, lmt.end()), int32Bytes(6));

    ASSERT_EQ(saveRecordAs(dir / "a.BIN", r), "");
    // The binary form is the pixels alone, without count or header, so its 24 bytes carry no width
    // or height.
    std::vector<std::uint8_t> bin;
    for (int v = 1; v <= 6; ++v) {
        const auto b = int32Bytes(v);
        bin.insert(bin.end(), b.begin(), b.end());
    }
    EXPECT_EQ(readBytes(dir / "a.BIN"), bin);

    ASSERT_EQ(saveRecordAs(dir / "a.Txt", r), "");
    const std::string text = readText(dir / "a.Txt");
    EXPECT_EQ(text.rfind("PC-Lumetra Text file\r\nSerial Number: 123456\r\n", 0), 0u);
    EXPECT_NE(text.find("\r\n\r\n1;2;3;\r\n4;5;6;\r\n"), std::string::npos);

    // Any other extension, or none, is an image file that opens again.
    for (const char* name : {"x.dat", "noext"}) {
        ASSERT_EQ(saveRecordAs(dir / name, r), "");
        EXPECT_EQ(readBytes(dir / name), lmt) << name;
        const auto back = readImageFile(dir / name);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.buffer.GetAt(0).m_serialNumber, "123456");
    }

    // A folder in the way is reported, not thrown.
    fs::create_directory(dir / "taken.lmt");
    EXPECT_NE(saveRecordAs(dir / "taken.lmt", r), "");
}

TEST(ImageFileRules, SerialRuleAndNumberedNames) {
    // The camera's serial fills in only for a record that has none; a record from another camera
    // keeps its own, and without a camera the zeros stay.
    EXPECT_EQ(serialForSave("000000", "123456"), "123456");
    EXPECT_EQ(serialForSave("000000", ""), "000000");
    EXPECT_EQ(serialForSave("654321", "123456"), "654321");

    // The index counts from 0 but the names from 1, so index 149 gives "run_150".
    EXPECT_EQ(numberedPath("D/run.txt", 0), fs::path("D/run_1.txt"));
    EXPECT_EQ(numberedPath("D/run.txt", 149), fs::path("D/run_150.txt"));
    // Only the last extension is split off, and its case is kept.
    EXPECT_EQ(numberedPath("D/a.b.Bin", 1), fs::path("D/a.b_2.Bin"));

    EXPECT_EQ(withoutQuotes("\"/data/beam.lmt\""), "/data/beam.lmt");
    EXPECT_EQ(imageFileKind("a.TXT"), ImageFileKind::Text);
    EXPECT_EQ(imageFileKind("a.bin"), ImageFileKind::Bin);
    EXPECT_EQ(imageFileKind("a.lmt"), ImageFileKind::Lmt);
    EXPECT_EQ(imageFileKind("a.jpg"), ImageFileKind::Lmt);
}

TEST_F(ImageFile, OpenReadsEveryImageAndNotesOlderRecords) {
    CImageBuffer three(3);
    for (int i = 0; i < 3; ++i) {
        CImageRecord r = record3x2();
        // The first pixels are 10, 11 and 12, so the image at index 0 can be told from the others.
        r.m_pixels[0] = 10 + i;
        three.Add(r);
    }
    writeImageBuffer(dir / "three.lmt", three);
    const auto back = readImageFile(dir / "three.lmt");
    ASSERT_TRUE(back.ok) << back.error;
    EXPECT_EQ(back.buffer.GetCapacity(), 3);
    EXPECT_EQ(back.buffer.m_index, 0);
    EXPECT_EQ(back.buffer.GetAt(0).m_pixels[0], 10);
    EXPECT_TRUE(back.buffer.m_allCurrentFormat);

    // The same record in format 12: no relative-astigmatism block (two doubles before the pixels).
    writeSingleImage(dir / "one.lmt", record3x2());
    auto bytes = readBytes(dir / "one.lmt");
    const auto v12 = int32Bytes(12);
    std::copy(v12.begin(), v12.end(), bytes.begin() + 4);
    // Takes out the 16 bytes of the two doubles that end where the 24 pixel bytes begin; the
    // 533-byte file shrinks to 517.
    bytes.erase(bytes.end() - 24 - 16, bytes.end() - 24);
    writeBytes(dir / "v12.lmt", bytes);
    const auto old = readImageFile(dir / "v12.lmt");
    ASSERT_TRUE(old.ok) << old.error;
    // An older record opens normally, and only this flag tells the caller that not all of them
    // have the current format.
    EXPECT_FALSE(old.buffer.m_allCurrentFormat);
    EXPECT_EQ(old.buffer.GetAt(0).m_pixels, record3x2().m_pixels);
}

// Each case spoils one thing in a good file of two records, so a refusal can be put down to that
// change.
TEST_F(ImageFile, OpenRefusesFilesItCannotTrust) {
    CImageBuffer two(2);
    two.Add(record3x2());
    two.Add(record3x2());
    writeImageBuffer(dir / "two.lmt", two);
    const auto good = readBytes(dir / "two.lmt");

    // Works on a copy, so the good bytes stay as they are for the other cases.
    auto withCount = [&](std::int32_t n) {
        auto b = good;
        const auto c = int32Bytes(n);
        std::copy(c.begin(), c.end(), b.begin());
        return b;
    };
    auto wide = good;
    const auto w = int32Bytes(4096);
    std::copy(w.begin(), w.end(), wide.begin() + 8); // width of record 1
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"empty", {}},
        {"no images", withCount(0)},
        {"huge count", withCount(0x7FFFFFFF)},
        {"negative count", withCount(-1)},
        {"width 4096", wide},
        {"cut in record 2", std::vector<std::uint8_t>(good.begin(), good.end() - 30)},
        {"cut in the count", std::vector<std::uint8_t>(good.begin(), good.begin() + 3)},
    };
    for (const auto& [name, content] : cases) {
        writeBytes(dir / "bad.lmt", content);
        const auto result = readImageFile(dir / "bad.lmt");
        EXPECT_FALSE(result.ok) << name;
        EXPECT_FALSE(result.error.empty()) << name;
        // The first record may have been read before the fault was met, yet a refused file must
        // hand over no images at all.
        EXPECT_EQ(result.buffer.GetCapacity(), 0) << name;
    }
    const auto missing = readImageFile(dir / "missing.lmt");
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());
}

TEST_F(ImageFile, PixelMatrixOfTheSensorImageOnly) {
    CImageRecord r = record3x2();
    EXPECT_EQ(pixelMatrixText(r), "1;2;3;\r\n4;5;6;\r\n");
    ASSERT_TRUE(exportPixelMatrix(dir / "lumetra.txt", r));
    EXPECT_EQ(readText(dir / "lumetra.txt"), "1;2;3;\r\n4;5;6;\r\n");

    struct Case {
        const char* name;
        void (*change)(CImageRecord&);
    };
    // Each entry changes one property of a good record. Lambdas without captures convert to the
    // plain function pointer in Case.
    const Case refused[] = {
        {"rotated", [](CImageRecord& x) { x.m_rotation = 90; }},
        {"flipped", [](CImageRecord& x) { x.m_flip = 1; }},
        {"2 x 2", [](CImageRecord& x) { x.m_binningMode = 1; }},
        {"no rows", [](CImageRecord& x) { x.Resize(3, 0); }},
    };
    for (const auto& c : refused) {
        CImageRecord x = record3x2();
        c.change(x);
        EXPECT_EQ(pixelMatrixText(x), "") << c.name;
        // A refused record is not a failed export: the call returns true and leaves an empty file,
        // so the matrix written before does not stay behind.
        ASSERT_TRUE(exportPixelMatrix(dir / "lumetra.txt", x));
        EXPECT_EQ(fs::file_size(dir / "lumetra.txt"), 0u) << c.name;
    }
}
