#include "m2/CausticFit.h"

#include "support/CausticCases.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectRelative(double actual, double expected, double tolerance, const std::string& what) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * tolerance) << what;
}

class CausticFitCase : public ::testing::TestWithParam<const char*> {};

// Exact samples of a Gaussian caustic give back the beam they came from, behind and in front of
// the lens.
TEST_P(CausticFitCase, RecoversTheBeamOfExactSamples) {
    const CausticCases cases;
    const std::string c = GetParam();
    const auto p = CausticFit::FitParabola(cases.list(c + ".z"), cases.list(c + ".d2"));
    const auto after = CausticFit::Solve(p, cases(c + ".wavelength"));
    const auto before = CausticFit::ThroughLens(after, cases(c + ".focal"));
    const double tol = 1e-9;
    expectRelative(after.z0, cases(c + ".z0"), tol, c + " z0");
    expectRelative(after.d0, cases(c + ".d0"), tol, c + " d0");
    expectRelative(after.zR, cases(c + ".zr"), tol, c + " zR");
    expectRelative(after.theta, cases(c + ".theta"), tol, c + " theta");
    expectRelative(after.m2, cases(c + ".m2"), tol, c + " M2");
    expectRelative(before.m, cases(c + ".m"), tol, c + " m");
    expectRelative(before.z0, cases(c + ".z0p"), tol, c + " z0'");
    expectRelative(before.d0, cases(c + ".d0p"), tol, c + " d0'");
    expectRelative(before.zR, cases(c + ".zrp"), tol, c + " zR'");
    expectRelative(before.theta, cases(c + ".thetap"), tol, c + " theta'");
    expectRelative(before.bpp, cases(c + ".bpp"), tol, c + " BPP");
}

INSTANTIATE_TEST_SUITE_P(Gaussian, CausticFitCase, ::testing::Values("A", "C"));

// The printed figures of the two cases (mm, um, mrad), so that the generated file itself is
// checked against an independent statement of the beams.
TEST(CausticFit, CasesMatchTheirPrintedFigures) {
    const CausticCases cases;
    EXPECT_NEAR(cases("A.zr") * 1e3, 5.678124, 1e-6);
    EXPECT_NEAR(cases("A.z0p") * 1e3, -1369.451, 1e-3);
    EXPECT_NEAR(cases("A.bpp"), 0.4402862, 1e-7);
    EXPECT_NEAR(cases("C.m"), 1.997772, 1e-6);
    EXPECT_NEAR(cases("C.d0p") * 1e6, 159.8218, 1e-4);
    EXPECT_NEAR(cases("C.thetap") * 1e3, 8.476486, 1e-6);
}

// The parabola's origin moves the coefficients, not the beam.
TEST(CausticFit, BeamDoesNotDependOnTheOrigin) {
    const double a = 2.5e-4, z0 = 0.3, d0 = 8e-5;
    const CausticFit::Parabola raw{a, -2 * a * z0, d0 * d0 + a * z0 * z0, 0.0};
    const CausticFit::Parabola shifted{a, 0.0, d0 * d0, z0};
    const auto r = CausticFit::Solve(raw, 532e-9);
    const auto s = CausticFit::Solve(shifted, 532e-9);
    EXPECT_NEAR(r.z0, s.z0, 1e-12);
    EXPECT_NEAR(r.d0, s.d0, 1e-12);
    EXPECT_DOUBLE_EQ(CausticFit::Solve(shifted, 532e-9, 1.5).m2, 1.5 * s.m2);
}

// A parabola that opens downwards has no waist: the values are NaN, not an exception.
TEST(CausticFit, DownwardParabolaGivesNaN) {
    const auto beam = CausticFit::Solve({-1e-4, 0.0, 1e-8, 0.2}, 532e-9);
    EXPECT_TRUE(std::isnan(beam.D));
    EXPECT_TRUE(std::isnan(beam.m2));
    EXPECT_TRUE(std::isnan(beam.d0));
}

TEST(CausticFit, TooFewPointsGiveNoCoefficients) {
    const double z[] = {0.1, 0.2};
    const double d2[] = {1e-8, 2e-8};
    const auto p = CausticFit::FitParabola(z, d2);
    EXPECT_TRUE(std::isnan(p.a));
}

} // namespace
