/*
 * Checks the engine that holds a camera image as a grid of cells and measures the beam in it. Most
 * tests load a synthetic image and compare the centroid, extent and total with a plain one-pass
 * computation or with values worked out by hand. A grid is sized or loaded first and measured
 * after that, and the centroid result is what the second-moment, enclosed-energy and crosshair
 * calls take as input. The later tests measure, change something and measure again, so that a
 * result or image kept from an earlier call cannot stand in for the present one.
 */
#include "analysis/CVuveZavfileAlgorithm.h"
#include "analysis/InternalTagReport.h"
#include "camera/CImageRecord.h"
#include "platform/MessageBox.h"
#include "tests/analysis/BeamImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

using lumetra::platform::ScriptedResponder;

namespace {

constexpr double kPitch = 5.5;

class GridTest : public ::testing::Test {
protected:
    // A tag is reported once until the reports are reset, so a notice raised in one test would
    // otherwise be missing from a later test in the same process.
    void SetUp() override { lumetra::analysis::resetInternalTagReports(); }
    void TearDown() override { EXPECT_TRUE(responder.unexpected().empty()); }

    // The peak is passed on as the image states it, not searched for here. A test that sets cells
    // by hand must call findPeak() or set peakValue itself before loading, because the centroid
    // threshold is a fraction of that value.
    void load(const beamtest::Image& image, double pitch = kPitch) {
        // A fatal assertion leaves just this helper. The calling test carries on after a refused
        // load, with the failure already recorded.
        ASSERT_TRUE(algorithm.LoadImage(image.pixels, image.width, image.height, pitch,
                                        image.peakIndex, image.peakValue));
    }

    // Declared before the engine, so it is constructed first and destroyed last and is in place
    // for the engine's whole life.
    ScriptedResponder responder;
    CVuveZavfileAlgorithm algorithm;
};

// The centroid as defined: one pass over every cell, sums of v, v*x, v*y in double precision.
CentroidExtent referenceCentroid(const beamtest::Image& image, double pitch, double level) {
    // Column c lies at c * pitch + x0, which puts x = 0 on column width / 2. For 2048 columns of
    // 5.5, x0 is -5632 and column 1024 lands on 0.
    const double x0 = -(image.width * pitch) * 0.5;
    const double y0 = -(image.height * pitch) * 0.5;
    // The threshold stays a fraction in double precision. Rounding it to an integer would change
    // which cells next to it take part.
    const double threshold = level * static_cast<double>(image.peakValue);
    double s = 0, sx = 0, sy = 0;
    // Starting values beyond any grid coordinate, so the first qualifying cell replaces all four.
    // If no cell qualifies, s stays 0 and they are not used.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (int r = 0; r < image.height; ++r) {
        for (int c = 0; c < image.width; ++c) {
            // The cast comes before the multiplication, so the index is worked out in std::size_t
            // rather than int.
            const double v = image.pixels[static_cast<std::size_t>(r) * image.width + c];
            // A cell exactly at the threshold counts. With a threshold of zero or below the zero
            // cells pass as well, adding nothing to the sums but widening the extent.
            if (v >= threshold) {
                const double x = c * pitch + x0;
                const double y = r * pitch + y0;
                s += v;
                sx += v * x;
                sy += v * y;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    CentroidExtent out;
    out.level = level;
    // Guards the division, both when no cell qualified and when signed cells cancel to 0. The
    // centroid and extents then keep the defaults of CentroidExtent. A negative sum is still
    // divided.
    if (s != 0) {
        out.centroidX = sx / s;
        out.centroidY = sy / s;
        // Measured between the positions of the outermost qualifying cells, so one cell gives 0
        // and 31 cells in a row give 30 pitches.
        out.extentX = maxX - minX;
        out.extentY = maxY - minY;
    }
    return out;
}

// The getters and the centroid must be callable before any image is loaded. An extent of -1 means
// no beam, which keeps it apart from the 0 of a single-pixel beam.
TEST_F(GridTest, NewObjectIsEmpty) {
    EXPECT_EQ(algorithm.GetCellCount(), 0);
    EXPECT_EQ(algorithm.GetGridPixelSize(), 0.0);
    EXPECT_FALSE(algorithm.IsGridReady());
    EXPECT_FALSE(algorithm.IsBusy());
    EXPECT_EQ(algorithm.GetIntensity(0.0, 0.0), 0);
    EXPECT_EQ(algorithm.ComputeCentroid(kCentroidLevel).extentX, -1.0);
}

TEST_F(GridTest, SetGridPlacesTheOriginAtTheGridCentreAndZeroFills) {
    ASSERT_TRUE(algorithm.SetGrid(kPitch, 2048, 2048));
    // 2048 * 5.5 = 11264, and half of that to the left of the centre is -5632.
    EXPECT_DOUBLE_EQ(algorithm.GetOriginX(), -5632.0);
    EXPECT_DOUBLE_EQ(algorithm.GetOriginY(), -5632.0);
    EXPECT_EQ(algorithm.GetCellCount(), 2048 * 2048);
    EXPECT_TRUE(algorithm.IsGridReady());
    // Cells are stored row by row, so this is column 1024 of row 1024. Its position is 1024 * 5.5
    // - 5632 = 0 on both axes, which is why the look-up at (0, 0) finds the 9.
    algorithm.GridCells()[1024 * 2048 + 1024] = 9;
    EXPECT_EQ(algorithm.GetIntensity(0.0, 0.0), 9);

    // A second sizing starts from zeros again, on a 2048 x 1088 sensor as well.
    ASSERT_TRUE(algorithm.SetGrid(kPitch, 2048, 1088));
    // 1088 * 5.5 / 2 = 2992. The point y = 0 now falls on row 544 instead of row 1024.
    EXPECT_DOUBLE_EQ(algorithm.GetOriginY(), -2992.0);
    EXPECT_EQ(algorithm.GetIntensity(0.0, 0.0), 0);
}

TEST_F(GridTest, SetGridRefusesSizesThatWouldBeHugeOrMeaningless) {
    struct Case {
        double pitch;
        int width;
        int height;
    };
    // 100000 x 100000 is 10^10 cells, more than a 32-bit int can count. The case one past
    // kMaxGridSide has few cells and is refused for its side alone. NaN compares false with
    // everything, so a check written as pitch <= 0 would let it through.
    for (const Case& c : {Case{kPitch, -1, 10}, Case{kPitch, 100000, 100000},
                          Case{kPitch, CVuveZavfileAlgorithm::kMaxGridSide + 1, 1},
                          Case{0.0, 10, 10}, Case{std::nan(""), 10, 10}}) {
        SCOPED_TRACE(testing::Message() << c.pitch << " " << c.width << "x" << c.height);
        EXPECT_FALSE(algorithm.SetGrid(c.pitch, c.width, c.height));
        // A refused size must leave the grid empty, not half set up with a width but no cells.
        EXPECT_EQ(algorithm.GetCellCount(), 0);
        EXPECT_FALSE(algorithm.IsGridReady());
    }
}

TEST_F(GridTest, LoadImageRefusesTooFewPixels) {
    // One short of the 10 x 10 that the size promises. Accepting it would mean reading past the
    // end of the array.
    std::vector<std::int32_t> pixels(99, 1);
    EXPECT_FALSE(algorithm.LoadImage(pixels, 10, 10, kPitch, 0, 1));
}

TEST_F(GridTest, LoadsAnImageRecord) {
    const beamtest::Image image = beamtest::gaussian(320, 240, 150.5, 100.25, 20, 10, 15, 4000);
    CImageRecord record;
    record.m_pixels = image.pixels;
    record.m_width = image.width;
    record.m_height = image.height;
    record.m_pixelCount = image.width * image.height;
    record.m_pixelSize = 5.5f * 1.3f; // a pixel multiplication factor
    record.m_peakIndex = image.peakIndex;
    record.m_peakValue = image.peakValue;
    ASSERT_TRUE(algorithm.LoadImage(record));
    // The pitch is held as a float in the expression and widened to double, so the match is exact.
    // 5.5 * 1.3 computed in double would differ in the last digits.
    EXPECT_EQ(algorithm.GetGridPixelSize(), static_cast<double>(5.5f * 1.3f));
    EXPECT_EQ(algorithm.GetGridPeakIndex(), image.peakIndex);
    const CentroidExtent fromRecord = algorithm.ComputeCentroid(kCentroidLevel);
    const CentroidExtent want =
        referenceCentroid(image, static_cast<double>(record.m_pixelSize), kCentroidLevel);
    EXPECT_NEAR(fromRecord.centroidX, want.centroidX, 1e-9);
    EXPECT_NEAR(fromRecord.centroidY, want.centroidY, 1e-9);

    // Width, height and pixel count still say 320 x 240 = 76800 cells while the array now holds
    // 10.
    record.m_pixels.resize(10); // a record that breaks its own invariant is refused
    EXPECT_FALSE(algorithm.LoadImage(record));
}

TEST_F(GridTest, GetIntensityReadsCellsAndZeroOffTheGrid) {
    beamtest::Image image = beamtest::blank(2048, 2048);
    image.at(0, 5) = 11;    // first cell of row 5
    image.at(2047, 5) = 12; // last cell of row 5
    // A look-up of column 2048 on row 5 without a range check gives index 5 * 2048 + 2048 = 6 *
    // 2048, which is this cell.
    image.at(0, 6) = 77;    // first cell of row 6: must never be read for row 5
    image.at(2047, 2047) = 99;
    image.at(0, 0) = 55;
    load(image);
    const double x0 = algorithm.GetOriginX();
    const double y0 = algorithm.GetOriginY();
    const double p = kPitch;
    struct Case {
        const char* what;
        double x;
        double y;
        int expected;
    };
    // Half a pixel before the first cell is a quotient of -0.5, which truncates toward zero to
    // index 0, where rounding down would give -1. The values 1e300 and NaN have no int equivalent,
    // so they must be sorted out before any conversion to an index.
    const Case cases[] = {
        {"first cell of row 5", x0, y0 + 5 * p, 11},
        {"half a pixel left of the grid counts as column 0", x0 - 0.5 * p, y0 + 5 * p, 11},
        {"last cell of row 5", x0 + 2047 * p, y0 + 5 * p, 12},
        {"beyond the right edge of row 5 does not wrap into row 6", x0 + 2048.2 * p, y0 + 5 * p, 0},
        {"below the last row", x0 + 2047 * p, y0 + 2048.5 * p, 0},
        {"half a pixel above the grid counts as row 0", x0, y0 - 0.5 * p, 55},
        {"far right and below", 1e300, 1e300, 0},
        {"not a number", std::nan(""), 0.0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(algorithm.GetIntensity(c.x, c.y), c.expected) << c.what;
    }
    // Points past the right or bottom edge, and those half a pixel outside the left or top, read
    // their value without raising a notice. The next test covers points further out on the left
    // and above.
    EXPECT_TRUE(responder.notices().empty());
}

TEST_F(GridTest, PointsLeftOfOrAboveTheGridReportTheirTagOnceAndReadZero) {
    beamtest::Image image = beamtest::blank(64, 64);
    // Column -1 of row 5 would be index 5 * 64 - 1 = 319, which is 4 * 64 + 63, the last cell of
    // row 4.
    image.at(63, 4) = 42; // what a wrapped look-up of column -1 on row 5 would read
    load(image);
    const double x0 = algorithm.GetOriginX();
    const double y0 = algorithm.GetOriginY();
    // Three rounds of the same two look-ups make six errors, yet two notices are expected below,
    // one per tag.
    for (int frame = 0; frame < 3; ++frame) {
        // An offset of 1.5 pixels is a quotient of -1.5, which is index -1 even after truncation,
        // unlike the half pixel that still counts as cell 0.
        EXPECT_EQ(algorithm.GetIntensity(x0 - 1.5 * kPitch, y0 + 5 * kPitch), 0);
        EXPECT_EQ(algorithm.GetIntensity(x0 + kPitch, y0 - 1.5 * kPitch), 0);
    }
    const auto notices = responder.notices();
    ASSERT_EQ(notices.size(), 2u);
    // The notices come in the order of first occurrence: the point left of the grid is looked up
    // before the one above it.
    EXPECT_EQ(notices[0], lumetra::analysis::internalErrorText("#CBPA:GtII"));
    EXPECT_EQ(notices[1], lumetra::analysis::internalErrorText("#CBPA:GtIJ"));
    EXPECT_NE(notices[0].find("Internal message error. Please contact your support contact at "),
              std::string::npos);
    EXPECT_TRUE(notices[0].ends_with(". tag #CBPA:GtII"));
    EXPECT_TRUE(responder.shown().empty()) << "no message box from the analysis";
}

TEST_F(GridTest, CentroidMatchesTheDefinitionOnBeams) {
    struct Case {
        const char* what;
        beamtest::Image image;
    };
    beamtest::Image withNegatives = beamtest::gaussian(256, 200, 100.3, 90.6, 12, 7, 20, 3000);
    // 256 is not a multiple of 7, so the lowered cells shift from row to row instead of forming
    // columns. The peak value stays that of the untouched Gaussian, and the engine and the
    // reference both use it.
    for (int i = 0; i < 256 * 200; i += 7) {
        withNegatives.pixels[i] -= 40; // as after background subtraction
    }
    Case cases[] = {
        {"off-centre elliptical Gaussian",
         beamtest::gaussian(2048, 2048, 700.25, 1300.75, 40, 15, 30, 4095)},
        {"2048 x 1088 round Gaussian",
         beamtest::gaussian(2048, 1088, 1024, 544, 100, 100, 0, 4095)},
        {"signed cells", withNegatives},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.image);
        const CentroidExtent got = algorithm.ComputeCentroid(kCentroidLevel);
        const CentroidExtent want = referenceCentroid(c.image, kPitch, kCentroidLevel);
        // The tolerance leaves room for sums added up in another order than the reference uses.
        EXPECT_NEAR(got.centroidX, want.centroidX, 1e-9);
        EXPECT_NEAR(got.centroidY, want.centroidY, 1e-9);
        EXPECT_DOUBLE_EQ(got.extentX, want.extentX);
        EXPECT_DOUBLE_EQ(got.extentY, want.extentY);
        EXPECT_EQ(got.level, kCentroidLevel);
        // The total takes in all cells, also the negative ones and those below the threshold that
        // the centroid leaves out.
        double total = 0;
        for (int v : c.image.pixels) {
            total += v;
        }
        EXPECT_EQ(algorithm.GetTotalIntensity(), total);
    }
}

TEST_F(GridTest, ExtremeCellValuesSumExactly) {
    // Full-range signed cells on an odd-sized grid: the row sums must neither overflow nor round.
    beamtest::Image image = beamtest::blank(37, 23);
    // A fixed seed gives the same cells on each run, so a failure can be repeated.
    std::mt19937 random(3);
    std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
    for (auto& v : image.pixels) {
        v = any(random);
    }
    // The two extremes sit in the first and last cell of the grid, where a loop that starts late
    // or stops early would miss them.
    image.at(0, 0) = INT32_MIN;
    image.at(36, 22) = INT32_MAX;
    image.findPeak();
    load(image);
    // At -1.0 the threshold is -INT32_MAX, which INT32_MIN alone fails to reach, so almost the
    // whole grid takes part. At 0.9 just the cells near the maximum do.
    for (double level : {kCentroidLevel, 0.9, -1.0}) {
        SCOPED_TRACE(level);
        const CentroidExtent got = algorithm.ComputeCentroid(level);
        const CentroidExtent want = referenceCentroid(image, kPitch, level);
        // 851 cells of at most 2^31 in size stay below 2^41. That overflows 32 bits but fits both
        // std::int64_t and the 53-bit precision of a double, so the totals can be compared
        // exactly.
        std::int64_t total = 0;
        for (int v : image.pixels) {
            total += v;
        }
        EXPECT_EQ(algorithm.GetTotalIntensity(), static_cast<double>(total));
        // Cells of both signs may nearly cancel and push the centroid far off the grid, so the
        // allowed error grows with its size.
        EXPECT_NEAR(got.centroidX, want.centroidX, 1e-6 * std::fabs(want.centroidX) + 1e-6);
        EXPECT_NEAR(got.centroidY, want.centroidY, 1e-6 * std::fabs(want.centroidY) + 1e-6);
        EXPECT_EQ(got.extentX, want.extentX);
        EXPECT_EQ(got.extentY, want.extentY);
    }
}

TEST_F(GridTest, CentroidOfSimpleShapes) {
    {
        SCOPED_TRACE("single pixel");
        beamtest::Image image = beamtest::blank(100, 80);
        image.at(30, 20) = 500;
        // The threshold is 0.135 * 500 = 67.5, so this cell stays out of the centroid but still
        // counts in the total of 510.
        image.at(60, 60) = 10; // below 13.5 % of the peak: left out
        image.findPeak();
        load(image);
        const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
        EXPECT_DOUBLE_EQ(ce.centroidX, 30 * kPitch + algorithm.GetOriginX());
        EXPECT_DOUBLE_EQ(ce.centroidY, 20 * kPitch + algorithm.GetOriginY());
        EXPECT_EQ(ce.extentX, 0.0);
        EXPECT_EQ(ce.extentY, 0.0);
        EXPECT_EQ(algorithm.GetTotalIntensity(), 510.0);
    }
    {
        SCOPED_TRACE("beam on one row");
        beamtest::Image image = beamtest::blank(100, 80);
        // Fills columns 10 to 40 of row 40. The centre is column 25, and the outermost positions
        // are 30 pitches apart although 31 cells are lit.
        beamtest::fillRect(image, 10, 40, 31, 1, 200);
        image.findPeak();
        load(image);
        const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
        EXPECT_EQ(ce.extentY, 0.0);
        EXPECT_DOUBLE_EQ(ce.extentX, 30 * kPitch);
        EXPECT_DOUBLE_EQ(ce.centroidX, 25 * kPitch + algorithm.GetOriginX());
    }
    {
        SCOPED_TRACE("the threshold counts at-or-above, in exact integer terms");
        beamtest::Image image = beamtest::blank(10, 10);
        image.at(2, 2) = 1000;
        image.at(7, 2) = 135; // 0.135f * 1000 = 135.0000005: just below
        image.at(2, 7) = 136;
        image.findPeak();
        load(image);
        const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
        // Column 7 holds the 135 that falls short, so column 2 is the only one left. The 136 on
        // row 7 passes and gives the 5 rows of extentY.
        EXPECT_EQ(ce.extentX, 0.0);
        EXPECT_DOUBLE_EQ(ce.extentY, 5 * kPitch);
    }
}

TEST_F(GridTest, ZeroFrameGivesNoBeam) {
    beamtest::Image image = beamtest::blank(2048, 2048);
    load(image);
    const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
    // With a sum of 0 the division is skipped, so the centroid is a plain 0 and not NaN.
    EXPECT_EQ(ce.centroidX, 0.0);
    EXPECT_EQ(ce.centroidY, 0.0);
    EXPECT_EQ(ce.extentX, -1.0);
    EXPECT_EQ(ce.extentY, -1.0);
}

// A level that is not above zero (the peak given as 0 or below) lets the zero cells take part:
// rows of zeros then count in the extent although they add nothing to the sums.
TEST_F(GridTest, ZeroRowsReachALevelOfZero) {
    struct Case {
        const char* what;
        int peakValue;
        std::vector<std::pair<int, int>> cells; // (index, value) set on a blank 40 x 30 grid
    };
    // With the peak given as 0 the threshold is 0 and all 1200 cells qualify, so one lit cell
    // still gives extents of 39 and 29 pitches. A peak of -10 gives -5, which the cell of -3
    // reaches. A peak of 40 gives 20, which leaves the cells on rows 7 and 9, one column and two
    // rows apart.
    const Case cases[] = {
        {"nothing", 0, {}},
        {"one cell, peak given as 0", 0, {{7 * 40 + 5, 30}}},
        {"two cells on rows apart, peak given as 0", 0, {{3 * 40 + 2, 9}, {25 * 40 + 38, 4}}},
        {"a negative cell at a negative level", -10, {{7 * 40 + 5, 30}, {20 * 40 + 9, -3}}},
        {"a level above zero leaves the zero rows out", 40, {{7 * 40 + 5, 30}, {9 * 40 + 6, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        beamtest::Image image = beamtest::blank(40, 30);
        for (const auto& [index, value] : c.cells) {
            image.pixels[static_cast<std::size_t>(index)] = value;
        }
        // Set by hand and not with findPeak(), because most cases need a peak value that does not
        // match the cells.
        image.peakValue = c.peakValue;
        load(image);
        const CentroidExtent ce = algorithm.ComputeCentroid(0.5);
        const CentroidExtent expected = referenceCentroid(image, kPitch, 0.5);
        EXPECT_EQ(ce.extentX, expected.extentX);
        EXPECT_EQ(ce.extentY, expected.extentY);
        EXPECT_DOUBLE_EQ(ce.centroidX, expected.centroidX);
        EXPECT_DOUBLE_EQ(ce.centroidY, expected.centroidY);
    }
}

TEST_F(GridTest, QualifyingCellsThatSumToZeroGiveNoBeam) {
    beamtest::Image image = beamtest::blank(10, 10);
    image.at(1, 1) = 50;
    image.at(8, 8) = -50;
    // 0.5 * -100 = -50, which the lowest cell just reaches.
    image.peakValue = -100; // a negative threshold lets the negative cell take part
    load(image);
    const CentroidExtent ce = algorithm.ComputeCentroid(0.5);
    // The cells 0 and 50 and -50 all reach -50 and sum to 0.
    EXPECT_EQ(ce.extentX, -1.0);
    EXPECT_EQ(ce.extentY, -1.0);
}

TEST_F(GridTest, PeakPositionAndSaturation) {
    beamtest::Image image = beamtest::blank(2048, 2048);
    image.at(1024, 1024) = 4095;
    image.findPeak();
    load(image);
    EXPECT_EQ(algorithm.GetPeakPosition().x, 0.0f);
    EXPECT_EQ(algorithm.GetPeakPosition().y, 0.0f);
    // Row 3, column 10: x = 55 - 5632 = -5577 and y = 16.5 - 5632 = -5615.5. The position must
    // follow the new index at once, without another load.
    algorithm.SetPeak(3 * 2048 + 10, 1023);
    EXPECT_FLOAT_EQ(algorithm.GetPeakPosition().x, static_cast<float>(10 * kPitch - 5632.0));
    EXPECT_FLOAT_EQ(algorithm.GetPeakPosition().y, static_cast<float>(3 * kPitch - 5632.0));
    // Full scale for 12 bits is 2^12 - 1 = 4095, so a peak there is 100 %.
    EXPECT_FLOAT_EQ(CVuveZavfileAlgorithm::PeakSaturation(4095, 12), 100.0f);
    EXPECT_FLOAT_EQ(CVuveZavfileAlgorithm::PeakSaturation(511, 10), 511.0f / 1023.0f * 100.0f);
    // Zero bits would make full scale 2^0 - 1 = 0, so the result is 0 instead of a division by
    // zero.
    EXPECT_EQ(CVuveZavfileAlgorithm::PeakSaturation(100, 0), 0.0f);
}

// A caller measures one frame twice under one source; whatever happens to the pixels or the grid
// in between, the second measurement must be that of the pixels as they are then.
TEST_F(GridTest, ARepeatedSourceNeverHidesAChange) {
    // Both images have the same size, so a change from one to the other cannot be noticed from the
    // dimensions.
    const beamtest::Image first = beamtest::gaussian(160, 120, 60.5, 50.25, 12, 7, 20, 3000);
    const beamtest::Image other = beamtest::gaussian(160, 120, 110.0, 80.0, 9, 9, 0, 2000);
    struct Case {
        const char* between;
        std::function<void(std::vector<std::int32_t>& pixels, std::uint64_t& source)> step;
    };
    const std::vector<Case> cases = {
        {"the pixels rewritten for a new frame, new source",
         [&](std::vector<std::int32_t>& pixels, std::uint64_t& source) {
             // The array the caller passes keeps its size, so the new source number is what tells
             // the engine that the contents differ.
             pixels = other.pixels; // same array, same size
             source = CVuveZavfileAlgorithm::NewImageSource();
         }},
        {"another image loaded without a source",
         [&](std::vector<std::int32_t>&, std::uint64_t&) {
             ASSERT_TRUE(algorithm.LoadImage(other.pixels, other.width, other.height, kPitch,
                                             other.peakIndex, other.peakValue));
         }},
        {"another image loaded under its own source",
         [&](std::vector<std::int32_t>&, std::uint64_t&) {
             ASSERT_TRUE(algorithm.LoadImage(other.pixels, other.width, other.height, kPitch,
                                             other.peakIndex, other.peakValue,
                                             CVuveZavfileAlgorithm::NewImageSource()));
         }},
        {"cells written by the owner",
         [&](std::vector<std::int32_t>&, std::uint64_t&) {
             // The grid no longer holds the image of the source it was loaded from, so the next
             // load under that source must copy the pixels again.
             std::fill(algorithm.GridCells().begin(), algorithm.GridCells().end(), 7);
         }},
        {"the grid sized again", [&](std::vector<std::int32_t>&, std::uint64_t&) {
             // Sizing zero-fills the cells even when the dimensions stay the same, so the earlier
             // image is gone.
             ASSERT_TRUE(algorithm.SetGrid(kPitch, first.width, first.height));
         }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        std::vector<std::int32_t> pixels = first.pixels;
        std::uint64_t source = CVuveZavfileAlgorithm::NewImageSource();
        ASSERT_TRUE(algorithm.LoadImage(pixels, first.width, first.height, kPitch, first.peakIndex,
                                        first.peakValue, source));
        // Measured once before the step, so that any result the engine keeps is there to go stale.
        algorithm.ComputeCentroid(kCentroidLevel);
        c.step(pixels, source);
        // Only the first step touches the caller's pixels; the others change the grid alone. The
        // comparison picks the image whose peak and centroid the second load must show.
        const bool rewritten = pixels != first.pixels;
        const beamtest::Image& now = rewritten ? other : first;
        ASSERT_TRUE(algorithm.LoadImage(pixels, first.width, first.height, kPitch, now.peakIndex,
                                        now.peakValue, source));
        const auto cells = algorithm.GridCells();
        // Compares the cells themselves, which would expose a skipped copy even if the figures
        // happened to agree.
        EXPECT_TRUE(std::equal(cells.begin(), cells.end(), pixels.begin()));
        const CentroidExtent got = algorithm.ComputeCentroid(kCentroidLevel);
        const CentroidExtent want = referenceCentroid(now, kPitch, kCentroidLevel);
        EXPECT_NEAR(got.centroidX, want.centroidX, 1e-9);
        EXPECT_NEAR(got.centroidY, want.centroidY, 1e-9);
        // The initial value 0.0 makes std::accumulate add in double; an int 0 would add in int.
        EXPECT_DOUBLE_EQ(algorithm.GetTotalIntensity(),
                         std::accumulate(pixels.begin(), pixels.end(), 0.0));
    }
}

// The centroid asked twice of one grid is scanned once; a change of the cells, the peak or the
// level is scanned afresh.
TEST_F(GridTest, ARepeatedCentroidFollowsCellsPeakAndLevel) {
    beamtest::Image image = beamtest::blank(40, 30);
    // At level 0.5 the threshold is 500, so the cell of 400 stays out and the extent is 0. At 0.3
    // it is 300 and the cell comes in, 20 columns away.
    image.at(10, 10) = 1000;
    image.at(30, 20) = 400;
    image.findPeak();
    load(image);
    const CentroidExtent alone = algorithm.ComputeCentroid(0.5);
    EXPECT_EQ(alone.extentX, 0.0);
    EXPECT_EQ(algorithm.ComputeCentroid(0.5).centroidX, alone.centroidX);

    // A lower level takes in the second pixel.
    EXPECT_DOUBLE_EQ(algorithm.ComputeCentroid(0.3).extentX, 20 * kPitch);
    // Going back to the earlier level must not return the result just found for 0.3.
    EXPECT_EQ(algorithm.ComputeCentroid(0.5).extentX, 0.0);

    // So does a lower peak value at the same level.
    algorithm.SetPeak(image.peakIndex, 700);
    // 0.5 * 700 = 350, which the cell of 400 reaches.
    EXPECT_DOUBLE_EQ(algorithm.ComputeCentroid(0.5).extentX, 20 * kPitch);
    // Puts the threshold back to 500, so that the next change of extent can come only from the
    // written cell.
    algorithm.SetPeak(image.peakIndex, 1000);

    // And a cell written by the owner.
    algorithm.GridCells()[20 * 40 + 30] = 900;
    // The cell at column 30, row 20 went from 400 to 900 and now passes 500. The total below
    // follows as 1000 + 900.
    EXPECT_DOUBLE_EQ(algorithm.ComputeCentroid(0.5).extentX, 20 * kPitch);
    EXPECT_EQ(algorithm.GetTotalIntensity(), 1900.0);
}

// Second moments asked again of a changed grid are those of the new cells, as a fresh engine
// finds them, even when the change leaves the centroid and the total as they were: two cells
// far below the level trade 300 counts.
TEST_F(GridTest, RepeatedSecondMomentsFollowTheCells) {
    const beamtest::Image image = beamtest::gaussian(200, 160, 90.0, 70.0, 14, 8, 25, 3000);
    load(image);
    const CentroidExtent centroid = algorithm.ComputeCentroid(kCentroidLevel);
    SecondMomentResult before;
    ASSERT_TRUE(algorithm.ComputeSecondMomentDiameters(centroid, before));

    const MomentWindow window = algorithm.GetMomentWindow(centroid);
    beamtest::Image changed = image;
    // The level is about 0.135 * 3000 = 405, so 300 counts added to a nearly empty cell stay below
    // it. The corner lies further from the centre in x than the middle of the same row, so moving
    // counts there raises the x moment while the total stays the same.
    changed.at(window.firstColumn, window.firstRow) += 300;
    changed.at((window.firstColumn + window.endColumn) / 2, window.firstRow) -= 300;
    std::copy(changed.pixels.begin(), changed.pixels.end(), algorithm.GridCells().begin());
    const CentroidExtent same = algorithm.ComputeCentroid(kCentroidLevel);
    // A precondition of the test: if the centroid or extent moved, a different diameter below
    // would not show that the cells were read again.
    ASSERT_EQ(same.centroidX, centroid.centroidX);
    ASSERT_EQ(same.extentY, centroid.extentY);
    SecondMomentResult after;
    ASSERT_TRUE(algorithm.ComputeSecondMomentDiameters(same, after));
    EXPECT_NE(after.dSigmaX, before.dSigmaX);

    // An engine with no earlier measurement has nothing to reuse. It gets the original peak, so
    // both engines work with the same threshold.
    CVuveZavfileAlgorithm fresh;
    ASSERT_TRUE(fresh.LoadImage(changed.pixels, changed.width, changed.height, kPitch,
                                image.peakIndex, image.peakValue));
    SecondMomentResult want;
    ASSERT_TRUE(fresh.ComputeSecondMomentDiameters(fresh.ComputeCentroid(kCentroidLevel), want));
    EXPECT_EQ(after.dSigmaX, want.dSigmaX);
    EXPECT_EQ(after.dSigmaY, want.dSigmaY);
    EXPECT_EQ(after.phi, want.phi);
}

// Cells read in place measure exactly as copied ones; the grid holds no storage of its own for
// them, keeps its own copy once asked to, and a copying load or a write through GridCells never
// reaches the owner's pixels.
TEST_F(GridTest, CellsReadInPlaceMeasureAsCopiedOnes) {
    beamtest::Image background = beamtest::gaussian(240, 180, 100.5, 90.25, 20, 11, 30, 2500);
    for (std::int32_t& v : background.pixels) {
        // The peak rises to roughly 2900, which puts the level near 392, below the 400 that the
        // background adds to each cell.
        v += 400; // every cell above the centroid's level
    }
    background.findPeak();
    beamtest::Image negative = beamtest::gaussian(240, 180, 150.0, 60.0, 9, 9, 0, 3000);
    beamtest::fillRect(negative, 10, 10, 30, 20, -50);
    struct Case {
        const char* name;
        beamtest::Image image;
    };
    const Case cases[] = {
        {"a tilted beam", beamtest::gaussian(240, 180, 120.5, 80.25, 24, 10, 35, 3500)},
        {"a beam on a background", background},
        {"negative cells", negative}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const beamtest::Image& image = c.image;
        struct Figures {
            CentroidExtent centroid;
            SecondMomentResult moments;
            double d86 = 0;
            CrosshairWidths halfMax;
        };
        // Runs the same calls in the same order on both engines. The centroid comes first because
        // the other three take it as their centre.
        const auto measure = [](CVuveZavfileAlgorithm& a) {
            Figures f;
            f.centroid = a.ComputeCentroid(kCentroidLevel);
            a.ComputeSecondMomentDiameters(f.centroid, f.moments);
            f.d86 = a.ComputeEnclosedEnergyDiameter(f.centroid);
            f.halfMax =
                a.ComputeCrosshairWidthsHalfMax(0.0, f.centroid.centroidX, f.centroid.centroidY);
            return f;
        };
        CVuveZavfileAlgorithm copied;
        ASSERT_TRUE(copied.LoadImage(image.pixels, image.width, image.height, kPitch,
                                     image.peakIndex, image.peakValue));
        const Figures want = measure(copied);

        // Declared before the engine that reads it in place, so the array outlives that engine.
        // Until the cells are kept or copied, the array must also stay at the same address.
        std::vector<std::int32_t> pixels = image.pixels;
        CVuveZavfileAlgorithm inPlace;
        const std::uint64_t source = CVuveZavfileAlgorithm::NewImageSource();
        ASSERT_TRUE(inPlace.LoadImage(pixels, image.width, image.height, kPitch, image.peakIndex,
                                      image.peakValue, source,
                                      CVuveZavfileAlgorithm::Cells::InPlace));
        EXPECT_TRUE(inPlace.CellsInPlace());
        // The const overload is needed for looking: calling GridCells() on a non-const engine
        // makes cells read in place its own, and the pointers would then differ.
        EXPECT_EQ(std::as_const(inPlace).GridCells().data(), pixels.data());
        const Figures got = measure(inPlace);
        // Exact equality, with no tolerance: the cells are the same, and where they are stored
        // must not change the arithmetic.
        EXPECT_EQ(got.centroid.centroidX, want.centroid.centroidX);
        EXPECT_EQ(got.centroid.centroidY, want.centroid.centroidY);
        EXPECT_EQ(got.centroid.extentX, want.centroid.extentX);
        EXPECT_EQ(inPlace.GetTotalIntensity(), copied.GetTotalIntensity());
        EXPECT_EQ(got.moments.dSigmaX, want.moments.dSigmaX);
        EXPECT_EQ(got.moments.dSigmaY, want.moments.dSigmaY);
        EXPECT_EQ(got.moments.phi, want.moments.phi);
        EXPECT_EQ(got.d86, want.d86);
        EXPECT_EQ(got.halfMax.widthX, want.halfMax.widthX);
        EXPECT_EQ(got.halfMax.widthY, want.halfMax.widthY);

        // Kept, the cells no longer follow the owner's array.
        inPlace.KeepCells();
        EXPECT_FALSE(inPlace.CellsInPlace());
        // Overwrites the owner's array, so a grid still reading from it would show 9 everywhere
        // and fail both checks that follow.
        std::fill(pixels.begin(), pixels.end(), 9);
        const auto kept = std::as_const(inPlace).GridCells();
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), image.pixels.begin(), image.pixels.end()));
        const CrosshairWidths again = inPlace.ComputeCrosshairWidthsHalfMax(
            0.0, want.centroid.centroidX, want.centroid.centroidY);
        EXPECT_EQ(again.widthX, want.halfMax.widthX);

        // A copying load of the same source and array: the grid's own cells from then on.
        pixels = image.pixels;
        // Sets up cells read in place again, from the restored pixels, for the copying load that
        // follows.
        ASSERT_TRUE(inPlace.LoadImage(pixels, image.width, image.height, kPitch, image.peakIndex,
                                      image.peakValue, source,
                                      CVuveZavfileAlgorithm::Cells::InPlace));
        // Source, array and size are those already loaded, yet the call must not be skipped as a
        // repeat, since the caller is free to change the array afterwards.
        ASSERT_TRUE(inPlace.LoadImage(pixels, image.width, image.height, kPitch, image.peakIndex,
                                      image.peakValue, source));
        EXPECT_FALSE(inPlace.CellsInPlace());
        std::fill(pixels.begin(), pixels.end(), 9);
        // Measured after the owner's array was overwritten, so the half-maximum width can match
        // only if the grid has its own cells.
        EXPECT_EQ(inPlace
                      .ComputeCrosshairWidthsHalfMax(0.0, want.centroid.centroidX,
                                                     want.centroid.centroidY)
                      .widthX,
                  want.halfMax.widthX);

        // Written through GridCells, cells read in place become the grid's own first.
        pixels = image.pixels;
        ASSERT_TRUE(inPlace.LoadImage(pixels, image.width, image.height, kPitch, image.peakIndex,
                                      image.peakValue, CVuveZavfileAlgorithm::NewImageSource(),
                                      CVuveZavfileAlgorithm::Cells::InPlace));
        // Whichever of the two GridCells() calls runs first makes the copy, and the other must
        // return the same storage, or begin and end would not belong together.
        std::fill(inPlace.GridCells().begin(), inPlace.GridCells().end(), 5);
        // The fives must have gone into the grid's copy and left the owner's array as it was.
        EXPECT_EQ(pixels, image.pixels);
    }
}

} // namespace
