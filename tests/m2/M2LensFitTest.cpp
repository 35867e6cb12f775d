/*
 * Checks the fit that turns spot diameters into the beam behind and before the lens, once for each
 * way of getting the z scale: a moved stage, the diameter at the lens, or saved scales. The Moving
 * Stage tests share one set of records and calibration values read from the case lists, and
 * compare both axes with the expected numbers stored beside them. One test carries the fit on
 * through StoreM2LensFit and the results model, so that the texts are checked as well as the
 * numbers.
 */
#include "m2/M2LensFit.h"
#include "m2/M2ResultRecord.h"
#include "m2/M2ResultsModel.h"

#include "resources/TabM2MeasureIds.h"
#include "support/CausticCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace lumetra::res::m2measure;

// The constructor fills the records and the calibration once; fit() is const and changes neither,
// so a test can call it repeatedly and get the same numbers.
struct MovingStageCase {
    CausticCases cases;
    std::vector<CM2DiametersData> records;
    M2CalibrationState calibration;

    MovingStageCase() {
        const auto& positions = cases.list("lens.positions");
        const auto& dx = cases.list("lens.x.diameters");
        const auto& dy = cases.list("lens.y.diameters");
        // The positions set the count, so both diameter lists must be at least as long.
        for (std::size_t i = 0; i < positions.size(); ++i) {
            CM2DiametersData r;
            r.m_dPosition = positions[i];
            r.m_dDiameterX = dx[i];
            r.m_dDiameterY = dy[i];
            records.push_back(r);
        }
        // The list's order is fixed: first waist X and Y, move distance, second waist X and Y,
        // reference position. A reordered list would still load but give another calibration.
        const auto& cal = cases.list("lens.calibration");
        calibration.m_waist1X = cal[0];
        calibration.m_waist1Y = cal[1];
        calibration.m_moveDistance = cal[2];
        calibration.m_waist2X = cal[3];
        calibration.m_waist2Y = cal[4];
        calibration.m_referencePosition = cal[5];
        calibration.m_wavelength = 532.0f;
        calibration.m_focalLength = 200.0;
        calibration.m_lensSensorDistance = 120.0;
        calibration.m_calibrationActive = true;
    }
    M2LensFitResult fit(double factor = 1.0) const {
        M2LensFitInput in;
        in.mode = M2CalibrationMode::MovingStage;
        in.pixelSize = 5.5;
        in.m2Factor = factor;
        return FitM2WithLens(records, calibration, in);
    }
};

// The tolerance is one millionth of the expected value, taken absolute so that negative values
// work. An expected 0 leaves no tolerance at all.
void expectRelative(double actual, double expected, const std::string& what) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-6) << what;
}

// The axis name picks both the keys and the failure texts: "x" reads "lens.x.z0", "lens.x.d0" and
// so on.
void expectAxis(const CausticCases& cases, const std::string& axis, const CausticFit::Beam& after,
                const CausticFit::LensBeam& before) {
    const std::string k = "lens." + axis + ".";
    expectRelative(after.z0, cases(k + "z0"), axis + " z0");
    expectRelative(after.d0, cases(k + "d0"), axis + " d0");
    expectRelative(after.zR, cases(k + "zr"), axis + " zR");
    expectRelative(after.theta, cases(k + "theta"), axis + " theta");
    expectRelative(after.m2, cases(k + "m2"), axis + " M2");
    expectRelative(before.m, cases(k + "m"), axis + " m");
    // z0' = F + m^2 (z0 - F) is a small difference of terms the size of F: it is held to the
    // fit's relative precision on that scale.
    EXPECT_NEAR(before.z0, cases(k + "z0p"), cases("lens.focal") * 1e-6) << axis << " z0'";
    expectRelative(before.d0, cases(k + "d0p"), axis + " d0'");
    expectRelative(before.zR, cases(k + "zrp"), axis + " zR'");
    expectRelative(before.theta, cases(k + "thetap"), axis + " theta'");
    expectRelative(before.bpp, cases(k + "bpp"), axis + " BPP");
}

TEST(M2LensFit, MovingStageCalibrationGivesTheBeamsBehindAndBeforeTheLens) {
    const MovingStageCase c;
    const M2LensFitResult fit = c.fit();
    expectRelative(fit.scaleX, c.cases("lens.scale"), "sX");
    expectRelative(fit.scaleY, c.cases("lens.scale"), "sY");
    expectRelative(fit.offsetX, c.cases("lens.offset"), "oX");
    expectRelative(fit.offsetY, c.cases("lens.offset"), "oY");
    expectAxis(c.cases, "x", fit.afterX, fit.beforeX);
    expectAxis(c.cases, "y", fit.afterY, fit.beforeY);
}

TEST(M2LensFit, CorrectionFlagScalesM2ByOneAndAHalf) {
    const MovingStageCase c;
    const M2LensFitResult fit = c.fit(1.5);
    // The factor multiplies the plain results 1.2 and 1.6: 1.2 * 1.5 = 1.8 and 1.6 * 1.5 = 2.4.
    EXPECT_NEAR(fit.afterX.m2, 1.8, 1.8e-6);
    EXPECT_NEAR(fit.afterY.m2, 2.4, 2.4e-6);
    // Only M2: the beam itself is the same.
    expectRelative(fit.afterX.d0, c.cases("lens.x.d0"), "d0");
}

// The fit's values, through the results page's texts, as the user reads them.
TEST(M2LensFit, ResultsShowTheAstigmatismOfTheFit) {
    const MovingStageCase c;
    M2ResultsModel model;
    StoreM2LensFit(c.fit(), c.calibration, model.m_results);
    // Without this flag or m_listResults, UpdateResults would leave dashes in place of the
    // numbers.
    model.m_resultsShown = 1;
    model.UpdateResults();
    EXPECT_EQ(model.text(kDeltaZBefore), "68.384");
    EXPECT_EQ(model.text(kDeltaZAfter), "5.000");
    // The focal astigmatism is the waist distance in percent of the focal length 200: 68.384 / 200
    // gives 34.192 and 5.000 / 200 gives 2.500.
    EXPECT_EQ(model.text(kFocalAstigBefore), "34.192");
    EXPECT_EQ(model.text(kFocalAstigAfter), "2.500");
    EXPECT_EQ(model.text(kRelAstigBefore), "6.128");
    EXPECT_EQ(model.text(kRelAstigAfter), "14.619");
    EXPECT_EQ(model.text(kM2X), "1.200");
    EXPECT_EQ(model.text(kM2Y), "1.600");
    EXPECT_EQ(model.text(kD0AfterX), "160.00");
    EXPECT_EQ(model.text(kZ0BeforeY), "-87.98");
    // Compared exactly, since storing must copy the scale unchanged and a second fit of the same
    // input repeats the same arithmetic.
    EXPECT_EQ(model.m_results.m_dZScaleX, c.fit().scaleX);
    EXPECT_EQ(model.m_results.m_dFocalLength, 200.0);
    EXPECT_EQ(model.m_results.m_dReferencePosition, 481.25);
    EXPECT_EQ(model.m_results.m_fWavelength, 532.0f);
}

// Real Time: the lens diameter and the first two spots give the z scale.
TEST(M2LensFit, RealTimeScaleComesFromTheDiameterAtTheLens) {
    // The spots lie at 200, 380, 560 and so on, and their diameters fall by 40 from one to the
    // next, starting at 400.
    std::vector<CM2DiametersData> records(5);
    for (int i = 0; i < 5; ++i) {
        records[i].m_dPosition = 200 + 180 * i;
        records[i].m_dDiameterX = 400 - 40 * i;
        records[i].m_dDiameterY = 400 - 40 * i;
    }
    M2CalibrationState cal;
    cal.m_wavelength = 532;
    cal.m_focalLength = 200;
    cal.m_lensSensorDistance = 120;
    M2LensFitInput in;
    in.mode = M2CalibrationMode::RealTime;
    in.lensDiameterX = 1200;
    in.lensDiameterY = 1200;
    const M2LensFitResult fit = FitM2WithLens(records, cal, in);
    // From 1200 at the lens to 400 at the first spot the diameter falls by 800. At 40 per 180
    // positions that takes 3600 positions, or 19.8 mm at 5.5 um each. The real distance is 120 mm,
    // so the scale is 120 / 19.8 = 6.0606.
    EXPECT_NEAR(fit.scaleX, 6.060606060606, 1e-9);
    EXPECT_NEAR(fit.scaleY, 6.060606060606, 1e-9);
    EXPECT_EQ(fit.offsetX, 0.0);
}

TEST(M2LensFit, ShowSavedUsesTheSavedScales) {
    const MovingStageCase c;
    // The copy keeps the Moving Stage values, so the test also shows that the mode, not the data
    // present, decides which scale is used. Two different saved scales would reveal swapped axes.
    M2CalibrationState cal = c.calibration;
    cal.m_savedZScaleX = 2.5;
    cal.m_savedZScaleY = 3.5;
    M2LensFitInput in;
    in.mode = M2CalibrationMode::ShowSaved;
    const M2LensFitResult fit = FitM2WithLens(c.records, cal, in);
    EXPECT_EQ(fit.scaleX, 2.5);
    EXPECT_EQ(fit.scaleY, 3.5);
    EXPECT_EQ(fit.offsetY, 0.0);
}

} // namespace
