/*
 * Checks the least-squares parabola y = a x^2 + b x + c that is built from pairs added one at a
 * time. The getters work the coefficients out from the pairs so far, and a pair added later must
 * replace results already read. Fewer than three pairs raise an exception, while three pairs that
 * fix no parabola do not.
 */
#include "analysis/CQuadraticRegression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace {

TEST(QuadraticRegressionTest, RecoversExactPolynomials) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> points;
        double a, b, c;
        double tolerance;
    };
    std::vector<std::pair<double, double>> caustic;
    // Squared diameters (um^2) along a stage position (mm), as an M² scan gives them.
    for (double z = 0; z <= 200; z += 12.5) {
        caustic.emplace_back(z, 0.35 * z * z - 42.0 * z + 2500.0);
    }
    const Case cases[] = {
        {"three pairs", {{0, 1}, {1, 3}, {2, 7}}, 1, 1, 1, 1e-12},
        {"straight line", {{-1, -1}, {0, 1}, {3, 7}, {5, 11}}, 0, 2, 1, 1e-12},
        {"caustic", caustic, 0.35, -42.0, 2500.0, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CQuadraticRegression fit;
        for (auto [x, y] : c.points) {
            fit.AddPoint(x, y);
        }
        // The tolerance grows from a to c because x reaches 200: a tiny error in a shifts the
        // other two far more.
        EXPECT_NEAR(fit.GetA(), c.a, c.tolerance);
        EXPECT_NEAR(fit.GetB(), c.b, c.tolerance * 100);
        EXPECT_NEAR(fit.GetC(), c.c, c.tolerance * 1000);
    }
}

TEST(QuadraticRegressionTest, AddingAPairRecomputesTheCachedCoefficients) {
    CQuadraticRegression fit;
    fit.AddPoint(0, 1);
    fit.AddPoint(1, 3);
    fit.AddPoint(2, 7);
    EXPECT_NEAR(fit.GetA(), 1.0, 1e-12);
    EXPECT_NEAR(fit.GetC(), 1.0, 1e-12);
    // Least squares through (0,1), (1,3), (2,7), (3,9).
    fit.AddPoint(3, 9);
    // The mean is (1.5, 5) and the slope 14 / 5 = 2.8, so c = 5 - 4.2 = 0.8. The curvature 1 - 3 -
    // 7 + 9 is zero, which a stale cache would still report as 1.
    EXPECT_NEAR(fit.GetA(), 0.0, 1e-12);
    EXPECT_NEAR(fit.GetB(), 2.8, 1e-12);
    EXPECT_NEAR(fit.GetC(), 0.8, 1e-12);
}

TEST(QuadraticRegressionTest, RefusesFewerThanThreePairsWithItsText) {
    CQuadraticRegression fit;
    for (int pairs = 0; pairs < 3; ++pairs) {
        SCOPED_TRACE(pairs);
        for (auto getter : {&CQuadraticRegression::GetA, &CQuadraticRegression::GetB,
                            &CQuadraticRegression::GetC}) {
            try {
                (fit.*getter)();
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), "Insufficient pairs of co-ordinates");
            }
        }
        // The loop variable equals the number of pairs already added, so the last round adds none.
        if (pairs < 2) {
            fit.AddPoint(pairs, pairs * pairs);
        }
    }
}

TEST(QuadraticRegressionTest, DegenerateAbscissasAreReturnedAsTheyCome) {
    CQuadraticRegression fit;
    fit.AddPoint(2, 1);
    fit.AddPoint(2, 3);
    fit.AddPoint(2, 5);
    // There are enough pairs, but with a single x the equations have no unique solution and the
    // division gives no finite number.
    EXPECT_FALSE(std::isfinite(fit.GetA()));
}

} // namespace
