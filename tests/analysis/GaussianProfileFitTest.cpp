/*
 * Checks FitGaussianProfile on sampled beams of known centre and radius, on profiles it has to
 * reject, and for equal results whatever its thread fitted before. A test builds a profile, hands
 * it to fit(), which gathers the return code and the output arguments in one Fit, and compares the
 * fields. The last test depends on the solver a thread keeps between calls, so it controls which
 * thread runs each fit.
 */
#include "analysis/GaussianProfileFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// A Gaussian profile of 1/e^2 radius `radius` samples centred at `centre`.
std::vector<float> sampledGaussian(int n, double centre, double radius, double peak) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) {
        const double u = i - centre;
        // At u = radius the exponent is -2, so the sample is peak * e^-2, about 13.5 % of the
        // peak: 135.3 for a peak of 1000.
        v[i] = static_cast<float>(peak * std::exp(-2 * u * u / (radius * radius)));
    }
    return v;
}

// The result is 0 for a fit and -1 for a rejected profile. The -99 values cannot pass for real
// output, so a field the function leaves unwritten fails its check.
struct Fit {
    int result = 0;
    std::vector<float> fitted;
    int centre = -99;
    int width = -99;
    float fitPercent = -99;
    float roughnessPercent = -99;
};

Fit fit(const std::vector<float>& values, float angle = 0.0f) {
    Fit f;
    // One length is passed for both buffers, so this one must match the input's size. The -1 fill
    // lets the rejection test tell zeros that were written from samples left alone.
    f.fitted.assign(values.size(), -1.0f);
    f.result = FitGaussianProfile(values.data(), static_cast<int>(values.size()), f.fitted.data(),
                                  f.centre, f.width, f.fitPercent, f.roughnessPercent, angle);
    return f;
}

TEST(GaussianProfileFitTest, RecoversTheWidthOfASampledGaussian) {
    struct Case {
        int n;
        double centre;
        double radius;
    };
    for (const Case& c :
         {Case{400, 200.3, 40.7}, Case{2048, 1024.4, 200.0}, Case{300, 90.6, 12.2}}) {
        SCOPED_TRACE(c.radius);
        const std::vector<float> profile = sampledGaussian(c.n, c.centre, c.radius, 1000.0);
        const Fit f = fit(profile);
        ASSERT_EQ(f.result, 0);
        // Centre and width are truncated, not rounded: 40.7 gives 40. For the radius of exactly
        // 200.0 a fit of 199.99 would already fail with 199.
        EXPECT_EQ(f.width, static_cast<int>(c.radius));
        EXPECT_EQ(f.centre, static_cast<int>(c.centre));
        EXPECT_GT(f.fitPercent, 99.9f);
        EXPECT_LT(f.roughnessPercent, 0.1f);
        // The model keeps the area of the profile.
        const double area = std::accumulate(profile.begin(), profile.end(), 0.0);
        const double fittedArea = std::accumulate(f.fitted.begin(), f.fitted.end(), 0.0);
        // The tolerance is relative: for radius 40.7 and peak 1000 the area is about 51010, so the
        // sums may differ by about 5.
        EXPECT_NEAR(fittedArea, area, 1e-4 * area);
    }
}

TEST(GaussianProfileFitTest, AngleScalesCentreAndWidthAfterTruncation) {
    const std::vector<float> profile = sampledGaussian(400, 150.8, 30.9, 800.0);
    const Fit straight = fit(profile, 0.0f);
    const Fit tilted = fit(profile, 60.0f);
    ASSERT_EQ(straight.width, 30);
    EXPECT_EQ(straight.centre, 150);
    // 1 / cos 60 in single precision is a hair above 2.
    EXPECT_EQ(tilted.width, 60);
    // 150.8 is cut to 150 and then doubled. Scaling first would give 301.6, hence 301, and a width
    // of 61 instead of 60.
    EXPECT_EQ(tilted.centre, 300);
}

TEST(GaussianProfileFitTest, NarrowBeamsFitWithoutDividingByZero) {
    // Under about 3 samples the extent above 13.5 % halves to a start radius of 0.
    for (double radius : {0.8, 1.5, 2.5}) {
        SCOPED_TRACE(radius);
        const Fit f = fit(sampledGaussian(64, 31.3, radius, 4000.0));
        ASSERT_EQ(f.result, 0);
        for (float v : f.fitted) {
            ASSERT_TRUE(std::isfinite(v));
        }
        EXPECT_TRUE(std::isfinite(f.fitPercent));
        // The width is a whole number, so 0.8 may come back as 0 or 1; a tolerance of 1 covers
        // that loss.
        EXPECT_NEAR(f.width, radius, 1.0);
        EXPECT_EQ(f.centre, 31);
    }
}

TEST(GaussianProfileFitTest, ProfilesWithoutAUsableFitAreRejected) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> values;
    };
    // {5, -10, 1} has a positive peak but sums to -4, so a test of the maximum alone would let it
    // through.
    const Case cases[] = {
        {"all zero", std::vector<float>(50, 0.0f)},
        {"all negative", std::vector<float>(50, -3.0f)},
        {"sum not positive", {5, -10, 1}},
        {"not a number", {1, 2, nan, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fit f = fit(c.values);
        EXPECT_EQ(f.result, -1);
        EXPECT_EQ(f.width, 0);
        EXPECT_EQ(f.centre, 0);
        EXPECT_EQ(f.fitPercent, 0.0f);
        EXPECT_EQ(f.roughnessPercent, 0.0f);
        for (float v : f.fitted) {
            EXPECT_EQ(v, 0.0f);
        }
    }
    int centre = 1, width = 1;
    float fp = 1, rp = 1;
    // With length 0 both buffers may be null. The return code is all that is checked here, not
    // what becomes of the four outputs.
    EXPECT_EQ(FitGaussianProfile(nullptr, 0, nullptr, centre, width, fp, rp, 0.0f), -1);
}

TEST(GaussianProfileFitTest, SingleSampleStillGivesAResult) {
    // One sample cannot determine a width, so width and quality figures are left unchecked.
    const Fit f = fit({500.0f});
    EXPECT_EQ(f.result, 0);
    EXPECT_EQ(f.centre, 0);
    EXPECT_TRUE(std::isfinite(f.fitted[0]));
}

TEST(GaussianProfileFitTest, QualityFiguresFollowTheirDefinitions) {
    // A flat-topped profile is no Gaussian: the figures must say so.
    std::vector<float> profile(200, 0.0f);
    std::fill(profile.begin() + 80, profile.begin() + 120, 1000.0f);
    const Fit f = fit(profile);
    ASSERT_EQ(f.result, 0);
    float deviation = 0, fittedSum = 0, deviationMax = 0;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const float d = std::fabs(profile[i] - f.fitted[i]);
        deviation += d;
        fittedSum += f.fitted[i];
        deviationMax = std::max(deviationMax, d);
    }
    // The deviations are divided by the sum of the fitted curve, not of the input; the roughness
    // below divides the largest single deviation by the input's peak of 1000.
    EXPECT_NEAR(f.fitPercent, (1 - deviation / fittedSum) * 100, 1e-3);
    EXPECT_NEAR(f.roughnessPercent, deviationMax / 1000.0f * 100, 1e-3);
    EXPECT_LT(f.fitPercent, 95.0f);
    EXPECT_GT(f.roughnessPercent, 5.0f);
}

} // namespace

TEST(GaussianProfileFitTest, AFitIsTheSameWhateverTheThreadFittedBefore) {
    // Each thread keeps its solver for the next fit: a fit must come out to the last bit as it
    // does as the first fit of a new thread, after fits of other lengths, shapes and failures.
    std::vector<float> rough = sampledGaussian(2048, 990.2, 310.0, 2500.0);
    for (std::size_t i = 0; i < rough.size(); ++i) {
        // The remainder runs from 0 to 96, so this adds a repeatable ripple of -48 to 48. For i =
        // 1, 7919 % 97 is 62 and the sample rises by 14.
        rough[i] += static_cast<float>((i * 7919) % 97) - 48.0f;
    }
    std::vector<float> flatTop(200, 0.0f);
    std::fill(flatTop.begin() + 80, flatTop.begin() + 120, 1000.0f);
    // The order matters: the last checks name entries 1 and 3, and the lengths shrink from 2048 to
    // 64 and 1, then grow again, so a kept solver meets both changes.
    const std::vector<std::vector<float>> profiles = {
        sampledGaussian(2048, 1024.4, 200.0, 1000.0),
        rough,
        sampledGaussian(2048, 300.7, 12.5, 4000.0),
        std::vector<float>(2048, 0.0f),
        sampledGaussian(64, 31.3, 1.5, 4000.0),
        {500.0f},
        flatTop,
        sampledGaussian(2048, 1500.1, 600.0, 300.0),
    };
    const auto same = [](const Fit& a, const Fit& b) {
        // Floats are compared by their bits, which also tells 0 from -0. The sizes are compared
        // before the samples, so memcmp stays within both buffers.
        return a.result == b.result && a.centre == b.centre && a.width == b.width &&
               std::memcmp(&a.fitPercent, &b.fitPercent, sizeof(float)) == 0 &&
               std::memcmp(&a.roughnessPercent, &b.roughnessPercent, sizeof(float)) == 0 &&
               a.fitted.size() == b.fitted.size() &&
               std::memcmp(a.fitted.data(), b.fitted.data(), a.fitted.size() * sizeof(float)) == 0;
    };
    std::vector<Fit> first(profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // Joining at once makes each fit the first of its own thread and keeps the writes to first
        // from overlapping.
        std::thread([&, i] { first[i] = fit(profiles[i]); }).join();
    }
    std::vector<Fit> inTurn;
    std::thread([&] {
        for (int round = 0; round < 2; ++round) {
            for (std::size_t k = 0; k < profiles.size(); ++k) {
                // Forwards, then backwards: every profile follows others of both kinds.
                const std::size_t i = round == 0 ? k : profiles.size() - 1 - k;
                inTurn.push_back(fit(profiles[i]));
            }
        }
    }).join();
    for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < profiles.size(); ++k) {
            const std::size_t i = round == 0 ? k : profiles.size() - 1 - k;
            // Round 1 follows round 0 in inTurn: with 8 profiles, round 1 and k = 0 is entry 8,
            // which belongs to profile 7.
            EXPECT_TRUE(
                same(inTurn[static_cast<std::size_t>(round) * profiles.size() + k], first[i]))
                << "profile " << i << ", round " << round;
        }
    }
    // The rough profile is a real fit (many iterations), not a rejection.
    EXPECT_EQ(first[1].result, 0);
    // Without these two checks, a function that rejected everything would still pass the
    // comparison above.
    EXPECT_EQ(first[3].result, -1);
}
