/*
 * Checks how the M2 step finds spots in an image, measures them and decides when a set of records
 * is handed on and fitted. Images are drawn from plain blocks, and a fake host answers each
 * measurement with set numbers while keeping the masked copy it was given, so the tests can see
 * which area was cut out. The first group drives the detection directly; the second goes through
 * the step, whose row list and exposure state carry over from one image to the next. Block rows
 * count from the top, detected rows from the bottom, and many expected numbers depend on that
 * flip.
 */
#include "m2/M2AccessoryStep.h"
#include "m2/M2BeamDetection.h"

#include "camera/CImageRecord.h"
#include "camera/ProcessingState.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// The detection tests use this small image, whose centre is easy to trace by hand; the step tests
// use 256 columns to fit more spots.
constexpr int kW = 128;
constexpr int kH = 64;

// All four bounds are inclusive and rows count from the top. The default value lies well above the
// 12-bit detection threshold, which is just under 553.
struct Block {
    int rowFirst, rowLast, colFirst, colLast;
    int value = 1000;
};

// Later blocks overwrite earlier ones where they overlap. The bit depth changes only the full
// scale the threshold is taken from; the pixel values are stored as given.
CImageRecord image(const std::vector<Block>& blocks, int bits = 12, int w = kW, int h = kH) {
    CImageRecord r;
    r.Resize(w, h);
    r.m_bits = bits;
    r.m_pixelSize = 5.5f;
    for (const Block& b : blocks) {
        for (int y = b.rowFirst; y <= b.rowLast; ++y) {
            for (int x = b.colFirst; x <= b.colLast; ++x) {
                r.m_pixels[static_cast<std::size_t>(y) * w + x] = b.value;
            }
        }
    }
    return r;
}

// Measures nothing; remembers the masked images it was given and answers a set peak level.
struct FakeHost : M2StepHost {
    std::vector<CImageRecord> masked;
    float peakPercent = 50.0f;
    double diameter = 100.0;
    std::optional<M2SpotMeasurement> measureSpot(const CImageRecord& m) override {
        // Stored as a copy, so a test can look at each masked image after the detection has
        // finished.
        masked.push_back(m);
        M2SpotMeasurement s;
        s.diameterX = s.diameterY = diameter;
        s.peakPercent = peakPercent;
        return s;
    }
    // Every spot is measured on a masked copy of the whole image.
    bool measuresCropped() const override { return false; }
};

// The whole image as the 2D view stores it (rows from the bottom).
M2DetectionArea whole(int w = kW, int h = kH) {
    return {0, static_cast<float>(h), 0, static_cast<float>(w)};
}

// Rows count from the bottom. The block at rows 20 to 29 and columns 20 to 24 covers rows 34 to 43
// from the bottom; with a margin of 3 this gives 31 to 47 and 17 to 28, the far bounds counted
// from one past the block. The position is the middle column, (17 + 28) / 2, cut to 22.
struct Spot {
    int top, bottom, left, right, position;
};

struct DetectionCase {
    const char* name;
    std::vector<Block> blocks;
    std::vector<Spot> spots;
    M2DetectionArea area = whole();
};

class Detection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(Detection, FindsTheSpotsOfTheArea) {
    const DetectionCase& c = GetParam();
    const CImageRecord img = image(c.blocks);
    FakeHost host;
    M2BeamDetection detection(host, img, 100.0f);
    std::vector<CM2DiametersData> records;
    std::vector<M2BeamRow> rows{{1, 2, 3, 4, true}}; // emptied first
    detection.DetectM2Beams(c.area, records, rows);
    ASSERT_EQ(records.size(), c.spots.size());
    ASSERT_EQ(rows.size(), c.spots.size());
    for (std::size_t i = 0; i < c.spots.size(); ++i) {
        const Spot& s = c.spots[i];
        EXPECT_EQ(rows[i], (M2BeamRow{s.top, s.bottom, s.left, s.right, true})) << "spot " << i;
        EXPECT_EQ(records[i].m_dPosition, s.position) << "spot " << i;
    }
}

// Four columns are too few for a spot and five are enough. Four rows still give a spot, but its
// row bounds fall back to the area's 0 and 64, which the margin of 3 widens to -3 and 67. The same
// happens when the block runs to the last row, while a block running too close to the last column
// gives no spot. The margin grows with the width: the 20-column spot gets 10 on each side.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Detection,
    ::testing::Values(
        DetectionCase{"nothing", {}, {}}, DetectionCase{"four_columns", {{20, 29, 20, 23}}, {}},
        DetectionCase{"one_spot", {{20, 29, 20, 24}}, {{31, 47, 17, 28, 22}}},
        DetectionCase{"four_rows_take_the_area", {{20, 23, 20, 24}}, {{-3, 67, 17, 28, 22}}},
        DetectionCase{"closing_on_the_last_row", {{54, 63, 20, 24}}, {{-3, 67, 17, 28, 22}}},
        DetectionCase{"five_rows", {{20, 24, 20, 24}}, {{36, 47, 17, 28, 22}}},
        DetectionCase{"closing_on_the_last_column",
                      {{20, 29, 20, 24}, {20, 29, 120, 126}},
                      {{31, 47, 17, 28, 22}}},
        DetectionCase{"second_after_eleven_columns",
                      {{20, 29, 20, 24}, {20, 29, 32, 41}},
                      {{31, 47, 17, 28, 22}, {31, 47, 33, 45, 39}}},
        DetectionCase{"stacked_spots_give_the_upper",
                      {{10, 19, 20, 24}, {40, 49, 20, 24}},
                      {{41, 57, 17, 28, 22}}},
        // Image rows 32 to 64 are stored as rows 0 to 32 from the bottom.
        DetectionCase{"lower_half_of_the_area",
                      {{10, 19, 20, 24}, {40, 49, 20, 24}},
                      {{11, 27, 17, 28, 22}},
                      {0, 32, 0, kW}},
        DetectionCase{"wide_spot", {{20, 39, 40, 59}}, {{14, 54, 30, 70, 50}}}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) {
        return lumetra::test::caseName(info.param.name);
    });

TEST(M2Detection, RecordHoldsItsRectangleFromTheImageCentre) {
    const CImageRecord img = image({{20, 29, 20, 24}});
    FakeHost host;
    M2BeamDetection detection(host, img, 100.0f);
    std::vector<CM2DiametersData> records;
    std::vector<M2BeamRow> rows;
    detection.DetectM2Beams(whole(), records, rows);
    ASSERT_EQ(records.size(), 1u);
    // Distances are counted from the centre at row 31.5 and column 63.5 in units of 5.5, with the
    // sign of the rows reversed: -(31 - 31.5) * 5.5 = 2.75 and (17 - 63.5) * 5.5 = -255.75. The
    // far bounds 47 and 28 enter as 46 and 27, giving -79.75 and -200.75.
    EXPECT_DOUBLE_EQ(records[0].m_dTop, 2.75);
    EXPECT_DOUBLE_EQ(records[0].m_dBottom, -79.75);
    EXPECT_DOUBLE_EQ(records[0].m_dLeft, -255.75);
    EXPECT_DOUBLE_EQ(records[0].m_dRight, -200.75);
    // The measured image is the plain masked copy of the whole image.
    CImageRecord plain = img;
    // The arguments run top, left, bottom, right, unlike M2BeamRow, which keeps top and bottom
    // together.
    plain.MaskOutsideRegion(31, 17, 47, 28);
    ASSERT_EQ(host.masked.size(), 1u);
    EXPECT_EQ(host.masked[0].m_pixels, plain.m_pixels);
    EXPECT_EQ(host.masked[0].m_width, kW);
    EXPECT_EQ(host.masked[0].m_pixelSize, 5.5f);
}

TEST(M2Detection, OutsideTheModesNothingIsFound) {
    const CImageRecord img = image({{20, 29, 20, 24}});
    FakeHost host;
    M2BeamDetection detection(host, img, 100.0f);
    std::vector<CM2DiametersData> records;
    std::vector<M2BeamRow> rows{{1, 2, 3, 4, true}};
    // Without an area the search finds nothing, but both lists must still be emptied, or the
    // earlier row would remain.
    detection.DetectM2Beams(std::nullopt, records, rows);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(rows.empty());
}

TEST(M2Detection, ThresholdIsThirteenAndAHalfPercentOfFullScale) {
    struct Case {
        int bits, value;
        bool found;
    } cases[] = {{12, 553, true}, {12, 552, false}, {10, 139, true}, {10, 138, false}};
    // 13.5 percent is just under 553 for 12 bits and just above 138 for 10 bits, so each pair of
    // values lies directly on either side of the threshold.
    for (const Case& c : cases) {
        const CImageRecord img = image({{20, 29, 20, 24, c.value}}, c.bits);
        FakeHost host;
        M2BeamDetection detection(host, img, 100.0f);
        std::vector<CM2DiametersData> records;
        std::vector<M2BeamRow> rows;
        detection.DetectM2Beams(whole(), records, rows);
        EXPECT_EQ(records.size(), c.found ? 1u : 0u) << c.bits << " bits, " << c.value;
    }
}

// The columns and rows (from the image's top) that a masked copy kept.
struct Kept {
    // -1 stands for nothing kept, and the scan below also uses it to recognise the first hit.
    int firstRow = -1, lastRow = -1, firstColumn = -1, lastColumn = -1;
};
Kept kept(const CImageRecord& m) {
    Kept k;
    for (int y = 0; y < m.m_height; ++y) {
        for (int x = 0; x < m.m_width; ++x) {
            if (m.m_pixels[static_cast<std::size_t>(y) * m.m_width + x] != 0) {
                // Rows are visited in rising order, so the first hit gives the first row and the
                // latest hit the last one. Columns start again in every row and need a minimum and
                // a maximum.
                k.firstRow = k.firstRow < 0 ? y : k.firstRow;
                k.lastRow = y;
                k.firstColumn = k.firstColumn < 0 ? x : std::min(k.firstColumn, x);
                k.lastColumn = std::max(k.lastColumn, x);
            }
        }
    }
    return k;
}

TEST(M2Detection, GrowthEnlargesAListedRectangleAboutItsCentre) {
    // Every pixel is lit, so whatever remains in the masked copy shows the bounds of the mask
    // itself.
    const CImageRecord img = image({{0, kH - 1, 0, kW - 1}});
    FakeHost host;
    M2BeamDetection detection(host, img, 100.0f);
    std::vector<CM2DiametersData> records;
    // The rectangle spans columns 20 to 25 and rows 34 to 44. A growth of 4 doubles each side
    // about the centre: the 10 rows become 20, from 29 to 49, and the 5 columns become 10, from
    // 17.5 to 27.5, held as 18 to 27.
    detection.AddM2BeamRecord(25, 20, 34, 44, records, 0, 4.0f);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].m_dPosition, 22);
    // y 29..49, x 18..27, bounds exclusive, rows counted from the bottom (i = H - 1 - row).
    const Kept k = kept(host.masked.at(0));
    EXPECT_EQ(k.firstColumn, 19);
    EXPECT_EQ(k.lastColumn, 26);
    EXPECT_EQ(k.firstRow, kH - 1 - 48);
    EXPECT_EQ(k.lastRow, kH - 1 - 30);
    EXPECT_DOUBLE_EQ(records[0].m_dTop, -(29 - 32) * 5.5);
    EXPECT_DOUBLE_EQ(records[0].m_dBottom, -(49 - 32) * 5.5);
    EXPECT_DOUBLE_EQ(records[0].m_dLeft, (18 - 64) * 5.5);
    EXPECT_DOUBLE_EQ(records[0].m_dRight, (27 - 64) * 5.5);
    // No growth at or below 1, nor for a ratio that is not a number.
    for (float growth : {1.0f, 0.0f, NAN, INFINITY}) {
        detection.AddM2BeamRecord(25, 20, 34, 44, records, 0, growth);
        // The rectangle keeps its own columns 20 to 25; as the bounds are exclusive, the first one
        // kept is 21.
        EXPECT_EQ(kept(host.masked.back()).firstColumn, 21) << growth;
    }
}

TEST(M2Detection, ExposureIsClampedAndThePeakRatioKept) {
    // The rectangle's level: 2048 counts, 50 % of 4096.
    const CImageRecord img = image({{0, kH - 1, 0, kW - 1, 2048}});
    // The ratio is the measured peak over the rectangle's 50 percent, and the exposure is 0.1
    // times that ratio within limits. A peak of 150 gives ratio 3 and would need 0.3, but is held
    // at 0.2; a peak of 0.005 gives 1e-4 and would need 1e-5, but is raised to 6e-5. The ratio
    // itself is stored without limits.
    struct Case {
        float peak, exposure, ratio;
    } cases[] = {{150.0f, 0.2f, 3.0f}, {0.005f, 6e-5f, 1e-4f}, {50.0f, 0.1f, 1.0f}};
    for (const Case& c : cases) {
        FakeHost host;
        host.peakPercent = c.peak;
        M2BeamDetection detection(host, img, 100.0f);
        std::vector<CM2DiametersData> records;
        detection.AddM2BeamRecord(25, 20, 34, 44, records, 0, 0.0f);
        EXPECT_FLOAT_EQ(records.at(0).m_fExposure, c.exposure) << c.peak;
        EXPECT_FLOAT_EQ(records.at(0).m_fPeakRatio, c.ratio) << c.peak;
    }
}

TEST(M2Detection, AnAreaOverNothingCountsAsRatioOne) {
    const CImageRecord img = image({});
    FakeHost host;
    M2BeamDetection detection(host, img, 100.0f);
    std::vector<CM2DiametersData> records;
    detection.AddM2BeamRecord(25, 20, 34, 44, records, 0, 0.0f);
    EXPECT_EQ(records.at(0).m_fPeakRatio, 1.0f);
    EXPECT_FLOAT_EQ(records.at(0).m_fExposure, 0.1f);
    // Here the measured peak is 0 as well, so neither side of the ratio has a usable value, and it
    // must again come out as 1.
    host.peakPercent = 0;
    detection.AddM2BeamRecord(25, 20, 34, 44, records, 0, 0.0f);
    EXPECT_EQ(records.at(1).m_fPeakRatio, 1.0f);
}

// ---------------------------------------------------------------------------- the step

// Spots of 10 columns every 20 columns on a 256 x 64 image.
CImageRecord spots(int n) {
    // At most 12 spots fit: the twelfth ends at column 239, while a thirteenth would run to 259,
    // past the width of 256, and spill into the next row.
    std::vector<Block> blocks;
    for (int i = 0; i < n; ++i) {
        blocks.push_back({20, 29, 10 + 20 * i, 19 + 20 * i});
    }
    return image(blocks, 12, 256, 64);
}

// The step is built from state, so state has to be declared before it. Both live for the whole
// test, which lets a cycle continue over several calls of run().
struct StepFixture : ::testing::Test {
    ProcessingState state;
    M2AccessoryStep step{state};
    M2CalibrationState calibration;
    FakeHost host;
    M2StepSettings settings;

    StepFixture() { settings.area = whole(256, 64); }

    // The caller has to hold the step's lock while ComputeM2Beams works; the guard releases it
    // when the output is returned.
    M2StepOutput run(const CImageRecord& img) {
        std::lock_guard lock(step.Lock());
        return step.ComputeM2Beams(host, img, settings, calibration, std::nullopt);
    }
};

TEST_F(StepFixture, FourBeamsAreShownButNotFitted) {
    const M2StepOutput out = run(spots(4));
    EXPECT_TRUE(out.handOn);
    // A fit needs five usable records. With four, the records, graph and overlays are still
    // delivered, but no waist is claimed.
    EXPECT_EQ(out.fitValid, 0);
    EXPECT_EQ(out.records.size(), 4u);
    EXPECT_EQ(out.graph.records.size(), 4u);
    EXPECT_EQ(out.overlays.size(), 4u);
    ASSERT_TRUE(out.rows);
    EXPECT_EQ(out.rows->size(), 4u);
    EXPECT_EQ(state.m_m2ExposureCount, 4);
}

TEST_F(StepFixture, AMultipleExposureCycleFitsOnItsLastArea) {
    const CImageRecord img = spots(6);
    ASSERT_EQ(run(img).records.size(), 6u); // the automatic pass fills both lists
    EXPECT_EQ(state.m_m2Exposures.size(), 6u);
    // From here each image measures one listed row, not all of them, so six rows need six images.
    settings.multiExposure = true;
    host.masked.clear();
    for (int i = 0; i < 5; ++i) {
        const M2StepOutput out = run(img);
        // Until the last row has been measured the output is held back, while the index moves on
        // by one per image.
        EXPECT_FALSE(out.handOn) << "image " << i + 1;
        EXPECT_EQ(state.m_m2ExposureIndex, i + 1);
    }
    const M2StepOutput sixth = run(img);
    EXPECT_TRUE(sixth.handOn);
    EXPECT_EQ(sixth.records.size(), 6u);
    EXPECT_EQ(sixth.fitValid, 1);
    // The index returns to 0 after the last row, so the next image starts a new cycle.
    EXPECT_EQ(state.m_m2ExposureIndex, 0);
    // Six images gave six measurements, one each; the count was cleared after the automatic pass.
    EXPECT_EQ(host.masked.size(), 6u);
    // The listed rows stay; the exposure list keeps the automatic pass's values.
    EXPECT_EQ(step.m_rows.size(), 6u);

    // A cleared row is skipped.
    step.m_rows[2].checked = false;
    M2StepOutput out;
    // The cycle still ends on the sixth image although only five rows are measured, so a cleared
    // row uses up its turn.
    for (int i = 0; i < 6; ++i) {
        out = run(img);
    }
    EXPECT_TRUE(out.handOn);
    EXPECT_EQ(out.records.size(), 5u);
}

TEST_F(StepFixture, MultipleExposureBeforeAnyAutomaticPassTakesEveryCheckedRow) {
    // With no automatic pass there is no exposure list to step through, so one image serves all
    // the checked rows at once. The second row is cleared, which leaves two records.
    step.m_rows = {{31, 47, 7, 22, true}, {31, 47, 27, 42, false}, {31, 47, 47, 62, true}};
    settings.multiExposure = true;
    const M2StepOutput out = run(spots(3));
    EXPECT_TRUE(out.handOn);
    EXPECT_EQ(out.records.size(), 2u);
    EXPECT_FALSE(out.rows);
}

TEST_F(StepFixture, ManualAreasWithoutMultipleExposureTakeNoBeam) {
    // Manual areas are measured only together with multiple exposure, so the six visible spots
    // give no record, yet the empty result is handed on.
    settings.multiManualAreas = true;
    const M2StepOutput out = run(spots(6));
    EXPECT_TRUE(out.handOn);
    EXPECT_TRUE(out.records.empty());
    EXPECT_TRUE(out.overlays.empty());
}

TEST_F(StepFixture, ARowBeyondThePeakRatioListDoesNotGrow) {
    // This leaves two peak ratios; the row added below has index 2 and therefore none of its own.
    run(spots(2)); // two ratios
    step.m_rows.push_back({31, 47, 47, 62, true});
    settings.multiExposure = true;
    host.masked.clear();
    const CImageRecord img = spots(3);
    for (int i = 0; i < 3; ++i) {
        run(img);
    }
    ASSERT_EQ(host.masked.size(), 3u);
    // The spot fills columns 50..59; the row's own bounds keep 48..61.
    EXPECT_EQ(kept(host.masked[2]).firstColumn, 50);
}

TEST_F(StepFixture, RecordsWithoutADiameterStayOutOfTheFit) {
    struct Host : FakeHost {
        int calls = 0;
        std::optional<M2SpotMeasurement> measureSpot(const CImageRecord& m) override {
            auto s = FakeHost::measureSpot(m);
            // The caustic of the spots' centres, the third not measured.
            const double z = 5.5 * (15 + 20 * calls);
            // The diameters follow a caustic that is narrowest, 100, at z = 400. The spots'
            // centres lie at 82.5, 192.5 and so on in steps of 110, so the waist falls between
            // measured points. The value -1 marks the third spot as having no diameter.
            s->diameterX = s->diameterY = calls == 2 ? -1 : std::sqrt(1e4 + (z - 400) * (z - 400));
            ++calls;
            return s;
        }
    } h;
    std::optional<M2StepOutput> out;
    {
        // The lock is taken by hand because run() would pass the fixture's own host. The inner
        // scope releases it before the step is used again, and out is declared outside so that the
        // result outlives it.
        std::lock_guard lock(step.Lock());
        out = step.ComputeM2Beams(h, spots(6), settings, calibration, std::nullopt);
    }
    // Six spots less the unmeasured one leave five records, just enough for a fit.
    EXPECT_EQ(out->fitValid, 1);
    EXPECT_NEAR(out->waistX, 400, 1e-6);
    // The count starts again so that the third spot is once more the one without a diameter; five
    // spots then leave only four usable records.
    h.calls = 0;
    {
        std::lock_guard lock(step.Lock());
        out = step.ComputeM2Beams(h, spots(5), settings, calibration, std::nullopt);
    }
    EXPECT_EQ(out->fitValid, 0);
}

TEST(M2Scale, GraphInPixelsOverlaysInFractions) {
    CImageRecord img = image({});
    CM2DiametersData r;
    r.m_dDiameterX = 110;
    r.m_dDiameterY = 55;
    r.m_dCenterX = 11;
    r.m_dCenterY = -22;
    r.m_dTop = 2.75;
    r.m_dBottom = -79.75;
    r.m_dLeft = -255.75;
    r.m_dRight = -200.75;
    M2GraphData graph;
    std::vector<CM2DiametersData> overlays;
    M2AccessoryStep::ScaleM2Diameters({r, r}, 2.0, 3.0, img, graph, overlays);
    ASSERT_EQ(graph.records.size(), 2u);
    // The graph holds pixels times the magnification of the axis: 110 / 5.5 * 2 = 40 and 55 / 5.5
    // * 3 = 30. The edges are only turned into pixels, so the top is 2.75 / 5.5 = 0.5.
    EXPECT_DOUBLE_EQ(graph.records[0].m_dDiameterX, 40);
    EXPECT_DOUBLE_EQ(graph.records[0].m_dDiameterY, 30);
    EXPECT_DOUBLE_EQ(graph.largestDiameterY, 30);
    EXPECT_DOUBLE_EQ(graph.records[0].m_dTop, 0.5);
    EXPECT_EQ(graph.magnificationX, 2.0);
    ASSERT_EQ(overlays.size(), 2u);
    // Overlays are fractions of the image's extent, 128 * 5.5 across and 64 * 5.5 down, and the
    // magnification does not enter.
    EXPECT_DOUBLE_EQ(overlays[0].m_dDiameterX, 110 / (128 * 5.5));
    EXPECT_DOUBLE_EQ(overlays[0].m_dCenterY, -22 / (64 * 5.5));
    EXPECT_DOUBLE_EQ(overlays[0].m_dRight, -200.75 / (128 * 5.5));
}

} // namespace
