/*
 * Checks CImageRecord through its public fields and methods: defaults, copying and moving,
 * smoothing filters, frame statistics, region masking and text export. Small helpers build records
 * with constant or repeatable random pixels, and two plain neighbour loops recompute the filters
 * for a pixel-by-pixel comparison. Full 2048 x 2048 frames test sums too large for narrow types.
 * Pixels are stored row by row, while the mask and peak rectangles count rows from the last stored
 * one upwards. The export tests write a temporary file, read its bytes back and delete it.
 */
#include "camera/CImageRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

// Resize has to come first because it gives m_pixels its width x height elements; the fill only
// overwrites elements that exist.
CImageRecord uniform(int width, int height, std::int32_t value) {
    CImageRecord record;
    record.Resize(width, height);
    std::fill(record.m_pixels.begin(), record.m_pixels.end(), value);
    return record;
}

// The seed fixes the sequence, so a failing size can be run again with the same pixels. The range
// includes negative values, which brings the rounding of negative sums into the filter comparison.
CImageRecord random(int width, int height, std::uint32_t seed) {
    CImageRecord record;
    record.Resize(width, height);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> dist(-200, 4095);
    for (auto& v : record.m_pixels) {
        v = dist(rng);
    }
    return record;
}

// Row-major lookup: row 2, column 1 of a record 5 wide is element 2 * 5 + 1 = 11. It has no range
// check, so the reference filters test a neighbour's position before calling it.
std::int32_t at(const CImageRecord& r, int row, int col) {
    return r.m_pixels[row * r.m_width + col];
}

// Straightforward forms of the two filters, neighbour by neighbour.
std::vector<std::int32_t> reference3x3(const CImageRecord& r) {
    std::vector<std::int32_t> out(r.m_pixels.size());
    for (int y = 0; y < r.m_height; ++y) {
        for (int x = 0; x < r.m_width; ++x) {
            float sum = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    int yy = y + dy, xx = x + dx;
                    // Neighbours beyond the border add nothing while the divisor stays the same,
                    // so pixels at the border come out darker than the interior.
                    if (yy >= 0 && yy < r.m_height && xx >= 0 && xx < r.m_width) {
                        sum += static_cast<float>((dx == 0 && dy == 0 ? 3 : 1) * at(r, yy, xx));
                    }
                }
            }
            // The weights add up to 3 + 8 = 11 and the factor is 1/11. The cast cuts toward zero:
            // a sum of 1200 gives 109.09 and is stored as 109. The results are compared for
            // equality, so a change of type or rounding here can break the match.
            out[y * r.m_width + x] = static_cast<std::int32_t>(sum * 0.09090909090909091);
        }
    }
    return out;
}

std::vector<std::int32_t> reference9x9(const CImageRecord& r) {
    std::vector<std::int32_t> out(r.m_pixels.size());
    for (int y = 0; y < r.m_height; ++y) {
        for (int x = 0; x < r.m_width; ++x) {
            // An integer sum is exact here: 81 values of at most 4095 give 331695, which a float
            // also holds without loss.
            int sum = 0;
            for (int yy = y - 4; yy <= y + 4; ++yy) {
                for (int xx = x - 4; xx <= x + 4; ++xx) {
                    if (yy >= 0 && yy < r.m_height && xx >= 0 && xx < r.m_width) {
                        sum += at(r, yy, xx);
                    }
                }
            }
            // The factor is about 1/81 even where the window is cut off by the border, so a corner
            // with 25 cells inside is still divided by 81.
            out[y * r.m_width + x] =
                static_cast<std::int32_t>(static_cast<float>(sum) * 0.012345679f);
        }
    }
    return out;
}

} // namespace

TEST(ImageRecord, DefaultValues) {
    const CImageRecord r;
    EXPECT_EQ(r.m_bits, 12);
    EXPECT_EQ(r.m_peakValue, 1);
    EXPECT_TRUE(r.m_autoExposure);
    EXPECT_EQ(r.m_pmf, 1.0f);
    EXPECT_EQ(r.m_customPercent, 13.5f);
    EXPECT_EQ(r.m_activeAreaPreset, -1);
    EXPECT_EQ(r.m_darkTestMinimum, 1);
    EXPECT_TRUE(r.m_isCurrentFormat);
    EXPECT_TRUE(r.m_serialNumber.empty());
    EXPECT_TRUE(r.m_pixels.empty());
    EXPECT_EQ(r.m_width, 0);
    EXPECT_EQ(r.m_height, 0);
    EXPECT_EQ(r.m_pixelCount, 0);
    // A record without pixels must copy to another empty one, with a count that agrees with its
    // pixel vector.
    const CImageRecord copy(r);
    EXPECT_TRUE(copy.m_pixels.empty());
    EXPECT_EQ(copy.m_pixelCount, 0);
}

// Copy construction sets the flag to true whatever the source holds, while assignment leaves the
// target's value alone. Targets with both values are tried, so an assignment that copied the flag
// or forced it to true would fail.
TEST(ImageRecord, CopiesAreDeepAndKeepTheFormatFlagRules) {
    CImageRecord source = uniform(3, 2, 9);
    source.m_serialNumber = "123456";
    source.m_gain = 2.5f;
    source.m_isCurrentFormat = false;

    CImageRecord copy(source);
    EXPECT_TRUE(copy.m_isCurrentFormat); // a copy starts as current
    EXPECT_EQ(copy.m_pixels, source.m_pixels);
    EXPECT_EQ(copy.m_serialNumber, "123456");
    // Writing to the copy shows whether the two records share a buffer; the source must still hold
    // 9.
    copy.m_pixels[0] = 1;
    EXPECT_EQ(source.m_pixels[0], 9);

    CImageRecord assigned = uniform(1, 1, 0);
    assigned.m_isCurrentFormat = true;
    assigned = source;
    EXPECT_TRUE(assigned.m_isCurrentFormat); // assignment keeps the target's own flag
    EXPECT_EQ(assigned.m_width, 3);
    EXPECT_EQ(assigned.m_pixelCount, 6);
    EXPECT_EQ(assigned.m_pixels, source.m_pixels);
    EXPECT_EQ(assigned.m_gain, 2.5f);
    CImageRecord stale = uniform(1, 1, 0);
    stale.m_isCurrentFormat = false;
    stale = assigned;
    EXPECT_FALSE(stale.m_isCurrentFormat);

    // An assignment that cleared its target before reading the source would lose the six pixels
    // here.
    CImageRecord& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.m_pixels, source.m_pixels);
}

TEST(ImageRecord, MovesTakeThePixelsAndLeaveAnEmptyRecord) {
    CImageRecord source = uniform(3, 2, 9);
    source.m_serialNumber = "a serial number longer than the short-string buffer";
    source.m_gain = 4;
    // The buffer address is noted before the move. Finding the same address afterwards shows that
    // the pixels were handed over and not copied.
    const std::int32_t* pixels = source.m_pixels.data();

    CImageRecord moved(std::move(source));
    EXPECT_EQ(moved.m_pixels.data(), pixels);
    EXPECT_EQ(moved.m_pixelCount, 6);
    EXPECT_EQ(moved.m_width, 3);
    EXPECT_EQ(moved.m_gain, 4);
    EXPECT_EQ(moved.m_serialNumber, "a serial number longer than the short-string buffer");
    // The source is read after the move on purpose: its pixels, dimensions and count must all
    // agree that it is empty.
    EXPECT_TRUE(source.m_pixels.empty());
    EXPECT_EQ(source.m_width * source.m_height, 0);
    EXPECT_EQ(source.m_pixelCount, 0);

    // The target starts with 25 pixels of its own, which the move must replace together with the
    // width and count that describe them.
    CImageRecord target = uniform(5, 5, 1);
    target.m_isCurrentFormat = false;
    target = std::move(moved);
    EXPECT_EQ(target.m_pixels.data(), pixels);
    EXPECT_EQ(target.m_pixelCount, 6);
    EXPECT_FALSE(target.m_isCurrentFormat); // as for a copy, the target keeps its flag
    EXPECT_EQ(moved.m_pixelCount, 0);
}

TEST(ImageRecord, SmoothingUniformImage) {
    CImageRecord r = uniform(5, 4, 110);
    r.Smooth3x3();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            const bool edgeX = x == 0 || x == 4;
            const bool edgeY = y == 0 || y == 3;
            // Each unit of weight contributes 110 / 11 = 10. A corner has 3 + 3 = 6 units inside
            // the image, an edge 3 + 5 = 8 and the interior 11, hence 60, 80 and 110.
            const int expected = edgeX && edgeY ? 60 : (edgeX || edgeY ? 80 : 110);
            EXPECT_EQ(at(r, y, x), expected) << y << "," << x;
        }
    }
}

TEST(ImageRecord, DespeckleUniformImage) {
    CImageRecord r = uniform(12, 11, 81);
    r.Smooth9x9();
    // With pixels of 81 each cell of the window adds 1 to the result, so the expected number is
    // the count of cells inside the image: 9 x 9 here and 5 x 5 at the corners.
    EXPECT_EQ(at(r, 5, 5), 81);
    EXPECT_EQ(at(r, 0, 0), 25);
    EXPECT_EQ(at(r, 10, 11), 25);
    EXPECT_EQ(at(r, 0, 5), 45); // 5 rows x 9 columns
}

TEST(ImageRecord, FiltersMatchTheNeighbourhoodDefinition) {
    struct Size {
        int width, height;
    };
    // Shapes narrower and shorter than the 9 x 9 window included.
    const Size sizes[] = {{1, 1}, {2, 3}, {5, 12}, {17, 9}, {40, 31}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        // The seed depends on the shape, for example 512 for 5 x 12. The input stays unfiltered
        // and each filter gets its own copy, because the filters rewrite the pixels in place and
        // the reference needs the original values.
        const CImageRecord input = random(s.width, s.height, s.width * 100 + s.height);
        CImageRecord smoothed = input;
        smoothed.Smooth3x3();
        EXPECT_EQ(smoothed.m_pixels, reference3x3(input));
        CImageRecord despeckled = input;
        despeckled.Smooth9x9();
        EXPECT_EQ(despeckled.m_pixels, reference9x9(input));
    }
}

TEST(ImageRecord, FiltersLeaveAnEmptyRecordAlone) {
    CImageRecord r;
    r.Smooth3x3();
    r.Smooth9x9();
    EXPECT_TRUE(r.m_pixels.empty());
}

TEST(ImageRecord, BackgroundMeanOfAFullFrameIsExact) {
    // A single-precision sum of 4 million values of 4095 is off by several per cent.
    const CImageRecord r = uniform(2048, 2048, 4095);
    // The sum is about 1.7e10, far above 2^24, beyond which a float no longer holds every integer.
    EXPECT_FLOAT_EQ(r.GetBackgroundMean(), 4095.0f);
}

TEST(ImageRecord, BackgroundMeanLeavesOutTenRowsEachSide) {
    // Of 30 rows only 10 to 19 count. Nine of them hold 7 and one holds 17, so the mean is (63 +
    // 17) / 10 = 8; a single outer row of 100000 would raise it visibly.
    CImageRecord r = uniform(4, 30, 7);
    for (int x = 0; x < 4; ++x) {
        r.m_pixels[x] = 100000;          // first row
        r.m_pixels[29 * 4 + x] = 100000; // last row
        r.m_pixels[10 * 4 + x] = 17;     // first row counted
    }
    EXPECT_FLOAT_EQ(r.GetBackgroundMean(), (9 * 7.0f + 17) / 10);
    // Twenty rows are used up by the two margins, and the mean of no rows must be 0.
    EXPECT_EQ(uniform(4, 20, 7).GetBackgroundMean(), 0.0f);
}

TEST(ImageRecord, ColumnMeans) {
    CImageRecord r = uniform(3, 24, 0);
    for (int y = 0; y < 24; ++y) {
        // The ramp in column 0 reveals which rows count: (10 + 11 + 12 + 13) / 4 = 11.5. Column 1
        // checks negative values, and column 2 holds 99999 in the margins so that a wrongly
        // counted row stands out.
        r.m_pixels[y * 3 + 0] = y;
        r.m_pixels[y * 3 + 1] = -5;
        r.m_pixels[y * 3 + 2] = (y < 10 || y >= 14) ? 99999 : 8;
    }
    std::vector<float> means(3, -1);
    r.GetColumnMeans(means);
    EXPECT_FLOAT_EQ(means[0], 11.5f); // rows 10..13
    EXPECT_FLOAT_EQ(means[1], -5.0f);
    EXPECT_FLOAT_EQ(means[2], 8.0f);

    // The vector starts at -1, so zeros afterwards prove that the method writes its result even
    // when no row counts.
    std::vector<float> shortMeans(3, -1);
    uniform(3, 20, 5).GetColumnMeans(shortMeans);
    EXPECT_EQ(shortMeans, std::vector<float>(3, 0.0f));
    // The caller has to provide one element per column; two for three columns are refused with an
    // exception.
    std::vector<float> tooFew(2);
    EXPECT_THROW(r.GetColumnMeans(tooFew), std::invalid_argument);
}

TEST(ImageRecord, SaturatedMeanNeedsMoreThanHundredPixels) {
    for (int count : {100, 101}) {
        CImageRecord r = uniform(50, 10, 0);
        // Exactly 100 bright pixels still give 0, while 101 give their mean. The remaining zeros
        // must not pull that mean below 4000.
        std::fill_n(r.m_pixels.begin(), count, 4000);
        EXPECT_EQ(r.GetSaturatedMean(true), count == 101 ? 4000.0f : 0.0f) << count;
    }
    // 95 % of 12 bits is 3891.2, 90 % is 3686.4.
    CImageRecord r = uniform(20, 10, 3800);
    // The argument selects the limit, 95 % for true and 90 % for false, so 3800 counts only in the
    // second call.
    EXPECT_EQ(r.GetSaturatedMean(true), 0.0f);
    EXPECT_EQ(r.GetSaturatedMean(false), 3800.0f);
    // The limit follows the bit depth: 95 % of 1024 is 972.8, so the same pixels now count.
    r.m_bits = 10;
    EXPECT_EQ(r.GetSaturatedMean(true), 3800.0f);
}

TEST(ImageRecord, SaturatedMeanOfAFullSaturatedFrame) {
    // The sum, 1.7e10, does not fit 32 bits.
    EXPECT_EQ(uniform(2048, 2048, 4095).GetSaturatedMean(true), 4095.0f);
}

TEST(ImageRecord, MaskCountsRowsFromTheBottomOfTheRecord) {
    // 4 x 5 record: far smaller than the sensor, rows counted from its own bottom row.
    CImageRecord r = uniform(4, 5, 1);
    r.MaskOutsideRegion(0, 0, 3, 3); // keeps rows i = 1, 2 and columns 1, 2
    // The bounds themselves are masked, so 0 and 3 keep only 1 and 2 on both axes. The list is in
    // storage order, which is why i falls from 4 to 0.
    const std::vector<std::int32_t> expected = {
        0, 0, 0, 0, // i = 4
        0, 0, 0, 0, // i = 3
        0, 1, 1, 0, // i = 2
        0, 1, 1, 0, // i = 1
        0, 0, 0, 0, // i = 0
    };
    EXPECT_EQ(r.m_pixels, expected);
}

TEST(ImageRecord, PeakPercentIgnoresTwoHotPixels) {
    CImageRecord r = uniform(8, 6, 100);
    r.m_pixels[0] = 4095;
    r.m_pixels[9] = 4095;
    r.m_pixels[20] = 2048;
    // The two pixels of 4095 are passed over and 2048 sets the peak: 2048 / 4096 is 50 %. The
    // arguments are first row, first column, end row and end column.
    EXPECT_FLOAT_EQ(r.GetPeakPercent(0, 0, 6, 8), 50.0f);
    // Rectangle reaching past the image is clipped; bounds may be negative.
    EXPECT_FLOAT_EQ(r.GetPeakPercent(-5, -5, 100, 100), 50.0f);
    // Bottom row only (i = 0 is image row 5): all 100.
    EXPECT_FLOAT_EQ(r.GetPeakPercent(0, 0, 1, 8), 100 * 100.0f / 4096);
    // The end row is not included, so a start and end of 3 select nothing and the result is 0.
    EXPECT_EQ(r.GetPeakPercent(3, 3, 3, 8), 0.0f);
}

// The process id in the file name keeps test programs running side by side apart. TearDown also
// works after a test that wrote no file, since remove then just returns false.
class ExportTextTest : public ::testing::Test {
protected:
    std::filesystem::path m_path = std::filesystem::temp_directory_path() /
                                   ("lumetra-export-" + std::to_string(::getpid()) + ".txt");
    void TearDown() override { std::filesystem::remove(m_path); }
    // Reading in binary mode keeps the CR LF line ends as written. A failed export is reported
    // with EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string exported(const CImageRecord& r) {
        EXPECT_TRUE(r.ExportText(m_path));
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(ExportTextTest, HeaderAndRows) {
    CImageRecord r;
    r.Resize(2, 2);
    r.m_pixels = {-3, 7, 0, 4095};
    r.m_serialNumber = "123456";
    r.m_pixelSize = 5.5f;
    r.m_autoExposure = false;
    r.m_exposureMs = 0.06f;
    r.m_rotation = 90;
    r.m_flip = 3;
    // A large gain shows the number format: six significant digits, so 1234567 becomes
    // 1.23457e+06.
    r.m_gain = 1234567.0f;
    EXPECT_EQ(exported(r), "PC-Lumetra Text file\r\n"
                           "Serial Number: 123456\r\n"
                           "Pixel Size: 5.5\r\n"
                           "Width: 2\r\n"
                           "Height: 2\r\n"
                           "Manual Exposure Time to 0.06 ms\r\n"
                           "Image Orientation to 90 degrees\r\n"
                           "Horizontally and Vertically Image Flip\r\n"
                           "Camera Gain: 1.23457e+06\r\n"
                           "\r\n"
                           "-3;7;\r\n"
                           "0;4095;\r\n");
}

TEST_F(ExportTextTest, UnknownFlipWritesNoLine) {
    CImageRecord r;
    r.Resize(2, 1);
    r.m_pixels = {-3, 7};
    // The value 4 has no flip text. The search string runs from the orientation line straight into
    // the gain line, so any line written between them fails the test.
    r.m_flip = 4;
    const std::string text = exported(r);
    EXPECT_NE(text.find("Auto Exposure Time to 0 ms\r\nImage Orientation to 0 degrees\r\n"
                        "Camera Gain: 0\r\n\r\n-3;7;\r\n"),
              std::string::npos)
        << text;
}

TEST_F(ExportTextTest, UncreatableFileIsReportedAsFalse) {
    // The parent directory does not exist, so the file cannot be opened; the method must return
    // false.
    EXPECT_FALSE(uniform(1, 1, 0).ExportText(m_path / "missing" / "x.txt"));
}
