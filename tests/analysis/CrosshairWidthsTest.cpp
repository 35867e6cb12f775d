/*
 * Checks the profiles read along the two lines of a crosshair and the widths taken from them, on
 * images drawn by hand or from a Gaussian. A test loads its image first, because xOf and yOf need
 * the origin of the loaded grid, then asks the algorithm for profiles or widths at a centre and an
 * angle. The half-maximum and level rules count both end samples, while the 1/e² rule counts the
 * steps between them, one less. A line that misses the beam has the width -1.
 */
#include "analysis/CVuveZavfileAlgorithm.h"
#include "analysis/InternalTagReport.h"
#include "platform/MessageBox.h"
#include "tests/analysis/BeamImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kPitch = 5.5;

class CrosshairTest : public ::testing::Test {
protected:
    // A tag is reported once until this reset, so a report made in an earlier test would otherwise
    // hide one here.
    void SetUp() override { lumetra::analysis::resetInternalTagReports(); }
    void TearDown() override { EXPECT_TRUE(responder.shown().empty()); }

    void load(const beamtest::Image& image) {
        ASSERT_TRUE(algorithm.LoadImage(image.pixels, image.width, image.height, kPitch,
                                        image.peakIndex, image.peakValue));
    }
    double xOf(double column) const { return column * kPitch + algorithm.GetOriginX(); }
    double yOf(double row) const { return row * kPitch + algorithm.GetOriginY(); }

    lumetra::platform::ScriptedResponder responder;
    CVuveZavfileAlgorithm algorithm;
};

TEST_F(CrosshairTest, TopHatGivesTheThreeWidthRules) {
    beamtest::Image image = beamtest::blank(64, 64);
    beamtest::fillRect(image, 20, 32, 10, 1, 100); // on row 32
    beamtest::fillRect(image, 40, 10, 1, 10, 100); // on column 40
    image.findPeak();
    load(image);
    const double cx = xOf(40);
    const double cy = yOf(32);

    // Row 32 meets its bar on columns 20 to 29 and column 40 meets the other on rows 10 to 19, so
    // the lines see one bar each: 10 samples here, 9 steps under the 1/e² rule.
    const CrosshairWidths half = algorithm.ComputeCrosshairWidthsHalfMax(0.0, cx, cy);
    EXPECT_DOUBLE_EQ(half.widthX, 10 * kPitch);
    EXPECT_DOUBLE_EQ(half.widthY, 10 * kPitch);

    const CrosshairWidths e2 = algorithm.ComputeCrosshairWidthsOneOverE2(0.0, cx, cy);
    EXPECT_DOUBLE_EQ(e2.widthX, 9 * kPitch);
    EXPECT_DOUBLE_EQ(e2.widthY, 9 * kPitch);

    std::vector<float> px(64), py(64);
    algorithm.GetCrosshairProfiles(0.0, cx, cy, px, py);
    EXPECT_EQ(px[20], 100.0f);
    EXPECT_EQ(px[30], 0.0f);
    EXPECT_EQ(py[19], 100.0f);
    const LevelWidths level = algorithm.ComputeLevelWidths(0.0, px, py, 0.5);
    EXPECT_DOUBLE_EQ(level.widthX, 10 * kPitch);
    EXPECT_DOUBLE_EQ(level.widthY, 10 * kPitch);
    EXPECT_DOUBLE_EQ(level.peakToAverageX, 1.0);
    EXPECT_DOUBLE_EQ(level.peakToAverageY, 1.0);
}

TEST_F(CrosshairTest, GaussianRowCountsItsSamplesAgainstEachRule) {
    beamtest::Image image = beamtest::gaussian(256, 64, 128.3, 32, 20, 3, 0, 1000);
    load(image);
    std::vector<int> row(256);
    for (int c = 0; c < 256; ++c) {
        row[c] = image.at(c, 32);
    }
    const int peak = *std::max_element(row.begin(), row.end());
    // The limits below are written for a peak of 1000, so the test stops if the drawn row has
    // another.
    ASSERT_EQ(peak, 1000);
    int firstHalf = -1, lastHalf = -1, firstE2 = -1, lastE2 = -1;
    for (int c = 0; c < 256; ++c) {
        if (row[c] >= 500) {
            firstHalf = firstHalf < 0 ? c : firstHalf;
            lastHalf = c;
        }
        // Half maximum includes its limit, the 1/e² rule does not. With a deviation of 20 they
        // keep columns 105 to 151 and 89 to 168, which makes 47 samples and 79 steps.
        if (row[c] > 0.135 * 1000) {
            firstE2 = firstE2 < 0 ? c : firstE2;
            lastE2 = c;
        }
    }
    const double cx = xOf(128);
    const double cy = yOf(32);
    EXPECT_DOUBLE_EQ(algorithm.ComputeCrosshairWidthsHalfMax(0.0, cx, cy).widthX,
                     (lastHalf - firstHalf + 1) * kPitch);
    EXPECT_DOUBLE_EQ(algorithm.ComputeCrosshairWidthsOneOverE2(0.0, cx, cy).widthX,
                     (lastE2 - firstE2) * kPitch);
}

TEST_F(CrosshairTest, FortyFiveDegreesSamplesTheDiagonalAndDividesByItsCosine) {
    beamtest::Image image = beamtest::gaussian(200, 200, 100, 100, 12, 12, 0, 2000);
    load(image);
    const double cx = xOf(100);
    const double cy = yOf(100);
    std::vector<float> px(200), py(200);
    // At this angle px is still indexed by column and py by row, so one step along the line is 1 /
    // cos 45° = 1.41 pixels long.
    algorithm.GetCrosshairProfiles(45.0, cx, cy, px, py);
    int first = -1, last = -1;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(px[i], static_cast<float>(image.at(i, i))) << i; // y = x
        // The Y line runs along x = -y: column 200 - i, off the grid for i = 0.
        const float wantY = i > 0 ? static_cast<float>(image.at(200 - i, i)) : 0.0f;
        EXPECT_EQ(py[i], wantY) << i;
        if (image.at(i, i) >= 1000) {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    const CrosshairWidths half = algorithm.ComputeCrosshairWidthsHalfMax(45.0, cx, cy);
    // Columns 91 to 109 reach half the peak, so the width is 19 * 5.5 * 1.414, about 147.8.
    EXPECT_NEAR(half.widthX, (last - first + 1) * kPitch / std::cos(std::numbers::pi / 4), 1e-9);
    const LevelWidths level = algorithm.ComputeLevelWidths(45.0, px, py, 0.5);
    EXPECT_NEAR(level.widthX, half.widthX, 1e-9);
}

TEST_F(CrosshairTest, TinyAnglesStillUseTheRowAndTheColumn) {
    beamtest::Image image = beamtest::blank(2048, 16);
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 2048; ++c) {
            // The value tells which pixel was read: columns stay below 10000, so 80005 is column 5
            // of row 8. The largest, 152047, is exact as a float.
            image.at(c, r) = c + 10000 * r;
        }
    }
    load(image);
    std::vector<float> px(2048), py(16);
    // Over the 1024 columns from the centre to column 0, a slope of 0.05 degrees drifts 0.89 rows
    // and would leave row 8 if followed; at 0.06 degrees it is 1.07.
    algorithm.GetCrosshairProfiles(0.05, xOf(1024), yOf(8), px, py);
    for (int c = 0; c < 2048; c += 97) {
        EXPECT_EQ(px[c], static_cast<float>(c + 10000 * 8)) << c;
    }
    // Just above the limit the line is sampled as tilted: its ends leave row 8.
    algorithm.GetCrosshairProfiles(0.06, xOf(1024), yOf(8), px, py);
    EXPECT_NE(px[0], static_cast<float>(0 + 10000 * 8));
}

TEST_F(CrosshairTest, AngledLinesReadZeroWhereTheyLeaveTheGrid) {
    beamtest::Image image = beamtest::blank(100, 100);
    std::fill(image.pixels.begin(), image.pixels.end(), 7);
    load(image);
    std::vector<float> px(100), py(100);
    algorithm.GetCrosshairProfiles(30.0, xOf(10), yOf(10), px, py);
    const double t = std::tan(30.0 * std::numbers::pi / 180.0);
    for (int i = 0; i < 100; ++i) {
        const double row = 10 + t * (i - 10);
        const bool on = row >= 0 && row <= 99;
        EXPECT_EQ(px[i], on ? 7.0f : 0.0f) << i;
    }
    // Those zeros are ordinary samples for the level widths: the line spans its on-grid part.
    const LevelWidths level = algorithm.ComputeLevelWidths(30.0, px, py, 0.5);
    EXPECT_GT(level.widthX, 0.0);
}

TEST_F(CrosshairTest, CentreBeyondTheGridReadsNothingInsteadOfNeighbouringRows) {
    beamtest::Image image = beamtest::blank(50, 40);
    std::fill(image.pixels.begin(), image.pixels.end(), 9);
    load(image);
    std::vector<float> px(50), py(40);
    // Column 60 and row 45 both lie past the 50 by 40 grid. The cells all hold 9, so a read that
    // wrapped into another row would show.
    algorithm.GetCrosshairProfiles(0.0, xOf(60), yOf(45), px, py);
    for (float v : px) {
        EXPECT_EQ(v, 0.0f);
    }
    for (float v : py) {
        EXPECT_EQ(v, 0.0f);
    }
    EXPECT_TRUE(responder.notices().empty());
}

TEST_F(CrosshairTest, CentreLeftOfTheGridReportsItsTagOnce) {
    beamtest::Image image = beamtest::blank(50, 40);
    load(image);
    for (int frame = 0; frame < 4; ++frame) {
        algorithm.ComputeCrosshairWidthsOneOverE2(0.0, xOf(-3), yOf(5));
    }
    ASSERT_EQ(responder.notices().size(), 1u);
    EXPECT_TRUE(responder.notices()[0].ends_with("tag #CBPA:GtII"));
}

TEST_F(CrosshairTest, LevelWidthsOfAwkwardProfiles) {
    struct Case {
        const char* what;
        std::vector<float> profile;
        double level;
        double width; // in samples
        double peakToAverage;
    };
    // The level is a fraction of the profile's maximum. With the dip, the limit of 5 spans samples
    // 1 to 3, whose average is 21 / 3 = 7. Where the span averages zero, the ratio is given as 0.
    const Case cases[] = {
        {"all negative", {-5, -3, -4}, 0.5, -1, 0},
        {"all zero: off the beam", {0, 0, 0, 0}, 0.135, -1, 0},
        {"span averaging zero", {2, -4, 2}, 0.0, 3, 0},
        {"dip inside the span does not shorten it", {0, 10, 1, 10, 0}, 0.5, 3, 10.0 / 7.0},
        {"first of equal maxima", {0, 8, 8, 0}, 1.0, 2, 1.0},
        {"empty", {}, 0.5, 0, 0},
    };
    // The ends are -1 so that they stay out of the span even at level 0.0, where the limit is
    // zero.
    const std::vector<float> other = {-1, 4, 4, -1};
    beamtest::Image image = beamtest::blank(8, 8);
    // Loading supplies the pitch; the widths come from the profiles passed in, not from this blank
    // image.
    load(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LevelWidths w = algorithm.ComputeLevelWidths(0.0, c.profile, other, c.level);
        EXPECT_DOUBLE_EQ(w.widthX, c.width < 0 ? -1.0 : c.width * kPitch);
        EXPECT_NEAR(w.peakToAverageX, c.peakToAverage, 1e-12);
        EXPECT_DOUBLE_EQ(w.widthY, 2 * kPitch) << "the other profile is unaffected";
        EXPECT_DOUBLE_EQ(w.peakToAverageY, 1.0);
    }
}

// A line off the beam (zeros, or below zero after a background subtraction) has no width at
// any rule, while the other line keeps its own.
TEST_F(CrosshairTest, LinesThatMissTheBeamHaveNoWidth) {
    beamtest::Image image = beamtest::blank(20, 20);
    std::fill(image.pixels.begin(), image.pixels.end(), -5);
    beamtest::fillRect(image, 3, 10, 4, 1, 0);   // zeros on row 10
    beamtest::fillRect(image, 15, 2, 1, 6, 100); // a line of beam on column 15
    load(image);
    // Row 10 peaks at 0 and counts as off the beam; column 15 holds 100 on rows 2 to 7, six
    // samples and five steps.
    const CrosshairWidths half = algorithm.ComputeCrosshairWidthsHalfMax(0.0, xOf(15), yOf(10));
    EXPECT_DOUBLE_EQ(half.widthX, -1.0);
    EXPECT_DOUBLE_EQ(half.widthY, 6 * kPitch);
    const CrosshairWidths e2 = algorithm.ComputeCrosshairWidthsOneOverE2(0.0, xOf(15), yOf(10));
    EXPECT_DOUBLE_EQ(e2.widthX, -1.0);
    EXPECT_DOUBLE_EQ(e2.widthY, 5 * kPitch);
    // Angled, both lines beside the beam.
    const CrosshairWidths angled = algorithm.ComputeCrosshairWidthsHalfMax(30.0, xOf(5), yOf(16));
    // At column 15 the X line would be on row 21.8, below the grid, and at row 2 the Y line is on
    // column 13.1, so neither meets the beam.
    EXPECT_DOUBLE_EQ(angled.widthX, -1.0);
    EXPECT_DOUBLE_EQ(angled.widthY, -1.0);
}

} // namespace
