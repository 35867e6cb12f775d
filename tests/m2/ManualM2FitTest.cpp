/*
 * Feeds synthetic beam diameters through the manual M2 calculation and compares the results with
 * the beams they were made from. Rows come from a hyperbola with a known waist, position and M2,
 * so a correct fit has to return those inputs; a second kind adds blur and scatter and is checked
 * against an independent least-squares fit instead. The rows and an options object go into
 * CalculateManualM2, and its outcome is read directly or passed on to the results model, the scan
 * range or the export text. Input and row distances are in um and mm, while the axis results are
 * in metres and radians, hence the factors of 1e3 and 1e6 in the checks.
 */
#include "m2/ManualM2Fit.h"
#include "m2/M2ResultsModel.h"
#include "m2/ManualM2List.h"
#include "m2/ManualM2Settings.h"
#include "support/ReferenceCausticFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// One axis of a known beam: waist diameter in um, waist position in mm, then M2. Tests fill it by
// position, as in {100, 250, 1.3}, so the order of the fields matters.
struct Axis {
    double d0Um, z0Mm, m2;
};

// d(z) = sqrt(d0^2 + theta^2 (z - z0)^2), theta = 4 M2 lambda / (pi d0); um and mm.
double width(const Axis& a, double z, double lambdaNm) {
    // Full divergence angle in radians. A 100 um waist with M2 1.3 at 1064 nm gives 0.01761, which
    // is the 17.61 mrad expected for case A.
    const double theta = 4.0 * a.m2 * lambdaNm * 1e-9 / (std::numbers::pi * a.d0Um * 1e-6);
    const double dz = (z - a.z0Mm) * 1e3; // um
    // For case A at z = 230 the second term is 0.01761 * 20000 = 352.2 um, and the root of 100^2 +
    // 352.2^2 is 366.149 um, the width the export test looks for.
    return std::sqrt(a.d0Um * a.d0Um + theta * theta * dz * dz);
}

// Makes exact rows at 1064 nm, with both axes measured at the same distances. The wavelength has
// to match the one in calculate(), because M2 scales with it.
std::vector<CM2ManualDiameters> rows(const std::vector<double>& z, const Axis& x, const Axis& y) {
    std::vector<CM2ManualDiameters> out;
    for (double v : z) {
        CM2ManualDiameters r;
        r.m_dDistance = r.m_dDistanceY = v;
        r.m_dWidthX = width(x, v, 1064);
        r.m_dWidthY = width(y, v, 1064);
        out.push_back(r);
    }
    return out;
}

// Nine rows from 230 to 270 mm. Both the start and the step are exact in a double, so the loop
// reaches 270, and the index of a distance is (z - 230) / 5: the waist at 250 is row 4.
std::vector<double> caseAZ() {
    std::vector<double> z;
    for (double v = 230; v <= 270; v += 5) {
        z.push_back(v);
    }
    return z;
}

// Options for a full calculation with messages. Lens choice 2 is one of the predefined ones, so
// its optional holds a value; at 1064 nm it is 304.953 mm. Tests change single fields of the
// returned copy.
ManualM2FitOptions calculate() {
    ManualM2FitOptions o;
    o.refit = true;
    o.messages = true;
    o.wavelengthNm = 1064;
    o.focalMm = *PredefinedFocalLength(2, 1064.0f);
    return o;
}

TEST(ManualM2Fit, CaseAGivesTheBeamAndItsImageBeforeTheLens) {
    const Axis a{100, 250, 1.3};
    const ManualM2FitOutcome r = CalculateManualM2(rows(caseAZ(), a, a), calculate());
    ASSERT_TRUE(r.resultsStored);
    const M2AxisResult& x = r.results.m_x;
    EXPECT_NEAR(x.m_dZ0After * 1e3, 250, 1e-6);
    EXPECT_NEAR(x.m_dD0After * 1e6, 100, 1e-6);
    EXPECT_NEAR(x.m_dZRAfter * 1e3, 5.678124, 1e-6);
    EXPECT_NEAR(x.m_dDivAfter * 1e3, 17.61145, 1e-5);
    EXPECT_NEAR(x.m_dM2, 1.3, 1e-6);
    // The magnification is f / sqrt((z0 - f)^2 + zR^2): 304.953 / sqrt(54.953^2 + 5.678^2) =
    // 5.5199. Waist diameters before the lens are multiplied by it, Rayleigh lengths by its
    // square, and the divergence is divided by it.
    EXPECT_NEAR(r.magnificationX, 5.519924, 1e-6);
    // The image position is f + V^2 (z0 - f) with V the magnification: 304.953 - 30.470 * 54.953 =
    // -1369.45. It is negative because the waist after the lens lies closer than the focal length.
    EXPECT_NEAR(x.m_dZ0Before * 1e3, -1369.451, 1e-3);
    EXPECT_NEAR(x.m_dD0Before * 1e6, 551.992, 1e-3);
    EXPECT_NEAR(x.m_dZRBefore * 1e3, 173.0099, 1e-4);
    EXPECT_NEAR(x.m_dDivBefore * 1e3, 3.190524, 1e-6);
    // The beam parameter product is d0 * theta / 4, here 0.1 mm * 17.61145 mrad / 4. It does not
    // change through the lens.
    EXPECT_NEAR(x.m_dBPP, 0.440286, 1e-6);
    // The range reaches 3.5 Rayleigh lengths to either side of the waist: 250 - 3.5 * 5.678124 =
    // 230.1266. Both ends are inside the stage's travel, so the scan range below leaves them as
    // they are.
    EXPECT_NEAR(r.rangeLow, 230.1266, 1e-4);
    EXPECT_NEAR(r.rangeHigh, 269.8734, 1e-4);
    const IsoScanRange iso = IsoScanRangeFromCaustic(r.rangeLow, r.rangeHigh);
    EXPECT_NEAR(iso.start, 230.1266, 1e-4);
    EXPECT_NEAR(iso.stop, 269.8734, 1e-4);
    // The curve's coefficients are in the list's units: d^2 at the waist is d0^2.
    const ManualM2CurveFit& c = r.curveX;
    EXPECT_NEAR(c.a * 250 * 250 + c.b * 250 + c.c, 100.0 * 100.0, 1e-3);
}

TEST(ManualM2Fit, CaseBAstigmaticBeamOverTheStageRange) {
    std::vector<double> z;
    for (int k = 0; k < 30; ++k) {
        // Thirty rows make 29 steps, so the last one lands on 180.23 + 406.4 = 586.63 mm, the far
        // end of the travel.
        z.push_back(180.23 + k * 406.4 / 29);
    }
    const ManualM2FitOutcome r =
        CalculateManualM2(rows(z, {300, 380, 1.5}, {250, 400, 1.2}), calculate());
    ASSERT_TRUE(r.resultsStored);
    EXPECT_NEAR(r.results.m_x.m_dZRAfter * 1e3, 44.28937, 1e-5);
    EXPECT_NEAR(r.results.m_y.m_dZRAfter * 1e3, 38.44563, 1e-5);
    EXPECT_NEAR(r.magnificationX, 3.499541, 1e-6);
    EXPECT_NEAR(r.results.m_x.m_dZ0Before * 1e3, 1224.034, 1e-3);
    EXPECT_NEAR(r.results.m_x.m_dD0Before * 1e6, 1049.862, 1e-3);
    EXPECT_NEAR(r.results.m_x.m_dZRBefore * 1e3, 542.4026, 1e-4);
    EXPECT_NEAR(r.results.m_x.m_dDivBefore * 1e3, 1.93558, 1e-5);
    EXPECT_NEAR(r.results.m_x.m_dBPP, 0.508023, 1e-6);
    EXPECT_NEAR(r.results.m_x.m_dM2, 1.5, 1e-6);
    EXPECT_NEAR(r.results.m_y.m_dM2, 1.2, 1e-6);
    M2ResultsModel shown;
    shown.m_results = r.results;
    shown.m_listResults = 1;
    // The astigmatism values are checked after this call, which works on the results copied into
    // the model.
    shown.UpdateResults();
    EXPECT_NEAR(shown.m_results.m_dDeltaZBefore, 78.225, 1e-3);
    EXPECT_NEAR(shown.m_results.m_dDeltaZAfter, 20.000, 1e-3);
    EXPECT_NEAR(shown.m_results.m_dRelAstigBefore, 17.728, 1e-3);
    // Relative astigmatism is the waist distance as a percentage of the mean Rayleigh length of
    // the two axes: 20 / ((44.289 + 38.446) / 2) = 48.35 %.
    EXPECT_NEAR(shown.m_results.m_dRelAstigAfter, 48.347, 1e-3);
}

// Rounding in the fit can put an ideal beam a hair under 1, and a bare comparison with 1 would
// then zero the results and show the message.
TEST(ManualM2Fit, APerfectBeamIsNotRejectedAsBelowOne) {
    const Axis a{100, 250, 1.0};
    const ManualM2FitOutcome r = CalculateManualM2(rows(caseAZ(), a, a), calculate());
    EXPECT_NEAR(r.results.m_x.m_dM2, 1.0, 1e-6);
    EXPECT_NEAR(r.results.m_y.m_dM2, 1.0, 1e-6);
    EXPECT_FALSE(r.showBelowOneMessage);
    // Without refit too (the second fit alone).
    ManualM2FitOptions o = calculate();
    o.refit = false;
    EXPECT_NEAR(CalculateManualM2(rows(caseAZ(), a, a), o).results.m_x.m_dM2, 1.0, 1e-6);
}

TEST(ManualM2Fit, BelowOneZeroesBothAxesUnlessAdvanced) {
    const auto data = rows(caseAZ(), {100, 250, 0.9}, {100, 250, 1.2});
    const ManualM2FitOutcome r = CalculateManualM2(data, calculate());
    // X alone is below one, yet Y's valid 1.2 is zeroed with it. Advanced mode keeps both values
    // and shows no message.
    EXPECT_EQ(r.results.m_x.m_dM2, 0);
    EXPECT_EQ(r.results.m_y.m_dM2, 0);
    EXPECT_TRUE(r.showBelowOneMessage);
    ManualM2FitOptions advanced = calculate();
    advanced.advancedMode = true;
    const ManualM2FitOutcome kept = CalculateManualM2(data, advanced);
    EXPECT_NEAR(kept.results.m_x.m_dM2, 0.9, 1e-6);
    EXPECT_NEAR(kept.results.m_y.m_dM2, 1.2, 1e-6);
    EXPECT_FALSE(kept.showBelowOneMessage);
    // After an added row (no refit) the values go without the box.
    ManualM2FitOptions update = calculate();
    update.refit = false;
    EXPECT_FALSE(CalculateManualM2(data, update).showBelowOneMessage);
}

TEST(ManualM2Fit, FewerThanFiveRowsGiveNothing) {
    const Axis a{100, 250, 1.3};
    auto data = rows({240, 245, 250, 255}, a, a);
    const ManualM2FitOutcome r = CalculateManualM2(data, calculate());
    EXPECT_TRUE(r.tooFew);
    EXPECT_FALSE(r.resultReady);
}

TEST(ManualM2Fit, RefitWindowTooSmallAtTheFirstRowFallsBackToTheSecondFit) {
    // The waist before the first row: the narrowest beam is row 0, the window rows 0 and 1.
    const Axis a{100, 200, 1.3};
    const auto data = rows(caseAZ(), a, a);
    // Two rows cannot determine the three coefficients of d^2 = a z^2 + b z + c, so the refit has
    // nothing to work with and M2 has to come from the fit over all nine rows.
    EXPECT_NEAR(CalculateManualM2(data, calculate()).results.m_x.m_dM2, 1.3, 1e-6);
}

TEST(ManualM2Fit, ARefitWindowWithoutAWaistIsNotUsed) {
    // Noise that bends the three beams round the narrowest one downwards: that refit gives no
    // waist; M2 comes from the second fit, not a NaN.
    const Axis a{100, 250, 1.3};
    auto data = rows(caseAZ(), a, a);
    data[3].m_dWidthX += 3; // 245
    data[5].m_dWidthX += 3; // 255
    const ManualM2FitOutcome r = CalculateManualM2(data, calculate());
    EXPECT_TRUE(std::isfinite(r.results.m_x.m_dM2));
    // The bound is loose on purpose: the two widened rows no longer describe a beam of exactly
    // 1.3.
    EXPECT_GT(r.results.m_x.m_dM2, 1.0);
}

TEST(ManualM2Fit, LensAdviceDuringSetupGivesNoResults) {
    ManualM2FitOptions o = calculate();
    o.setup = true;
    // The waist at 583 mm is less than 4 mm from the far end of the travel at 586.63, so a scan
    // cannot cover both sides of it. The rows at 175 to 195 below are the mirror case at the near
    // end, 180.23.
    const auto far = rows({570, 575, 580, 585, 590}, {100, 583, 1.3}, {100, 583, 1.3});
    const ManualM2FitOutcome r = CalculateManualM2(far, o);
    EXPECT_EQ(r.advice, ManualM2FitOutcome::Advice::ShorterLens);
    EXPECT_FALSE(r.resultsStored);
    EXPECT_FALSE(r.resultReady);
    const auto near = rows({175, 180, 185, 190, 195}, {100, 183, 1.3}, {100, 183, 1.3});
    EXPECT_EQ(CalculateManualM2(near, o).advice, ManualM2FitOutcome::Advice::LongerLens);
}

// Rows over the stage's travel as a camera measures them: a slight blur that widens the narrow
// beams, and a percent of scatter.
std::vector<CM2ManualDiameters> measuredRows(int count, const Axis& x, const Axis& y) {
    std::vector<CM2ManualDiameters> out;
    for (int k = 0; k < count; ++k) {
        CM2ManualDiameters r;
        r.m_dDistance = r.m_dDistanceY = 180.23 + k * 406.4 / (count - 1);
        // The scatter is a fixed function of the row index, so runs repeat exactly. X is
        // multiplied by it and Y divided, which makes the axes err in opposite directions.
        const double scatter = 1 + 0.01 * std::sin(7.0 * k);
        // The blur adds in quadrature: 25 um turns a 100 um width into 103.1 but leaves a 1000 um
        // one almost unchanged.
        r.m_dWidthX = std::hypot(width(x, r.m_dDistance, 1064), 25.0) * scatter;
        r.m_dWidthY = std::hypot(width(y, r.m_dDistance, 1064), 25.0) / scatter;
        out.push_back(r);
    }
    return out;
}

// What the results say of one axis: M2 and the beam it stands for agree with one another and
// with the least-squares hyperbola of the same rows found independently.
void expectOneBeam(const M2AxisResult& a, const std::vector<CM2ManualDiameters>& data, bool y) {
    std::vector<double> z, d;
    for (const CM2ManualDiameters& r : data) {
        z.push_back(y ? r.m_dDistanceY : r.m_dDistance);
        d.push_back(y ? r.m_dWidthY : r.m_dWidthX);
    }
    const lumetra::test::ReferenceCaustic ref = lumetra::test::ReferenceCausticFit::fit(z, d);
    const double lambda = 1064e-9;
    // Consistency within one result is held to 1e-9, since these values follow from each other by
    // formula. Agreement with the reference fit below is held to 1 %, because two fits may weigh
    // noisy rows differently.
    EXPECT_NEAR(a.m_dM2, std::numbers::pi * a.m_dD0After * a.m_dDivAfter / (4 * lambda),
                1e-9 * a.m_dM2);
    EXPECT_NEAR(a.m_dZRAfter, a.m_dD0After / a.m_dDivAfter, 1e-9 * a.m_dZRAfter);
    EXPECT_NEAR(a.m_dM2, ref.m2(1064), 0.01 * ref.m2(1064));
    EXPECT_NEAR(a.m_dD0After * 1e6, ref.d0, 0.01 * ref.d0);
    EXPECT_NEAR(a.m_dDivAfter * 1e3, ref.theta, 0.01 * ref.theta);
    EXPECT_NEAR(a.m_dZRAfter * 1e3, ref.zR, 0.01 * ref.zR);
    // The tolerance is a share of zR, not of z0: the position's zero is arbitrary, so a percentage
    // of it would say nothing about the fit.
    EXPECT_NEAR(a.m_dZ0After * 1e3, ref.z0, 0.01 * ref.zR);
}

TEST(ManualM2Fit, ShownResultsDescribeTheFittedBeamOfEachAxis) {
    const Axis x{120, 380, 1.5}, y{100, 395, 1.3};
    for (int count : {7, 13, 30}) {
        SCOPED_TRACE(std::to_string(count) + " rows");
        const auto data = measuredRows(count, x, y);
        for (bool refit : {true, false}) {
            ManualM2FitOptions o = calculate();
            o.refit = refit;
            o.focalMm = 300;
            const ManualM2FitOutcome r = CalculateManualM2(data, o);
            ASSERT_TRUE(r.resultsStored);
            expectOneBeam(r.results.m_x, data, false);
            expectOneBeam(r.results.m_y, data, true);
            // The curve draws the same beam.
            EXPECT_NEAR(r.curveX.zR, r.results.m_x.m_dZRAfter * 1e3, 1e-6 * r.curveX.zR);
            EXPECT_NEAR(r.curveY.z0, r.results.m_y.m_dZ0After * 1e3, 1e-6);
        }
    }
}

TEST(ManualM2Fit, BelowOneIsToldEvenWhenTheOtherAxisHasNoCaustic) {
    // X a beam of M2 0.9; Y widest in the middle, which no caustic is: the first fit is invalid.
    auto data = rows(caseAZ(), {100, 250, 0.9}, {100, 250, 1.2});
    const double bump[] = {300, 306, 310, 313, 314, 313, 310, 306, 300};
    // One width for each of the nine rows. The size check below keeps the loop from reading past
    // the end if caseAZ changes.
    ASSERT_EQ(data.size(), std::size(bump));
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i].m_dWidthY = bump[i];
    }
    const ManualM2FitOutcome r = CalculateManualM2(data, calculate());
    ASSERT_TRUE(r.resultsStored);
    EXPECT_TRUE(r.invalid);
    EXPECT_EQ(r.results.m_x.m_dM2, 0);
    EXPECT_TRUE(r.showBelowOneMessage);
}

TEST(ManualM2Fit, IsoScanRangeIsBoundedByTheStage) {
    // Both ends lie outside the travel and are cut to its limits, 180.23 and 180.23 + 406.4.
    const IsoScanRange wide = IsoScanRangeFromCaustic(150, 700);
    EXPECT_DOUBLE_EQ(wide.start, 180.23);
    EXPECT_DOUBLE_EQ(wide.stop, 586.63);
    const IsoScanRange inside = IsoScanRangeFromCaustic(200, 400);
    EXPECT_DOUBLE_EQ(inside.start, 200);
    EXPECT_DOUBLE_EQ(inside.stop, 400);
}

TEST(ManualM2Export, CaseAWritesResultsAndBeamsInCrLfLines) {
    const Axis a{100, 250, 1.3};
    const auto data = rows(caseAZ(), a, a);
    const ManualM2FitOutcome r = CalculateManualM2(data, calculate());
    ManualM2ExportInput in;
    in.serial = "123456";
    in.wavelengthNm = 1064;
    in.focalChoice = 2;
    in.focalMm = *PredefinedFocalLength(2, 1064.0f);
    in.definition = GetDiameterDefinitionText(0);
    in.orientation = GetDiameterOrientationText(0);
    in.results = r.results;
    const std::string t = ManualM2ExportText(in, data);
    // Each line holds X on the left and Y on the right, each with the value before and after the
    // lens. Numbers carry six significant digits, so -1369.451 is written as -1369.45.
    EXPECT_NE(t.find("\r\nz0 (mm)\t-1369.45\t250\tz0 (mm)\t-1369.45\t250\r\n"), std::string::npos);
    EXPECT_NE(t.find("\r\nM2\t1.3\t1.3\tM2\t1.3\t1.3\r\n"), std::string::npos);
    EXPECT_NE(t.find("\r\n1\t230\t366.149\t366.149\t"), std::string::npos);
    // A predefined lens is written twice, by its nominal length and by the length corrected for
    // the wavelength. A custom one has a single line, as checked below.
    EXPECT_NE(t.find("Focal Length (mm)\t300\r\nFocal Length Calculated (mm)\t304.953\r\n"),
              std::string::npos);
    // Searching backwards from position 0 can match at the very start alone, so this checks that
    // the file begins with the header.
    EXPECT_EQ(t.rfind("Lumetra-Q2 file\r\nSerial Number:\t123456\r\n", 0), 0u);
    in.focalChoice = kFocalChoiceCustom;
    in.focalMm = 123.5f;
    const std::string custom = ManualM2ExportText(in, data);
    EXPECT_NE(custom.find("Focal Length Custom (mm)\t123.5\r\n"), std::string::npos);
    EXPECT_EQ(custom.find("Focal Length Calculated"), std::string::npos);
}

} // namespace
