/*
 * Checks the second-moment diameters and orientation of a beam against closed forms, against known
 * shapes and against a plain summation written out here. An image is loaded first, then the
 * centroid and extent are computed, and these select the window over which the diameters are
 * summed. The reference takes the same centroid and extent, so a difference points at the
 * summation and not at the centroid. The fixture also requires that no message box was shown.
 */
#include "analysis/CVuveZavfileAlgorithm.h"
#include "analysis/InternalTagReport.h"
#include "platform/MessageBox.h"
#include "tests/analysis/BeamImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace {

constexpr double kPitch = 5.5;
// Equal to 2 * sqrt(2). The root it multiplies holds twice the variance along an axis, so the
// product is 4 * sigma: a variance of 100 gives 2.828 * sqrt(200) = 40.
const double kK = std::sqrt(2.0) + std::sqrt(2.0);

int towardsZero(double v) {
    return static_cast<int>(v);
}

// The second moments as defined: the window of centroid +- extent (or the whole grid), column by
// column, row by row, every cell's signed value accumulated in double precision.
SecondMomentResult referenceMoments(const beamtest::Image& image, double p,
                                    const CentroidExtent& ce) {
    // Cell i lies at i * p + x0, so the origin is at cell width / 2, which is cell 1024 of 2048.
    const double x0 = -(image.width * p) * 0.5;
    const double y0 = -(image.height * p) * 0.5;
    int c0 = 0, c1 = image.width, r0 = 0, r1 = image.height;
    // The window is used while the product of the extents is at most half the grid's area; a
    // larger beam is summed over the whole grid.
    if (image.width * 0.5 * p * image.height * p >= ce.extentX * ce.extentY) {
        c0 = towardsZero((std::max(x0, ce.centroidX - ce.extentX) - x0) / p);
        // Limits are clipped to the grid before they become cell numbers, so the truncation works
        // on values from zero up and rounds down. The end is exclusive, so the cell at centroid +
        // extent is not summed: a centroid at cell 95 with an extent of 10 cells gives 85 to 104.
        c1 =
            towardsZero((std::min((image.width - 1) * p + x0, ce.centroidX + ce.extentX) - x0) / p);
        r0 = towardsZero((std::max(y0, ce.centroidY - ce.extentY) - y0) / p);
        r1 = towardsZero((std::min((image.height - 1) * p + y0, ce.centroidY + ce.extentY) - y0) /
                         p);
    }
    double s = 0, sxx = 0, syy = 0, sxy = 0;
    for (int i = c0; i < c1; ++i) {
        for (int j = r0; j < r1; ++j) {
            const double v = image.pixels[static_cast<std::size_t>(j) * image.width + i];
            const double dx = i * p + x0 - ce.centroidX;
            const double dy = j * p + y0 - ce.centroidY;
            s += v;
            sxx += v * dx * dx;
            syy += v * dy * dy;
            sxy += v * dx * dy;
        }
    }
    // The sum must not be zero; the tests call this function only with images that hold a beam.
    const double vx = sxx / s, vy = syy / s, cxy = sxy / s;
    SecondMomentResult r;
    const double delta = vx - vy;
    // The root takes the sign of vx - vy, so the longer diameter goes to the axis with the larger
    // variance and the angle stays between -45 and 45 degrees. With equal variances that sign
    // would be 0 / 0, so the angle is then set by the sign of the covariance alone.
    if (delta != 0) {
        const double t = (delta / std::fabs(delta)) * std::sqrt(delta * delta + 4 * cxy * cxy);
        r.dSigmaX = kK * std::sqrt(vx + vy + t);
        r.dSigmaY = kK * std::sqrt(vx + vy - t);
        r.phi = 0.5 * std::atan(2 * cxy / delta) * 180.0 / std::numbers::pi;
    } else {
        r.dSigmaX = kK * std::sqrt(vx + vy + 2 * std::fabs(cxy));
        r.dSigmaY = kK * std::sqrt(vx + vy - 2 * std::fabs(cxy));
        r.phi = cxy == 0 ? 0.0 : std::copysign(45.0, cxy);
    }
    r.dSigma = kK * std::sqrt(vx + vy);
    return r;
}

class SecondMomentTest : public ::testing::Test {
protected:
    // The reports live outside the fixture, so they are cleared before each test.
    void SetUp() override { lumetra::analysis::resetInternalTagReports(); }
    void TearDown() override { EXPECT_TRUE(responder.shown().empty()); }

    CentroidExtent measure(const beamtest::Image& image, SecondMomentResult& result,
                           bool& success) {
        // The checks here are EXPECT because a function that returns a value cannot hold ASSERT.
        // The extent is returned so that a test can hand the same one to the reference.
        EXPECT_TRUE(algorithm.LoadImage(image.pixels, image.width, image.height, kPitch,
                                        image.peakIndex, image.peakValue));
        const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
        success = algorithm.ComputeSecondMomentDiameters(ce, result);
        return ce;
    }

    lumetra::platform::ScriptedResponder responder;
    CVuveZavfileAlgorithm algorithm;
};

TEST_F(SecondMomentTest, ClosedFormCasesOnTheFullSensor) {
    // Variance of the line (k, k), k = -10..10, along either axis, in pixels squared.
    const double lineVariance = 2.0 * 385.0 / 21.0;
    struct Case {
        const char* what;
        std::function<void(beamtest::Image&)> draw;
        double dSigmaX;
        double dSigmaY;
        double phi;
        double tolerance; // micrometres
    };
    // The 101-cell square has a variance of (101 * 101 - 1) / 12 = 850 cells squared, so the
    // diameter is 4 * 29.1548 * 5.5 = 641.4047 um.
    const Case cases[] = {
        {"101 x 101 top-hat",
         [](beamtest::Image& im) { beamtest::fillRect(im, 974, 974, 101, 101, 3000); }, 641.4047,
         641.4047, 0.0, 1e-4},
        {"pixel line (k, k)",
         [](beamtest::Image& im) {
             // On the diagonal both variances and the covariance are equal. The long axis then
             // gets four times the line variance under the root and the short axis gets zero.
             for (int k = -10; k <= 10; ++k) {
                 im.at(1024 + k, 1024 + k) = 2000;
             }
         },
         kK * 2.0 * std::sqrt(lineVariance) * kPitch, 0.0, 45.0, 1e-6},
        {"mirrored pixel line (k, -k)",
         [](beamtest::Image& im) {
             for (int k = -10; k <= 10; ++k) {
                 im.at(1024 + k, 1024 - k) = 2000;
             }
         },
         kK * 2.0 * std::sqrt(lineVariance) * kPitch, 0.0, -45.0, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        beamtest::Image image = beamtest::blank(2048, 2048);
        c.draw(image);
        // LoadImage is handed the peak along with the pixels, so it has to be found after the last
        // cell is drawn.
        image.findPeak();
        SecondMomentResult r;
        bool ok = false;
        measure(image, r, ok);
        ASSERT_TRUE(ok);
        EXPECT_NEAR(r.dSigmaX, c.dSigmaX, c.tolerance);
        EXPECT_NEAR(r.dSigmaY, c.dSigmaY, c.tolerance);
        EXPECT_NEAR(r.phi, c.phi, 1e-9);
    }
}

TEST_F(SecondMomentTest, BeamsAgreeWithTheDefinitionAndWithTheirShape) {
    // A Gaussian's diameter is four times its sigma: 100 gives 400, and 40 and 15 give 160 and 60.
    // A uniform disc has a sigma of half its radius, so its diameter is the geometric 120.
    struct Case {
        const char* what;
        beamtest::Image image;
        double majorPx; // expected 4-sigma diameters in pixels, from the shape
        double minorPx;
        double phi;
        double shapeTolerance; // relative
    };
    beamtest::Image disc = beamtest::blank(2048, 2048);
    beamtest::fillDisc(disc, 1100, 900, 60, 3500);
    disc.findPeak();
    Case cases[] = {
        {"centred circular Gaussian", beamtest::gaussian(2048, 2048, 1024, 1024, 100, 100, 0, 4095),
         400, 400, 0, 0.005},
        {"rotated elliptical Gaussian, off-centre",
         beamtest::gaussian(2048, 2048, 1301.4, 733.7, 40, 15, 30, 4095), 160, 60, 30, 0.005},
        {"disc top-hat of radius 60 px", disc, 120, 120, 0, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SecondMomentResult r;
        bool ok = false;
        const CentroidExtent ce = measure(c.image, r, ok);
        ASSERT_TRUE(ok);
        const SecondMomentResult want = referenceMoments(c.image, kPitch, ce);
        EXPECT_NEAR(r.dSigmaX, want.dSigmaX, 1e-9 * want.dSigmaX);
        EXPECT_NEAR(r.dSigmaY, want.dSigmaY, 1e-9 * want.dSigmaY);
        EXPECT_NEAR(r.dSigma, want.dSigma, 1e-9 * want.dSigma);
        // The longer axis may come back as X or as Y, so the shape is compared by size.
        const double major = std::max(r.dSigmaX, r.dSigmaY);
        const double minor = std::min(r.dSigmaX, r.dSigmaY);
        EXPECT_NEAR(major, c.majorPx * kPitch, c.shapeTolerance * c.majorPx * kPitch);
        EXPECT_NEAR(minor, c.minorPx * kPitch, c.shapeTolerance * c.minorPx * kPitch);
        // The overall diameter is the root mean square of the two axes and does not depend on the
        // rotation.
        EXPECT_NEAR(r.dSigma, std::hypot(major, minor) / std::sqrt(2.0), 1e-9 * r.dSigma);
        // A round beam has no direction, so its angle is left unchecked.
        if (c.majorPx != c.minorPx) {
            EXPECT_NEAR(r.phi, want.phi, 1e-7);
            EXPECT_NEAR(r.phi, c.phi, 0.05);
        }
    }
}

TEST_F(SecondMomentTest, StretchedBeamsGiveZeroOrientationAndTheRightAxis) {
    SecondMomentResult r;
    bool ok = false;
    measure(beamtest::gaussian(512, 512, 256, 256, 30, 10, 0, 4000), r, ok);
    ASSERT_TRUE(ok);
    EXPECT_NEAR(r.phi, 0.0, 1e-9);
    EXPECT_GT(r.dSigmaX, r.dSigmaY);
    // Turned by 90 degrees, the beam still has an angle of 0, since the angle covers 45 degrees
    // either way. The turn shows in Y becoming the longer diameter.
    measure(beamtest::gaussian(512, 512, 256, 256, 30, 10, 90, 4000), r, ok);
    ASSERT_TRUE(ok);
    EXPECT_NEAR(r.phi, 0.0, 1e-9);
    EXPECT_LT(r.dSigmaX, r.dSigmaY);
}

TEST_F(SecondMomentTest, DegenerateGrids) {
    {
        SCOPED_TRACE("all zero");
        SecondMomentResult r;
        bool ok = false;
        measure(beamtest::blank(2048, 2048), r, ok);
        // An empty grid counts as a success with zero diameters, not as a result that is not
        // available.
        EXPECT_TRUE(ok);
        EXPECT_EQ(r.dSigmaX, 0.0);
        EXPECT_EQ(r.dSigmaY, 0.0);
        EXPECT_EQ(r.dSigma, 0.0);
        EXPECT_EQ(r.phi, 0.0);
    }
    {
        SCOPED_TRACE("single bright pixel: an empty window");
        beamtest::Image image = beamtest::blank(64, 64);
        // One cell has no extent, so the window starts and ends at the same cell and nothing is
        // summed.
        image.at(20, 30) = 1000;
        image.findPeak();
        SecondMomentResult r;
        bool ok = false;
        measure(image, r, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(r.dSigmaX, 0.0);
        EXPECT_EQ(r.dSigmaY, 0.0);
        EXPECT_EQ(r.phi, 0.0);
    }
}

TEST_F(SecondMomentTest, WindowLeavesOutItsLastColumnAndRow) {
    beamtest::Image image = beamtest::blank(200, 200);
    beamtest::fillRect(image, 90, 90, 11, 11, 1000); // extent 10 px, centroid at pixel 95
    image.at(105, 95) = 100; // window end column: left out (below 13.5 %, so not in the extent)
    image.at(85, 95) = 100;  // window first column: counted
    image.findPeak();
    ASSERT_TRUE(
        algorithm.LoadImage(image.pixels, 200, 200, kPitch, image.peakIndex, image.peakValue));
    const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
    const MomentWindow w = algorithm.GetMomentWindow(ce);
    // The extent of 10 cells about cell 95 reaches from 85 to 105, and the end values are the
    // first cells not summed.
    EXPECT_EQ(w.firstColumn, 85);
    EXPECT_EQ(w.endColumn, 105);
    EXPECT_EQ(w.firstRow, 85);
    EXPECT_EQ(w.endRow, 105);
    SecondMomentResult r;
    ASSERT_TRUE(algorithm.ComputeSecondMomentDiameters(ce, r));
    const SecondMomentResult want = referenceMoments(image, kPitch, ce);
    EXPECT_NEAR(r.dSigmaX, want.dSigmaX, 1e-9);
    EXPECT_NEAR(r.dSigmaY, want.dSigmaY, 1e-9);
}

TEST_F(SecondMomentTest, BeamLargerThanHalfTheGridIsSummedOverTheWholeGrid) {
    beamtest::Image image = beamtest::gaussian(64, 64, 32, 32, 20, 20, 0, 1000);
    image.at(0, 20) = 900; // near a corner: inside the grid, outside centroid +- extent
    image.findPeak();
    SecondMomentResult r;
    bool ok = false;
    const CentroidExtent ce = measure(image, r, ok);
    ASSERT_TRUE(ok);
    // Makes sure the image really takes the whole-grid path: half of the 64 x 64 grid is 2048
    // cells, and the product of the extents must exceed that.
    ASSERT_LT(64 * 0.5 * kPitch * 64 * kPitch, ce.extentX * ce.extentY);
    const SecondMomentResult want = referenceMoments(image, kPitch, ce);
    EXPECT_NEAR(r.dSigmaX, want.dSigmaX, 1e-9 * want.dSigmaX);
    EXPECT_NEAR(r.dSigmaY, want.dSigmaY, 1e-9 * want.dSigmaY);
}

TEST_F(SecondMomentTest, DiameterThatCannotBeFormedIsNotAvailable) {
    // After background subtraction the window can hold more negative than positive weight about
    // the 13.5 % centroid: the variances are then negative and no square root exists.
    beamtest::Image image = beamtest::blank(100, 100);
    beamtest::fillRect(image, 48, 48, 5, 5, 1000);
    // The 25 bright cells give 25000 and these eight take 24000, leaving 1000. About cell 50 the
    // vertical moment is 50000 - 8 * 3000 * 9 = -166000, so the variance is -166 cells squared.
    for (int c = 46; c < 54; ++c) {
        image.at(c, 47) = -3000; // inside the window of centroid +- extent
    }
    image.findPeak();
    SecondMomentResult r;
    bool ok = false;
    measure(image, r, ok);
    EXPECT_EQ(r.dSigma, kNotAvailable);
    EXPECT_TRUE(r.dSigmaX == kNotAvailable || r.dSigmaY == kNotAvailable);
    // A NaN compares false with everything and would slip past a check for kNotAvailable, so none
    // may reach the result.
    for (double d : {r.dSigmaX, r.dSigmaY, r.dSigma, r.phi}) {
        EXPECT_FALSE(std::isnan(d));
    }
}

TEST_F(SecondMomentTest, NonFiniteCentroidFails) {
    beamtest::Image image = beamtest::gaussian(64, 64, 32, 32, 5, 5, 0, 1000);
    ASSERT_TRUE(
        algorithm.LoadImage(image.pixels, 64, 64, kPitch, image.peakIndex, image.peakValue));
    CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
    // Only the centroid is spoiled and the loaded image stays valid. The call must report failure
    // and also fill the result with kNotAvailable, so a caller who reads it anyway finds no stale
    // number.
    ce.centroidX = std::numeric_limits<double>::quiet_NaN();
    SecondMomentResult r;
    EXPECT_FALSE(algorithm.ComputeSecondMomentDiameters(ce, r));
    EXPECT_EQ(r.dSigmaX, kNotAvailable);
    EXPECT_EQ(r.dSigma, kNotAvailable);
}

} // namespace
