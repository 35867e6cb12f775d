/*
 * Checks the calibration's frame measurements on small synthetic frames whose results can be
 * worked out by hand. A helper builds a uniform frame, a test overwrites chosen pixels, and the
 * measurement is compared with an exact value. The interior measurements skip the first and last
 * ten rows, so a frame needs more than 20 rows to have a band at all. Pixels planted outside that
 * band carry extreme values, so that a wrong row limit shows up in the result.
 */
#include "service/CalibrationMeasurements.h"
#include "camera/CImageRecord.h"

#include <gtest/gtest.h>

namespace {

using namespace lumetra::service;

// A frame of `width` x `height` filled with `value`.
CImageRecord frame(int width, int height, int bits, int value) {
    CImageRecord r;
    r.m_width = width;
    r.m_height = height;
    r.m_bits = bits;
    // The cast comes before the multiplication, so the product is formed in size_t rather than
    // int.
    r.m_pixels.assign(static_cast<std::size_t>(width) * height, value);
    r.m_pixelCount = width * height;
    return r;
}

int& at(CImageRecord& r, int row, int column) {
    return r.m_pixels[static_cast<std::size_t>(row) * r.m_width + column];
}

TEST(CalibrationMeasurements, InteriorMeanLeavesTenRowsAtEachEnd) {
    CImageRecord r = frame(4, 24, 12, 10);
    for (int c = 0; c < 4; ++c) {
        at(r, 0, c) = 4000;  // outside the band
        at(r, 23, c) = 4000; // outside the band
        at(r, 10, c) = 26;   // first band row
        at(r, 13, c) = 14;   // last band row
    }
    // With 24 rows the band is rows 10 to 13, and each column averages (26 + 10 + 10 + 14) / 4 =
    // 15.
    EXPECT_DOUBLE_EQ(InteriorMean(r), (26 + 10 + 10 + 14) / 4.0);
    EXPECT_DOUBLE_EQ(InteriorMean(frame(4, 20, 12, 5)), 0.0); // no band
}

TEST(CalibrationMeasurements, SpatialNonUniformityIsTheLargestNeighbourStep) {
    CImageRecord r = frame(6, 22, 10, 100); // band rows 10 and 11
    at(r, 10, 3) = 110;                     // column 3 mean 105: steps of 5 on both sides
    at(r, 11, 5) = 86;                      // column 5 mean 93: a step of 7 from column 4
    at(r, 0, 1) = 900;                      // outside the band
    // The column means are 100, 100, 100, 105, 100 and 93, so the steps are 0, 0, 5, 5 and 7. The
    // largest is a fall, so the sign must not matter.
    EXPECT_DOUBLE_EQ(SpatialNonUniformity(r), 7.0);
}

TEST(CalibrationMeasurements, NarrowFramesAreMeasuredWithinTheirWidth) {
    CImageRecord r = frame(3, 30, 12, 50);
    for (int row = 10; row < 20; ++row) {
        at(r, row, 2) = 60;
    }
    EXPECT_DOUBLE_EQ(SpatialNonUniformity(r), 10.0);
    EXPECT_EQ(MaximumLevel(r), 60);
}

struct CountCase {
    const char* name;
    int bits;
    int value;
    bool dust;
    bool hot;
};

class PixelCounters : public testing::TestWithParam<CountCase> {};

TEST_P(PixelCounters, CountOnlyBandPixelsPastTheirThreshold) {
    const CountCase& c = GetParam();
    // The background lies between the dust and hot thresholds of its depth, so only the planted
    // pixel can be counted.
    const int middle = c.bits == 10 ? 500 : 2000;
    CImageRecord r = frame(8, 24, c.bits, middle);
    at(r, 12, 3) = c.value;
    at(r, 2, 3) = c.value; // outside the band: never counted
    int dust = 0;
    const int minimum = MinimumLevel(r, &dust);
    EXPECT_EQ(dust, c.dust ? 1 : 0);
    EXPECT_EQ(minimum, std::min(middle, c.value));
    int hot = 0;
    const int maximum = MaximumLevel(r, &hot);
    EXPECT_EQ(hot, c.hot ? 1 : 0);
    // Asking for the hot count also drops hot pixels from the maximum: 3277 at 12 bits gives 2000
    // here, but 3277 in the call without a counter. Dust pixels still count towards the minimum.
    EXPECT_EQ(maximum, c.hot ? middle : std::max(middle, c.value));
    EXPECT_EQ(MaximumLevel(r), std::max(middle, c.value)) << "without exclusion";
}

// The values sit in pairs one level apart around each threshold: at 10 bits 203 is dust and 204 is
// not, 818 is not hot and 819 is.
INSTANTIATE_TEST_SUITE_P(Thresholds, PixelCounters,
                         testing::Values(CountCase{"dust10", 10, 203, true, false},
                                         CountCase{"clean10", 10, 204, false, false},
                                         CountCase{"warm10", 10, 818, false, false},
                                         CountCase{"hot10", 10, 819, false, true},
                                         CountCase{"dust12", 12, 818, true, false},
                                         CountCase{"clean12", 12, 819, false, false},
                                         CountCase{"warm12", 12, 3276, false, false},
                                         CountCase{"hot12", 12, 3277, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CalibrationMeasurements, MinimumStartsFromFullScale) {
    // Ten rows leave no band, so the starting value 2^10 comes back, one above the highest 10-bit
    // level.
    EXPECT_EQ(MinimumLevel(frame(4, 10, 10, 7)), 1024); // no band
}

struct SaturatedCase {
    int above;
    double expected;
};

class SaturatedMeanCount : public testing::TestWithParam<SaturatedCase> {};

TEST_P(SaturatedMeanCount, NeedsMoreThanAHundredPixelsOverTheThreshold) {
    const SaturatedCase& c = GetParam();
    CImageRecord r = frame(64, 64, 12, 1000);
    for (int i = 0; i < c.above; ++i) {
        // The stride of 7 spreads the pixels from row 0 on, so this mean is not limited to the
        // band. Index 5 is no multiple of 7 and stays free for the threshold pixel.
        r.m_pixels[static_cast<std::size_t>(i) * 7] = i % 2 == 0 ? 3892 : 4000; // 95 %: 3891.2
    }
    r.m_pixels[5] = 3891; // at the threshold: not above it
    EXPECT_DOUBLE_EQ(SaturatedMean(r, 0.95), c.expected);
}

// With 101 pixels, i runs from 0 to 100: 51 even indices hold 3892 and 50 odd ones hold 4000.
INSTANTIATE_TEST_SUITE_P(Counts, SaturatedMeanCount,
                         testing::Values(SaturatedCase{100, 0.0},
                                         SaturatedCase{101, (51 * 3892.0 + 50 * 4000.0) / 101}));

TEST(CalibrationMeasurements, PercentIsOfFullScaleLessOne) {
    // The divisor is 2^bits - 1, so the highest level gives exactly 100, whereas the saturation
    // threshold above is taken from 4096.
    EXPECT_DOUBLE_EQ(PercentOfFullScale(1023, 10), 100.0);
    EXPECT_DOUBLE_EQ(PercentOfFullScale(819, 12), 819 / 4095.0 * 100);
}

} // namespace
