#include "analysis/CVuveZavfileAlgorithm.h"
#include "tests/analysis/BeamImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr double kPitch = 5.5;

class EnclosedEnergyTest : public ::testing::Test {
protected:
    void load(const beamtest::Image& image) {
        ASSERT_TRUE(algorithm.LoadImage(image.pixels, image.width, image.height, kPitch,
                                        image.peakIndex, image.peakValue));
    }

    // The growth loop as specified, ring by ring through GrowEnclosedCircle (no tables).
    double referenceDiameter(const CentroidExtent& ce) {
        double total = 0;
        for (int v : algorithm.GridCells()) {
            total += v;
        }
        algorithm.ResetEnclosedCircle();
        double enclosed = 0, share = 0;
        int rings = 0;
        while (share < 86) {
            algorithm.GrowEnclosedCircle(rings, ce.centroidX, ce.centroidY, enclosed);
            share = enclosed / total * 100;
            if (++rings == kEnclosedRingLimit) {
                break;
            }
        }
        return (rings - 0.5) * kPitch * 2;
    }

    CVuveZavfileAlgorithm algorithm;
};

TEST_F(EnclosedEnergyTest, FirstRingsAddOneFourAndSixteenPixels) {
    EXPECT_EQ(algorithm.RingOffsets(0).size(), 1u);
    EXPECT_EQ(algorithm.RingOffsets(1).size(), 4u);
    const auto ring2 = algorithm.RingOffsets(2);
    EXPECT_EQ(ring2.size(), 16u);
    std::set<std::pair<int, int>> pixels;
    for (const RingOffset& o : ring2) {
        pixels.insert({o.dx, o.dy});
    }
    for (auto diagonal : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}}) {
        EXPECT_TRUE(pixels.count(diagonal)) << diagonal.first << "," << diagonal.second;
    }
}

TEST_F(EnclosedEnergyTest, NoPixelIsCountedTwiceUpToTheRingLimit) {
    constexpr int kSide = 2 * kEnclosedRingLimit + 1;
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(kSide) * kSide, 0);
    std::size_t added = 0;
    for (int r = 0; r < kEnclosedRingLimit; ++r) {
        for (const RingOffset& o : algorithm.RingOffsets(r)) {
            ASSERT_LE(std::max(std::abs(o.dx), std::abs(o.dy)), r);
            auto& cell = seen[static_cast<std::size_t>(o.dy + kEnclosedRingLimit) * kSide +
                              (o.dx + kEnclosedRingLimit)];
            ASSERT_EQ(cell, 0) << "(" << o.dx << "," << o.dy << ") again in ring " << r;
            cell = 1;
            ++added;
        }
    }
    // The rings tile the disc: about pi r^2 pixels in all.
    const double disc = 3.14159265358979 * (kEnclosedRingLimit - 0.5) * (kEnclosedRingLimit - 0.5);
    EXPECT_NEAR(static_cast<double>(added), disc, 0.01 * disc);
    EXPECT_TRUE(algorithm.RingOffsets(kEnclosedRingLimit).empty());
}

TEST_F(EnclosedEnergyTest, RingTablesAddWhatTheWalkAdds) {
    beamtest::Image image = beamtest::blank(2048, 2048);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(0, 1 << 20);
    for (auto& v : image.pixels) {
        v = value(random);
    }
    load(image);
    // Centred, and off-centre so that the large rings are clipped by two edges.
    for (auto [cx, cy] : {std::pair{0.0, 0.0}, std::pair{-3000.3, 1802.9}}) {
        SCOPED_TRACE(cx);
        algorithm.ResetEnclosedCircle();
        const int x0 = 1024 + static_cast<int>(cx / kPitch);
        const int y0 = 1024 + static_cast<int>(cy / kPitch);
        double enclosed = 0;
        for (int r = 0; r < kEnclosedRingLimit; ++r) {
            const double before = enclosed;
            algorithm.GrowEnclosedCircle(r, cx, cy, enclosed);
            std::int64_t table = 0;
            for (const RingOffset& o : algorithm.RingOffsets(r)) {
                const int x = x0 + o.dx;
                const int y = y0 + o.dy;
                if (x >= 0 && y >= 0 && x < 2048 && y < 2048) {
                    table += image.at(x, y);
                }
            }
            ASSERT_EQ(enclosed - before, static_cast<double>(table)) << "ring " << r;
        }
    }
}

// Independent oracles of the 86 % diameter: the radius (in pixels) at which a circle about the
// beam's centre holds 86 % of the beam's energy, from the beam's continuous shape.

// The smallest r in [0, hi] with share(r) >= 0.86, share rising.
template <class Share>
double radiusOf86(Share share, double hi) {
    double lo = 0;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (share(mid) < 0.86 ? lo : hi) = mid;
    }
    return hi;
}

double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// A uniform square of half side a: the circle's area inside the square (the disc less the four
// segments beyond the sides once the circle passes them) over the square's area.
double uniformSquareShare(double r, double a) {
    double area = std::numbers::pi * r * r;
    if (r > a) {
        area -= 4 * (r * r * std::acos(a / r) - a * std::sqrt(r * r - a * a));
    }
    return area / (4 * a * a);
}

// A centred elliptical Gaussian of standard deviations s1, s2 (a circle about the centre does not
// see the rotation): the integral over y of the density in y times the share of x within
// sqrt(r^2 - y^2).
double ellipticalGaussianShare(double r, double s1, double s2) {
    constexpr int kSteps = 4000;
    const double h = 2 * r / kSteps;
    double sum = 0;
    for (int i = 0; i <= kSteps; ++i) {
        const double y = -r + i * h;
        const double half = std::sqrt(std::max(0.0, r * r - y * y));
        const double f = std::exp(-y * y / (2 * s2 * s2)) / (s2 * std::sqrt(2 * std::numbers::pi)) *
                         (2 * normalCdf(half / s1) - 1);
        sum += (i == 0 || i == kSteps ? 0.5 : 1.0) * f;
    }
    return sum * h;
}

// Round Gaussians of peaks p and deviations s about one centre, cut to the image: the energy
// within r is p 2 pi s^2 (1 - exp(-r^2 / 2 s^2)) each (the circle stays inside the image), the
// total is each one's volume over the image rectangle [x0, x1] x [y0, y1] about the centre.
struct RoundGaussian {
    double peak, sigma;
};
double roundGaussiansShare(double r, std::initializer_list<RoundGaussian> beams, double x0,
                           double x1, double y0, double y1) {
    double inside = 0, total = 0;
    for (const RoundGaussian& b : beams) {
        const double volume = b.peak * 2 * std::numbers::pi * b.sigma * b.sigma;
        inside += volume * (1 - std::exp(-r * r / (2 * b.sigma * b.sigma)));
        total += volume * (normalCdf(x1 / b.sigma) - normalCdf(x0 / b.sigma)) *
                 (normalCdf(y1 / b.sigma) - normalCdf(y0 / b.sigma));
    }
    return inside / total;
}

// The rings are whole pixels about the centre pixel: the diameter is that of the first ring to
// reach 86 %, within about two pitches of the continuous beam's.
TEST_F(EnclosedEnergyTest, DiameterOfBeamsMatchesTheirShape) {
    struct Case {
        const char* what;
        beamtest::Image image;
        double radiusPx; // of the continuous beam
    };
    beamtest::Image uniform = beamtest::blank(200, 200);
    std::fill(uniform.pixels.begin(), uniform.pixels.end(), 100);
    uniform.findPeak();
    // Only the core reaches 13.5 % of the peak, but most of the energy lies in the halo.
    beamtest::Image halo = beamtest::gaussian(1024, 1024, 500, 520, 150, 150, 0, 300);
    const beamtest::Image core = beamtest::gaussian(1024, 1024, 500, 520, 3, 3, 0, 4000);
    for (std::size_t i = 0; i < halo.pixels.size(); ++i) {
        halo.pixels[i] += core.pixels[i];
    }
    halo.findPeak();
    Case cases[] = {
        {"bright core on a wide halo", halo,
         radiusOf86(
             [](double r) {
                 return roundGaussiansShare(r, {{300, 150}, {4000, 3}}, -500.5, 523.5, -520.5,
                                            503.5);
             },
             500)},
        // 86 % of a round Gaussian lies within sqrt(-2 ln 0.14) = 1.983 sigma of its centre.
        {"centred Gaussian, sigma 100 px",
         beamtest::gaussian(2048, 2048, 1024, 1024, 100, 100, 0, 4095),
         100 * std::sqrt(-2 * std::log(0.14))},
        {"elliptical Gaussian off-centre",
         beamtest::gaussian(2048, 2048, 300.5, 1700.2, 40, 15, 30, 4095),
         radiusOf86([](double r) { return ellipticalGaussianShare(r, 40, 15); }, 300)},
        {"uniform image", uniform,
         radiusOf86([](double r) { return uniformSquareShare(r, 100); }, 100 * std::sqrt(2.0))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.image);
        const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
        EXPECT_NEAR(algorithm.ComputeEnclosedEnergyDiameter(ce), 2 * c.radiusPx * kPitch,
                    2 * kPitch);
    }
}

// A beam on a background: the more background outside the largest circle, the sooner the share
// can no longer reach 86 %. Around the level where it just fails (about 116 counts here) and with
// pixels below zero, the result is that of growing every ring.
TEST_F(EnclosedEnergyTest, BackgroundFramesGiveTheResultOfTheWholeGrowth) {
    struct Case {
        const char* what;
        int background;
        bool subtracted; // a few pixels below zero
    };
    const Case cases[] = {
        {"no background", 0, false},        {"low background", 40, false},
        {"just reaching 86 %", 110, false}, {"just missing 86 %", 122, false},
        {"background frame", 400, false},   {"subtracted, missing", 400, true},
        {"subtracted, reaching", 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        beamtest::Image image = beamtest::gaussian(2048, 2048, 1024, 1024, 100, 100, 0, 4095);
        for (auto& v : image.pixels) {
            v += c.background;
        }
        if (c.subtracted) {
            for (int k = 0; k < 64; ++k) {
                image.at(37 * k % 2048, 1900 + k) = -5;
            }
        }
        image.findPeak();
        load(image);
        const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
        double total = 0;
        for (int v : algorithm.GridCells()) {
            total += v;
        }
        algorithm.ResetEnclosedCircle();
        double enclosed = 0, share = 0;
        int rings = 0;
        while (share < 86 && rings < kEnclosedRingLimit) {
            algorithm.GrowEnclosedCircle(rings++, ce.centroidX, ce.centroidY, enclosed);
            share = enclosed / total * 100;
        }
        const double expected = share >= 86 ? (rings - 0.5) * kPitch * 2 : kNotAvailable;
        EXPECT_EQ(algorithm.ComputeEnclosedEnergyDiameter(ce), expected);
        if (c.background == 110 || c.background == 122) {
            // The two levels straddle the limit, so both sides of the early end are seen.
            EXPECT_EQ(expected > 0, c.background == 110);
        }
    }
}

// A frame without negative pixels builds the map of every ring and lets the table go; the table
// asked for afterwards is the same as a fresh one.
TEST_F(EnclosedEnergyTest, RingTableAskedForAfterTheWholeMapIsTheSame) {
    beamtest::Image image = beamtest::gaussian(2048, 2048, 1024, 1024, 100, 100, 0, 4095);
    image.findPeak();
    load(image);
    const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
    EXPECT_GT(algorithm.ComputeEnclosedEnergyDiameter(ce), 0);
    CVuveZavfileAlgorithm fresh;
    for (int r : {0, 1, 2, 17, 500, kEnclosedRingLimit - 1}) {
        SCOPED_TRACE(r);
        const auto ring = algorithm.RingOffsets(r);
        const auto expected = fresh.RingOffsets(r);
        ASSERT_EQ(ring.size(), expected.size());
        EXPECT_TRUE(std::equal(
            ring.begin(), ring.end(), expected.begin(),
            [](const RingOffset& a, const RingOffset& b) { return a.dx == b.dx && a.dy == b.dy; }));
    }
    // And the measurement still gives what it gave.
    EXPECT_EQ(algorithm.ComputeEnclosedEnergyDiameter(ce),
              fresh.LoadImage(image.pixels, image.width, image.height, kPitch, image.peakIndex,
                              image.peakValue)
                  ? fresh.ComputeEnclosedEnergyDiameter(fresh.ComputeCentroid(kCentroidLevel))
                  : -1.0);
}

// The diameter starts from the row totals of the centroid scan when that scan read the same
// cells; cells loaded after the scan (or changed through GridCells) are summed anew.
TEST_F(EnclosedEnergyTest, TheCentroidScansRowTotalsServeOnlyTheCellsItRead) {
    const auto frame = [](int background, bool subtracted, int centre) {
        beamtest::Image image = beamtest::gaussian(2048, 2048, centre, 1024, 100, 100, 0, 4095);
        for (auto& v : image.pixels) {
            v += background;
        }
        if (subtracted) {
            for (int k = 0; k < 64; ++k) {
                image.at(37 * k % 2048, 1900 + k) = -5;
            }
        }
        image.findPeak();
        return image;
    };
    // What the diameter is when it sums the cells itself, on an object of its own.
    const auto ownSum = [](const beamtest::Image& image) {
        CVuveZavfileAlgorithm own;
        own.LoadImage(image.pixels, image.width, image.height, kPitch, image.peakIndex,
                      image.peakValue);
        const CentroidExtent ce = own.ComputeCentroid(kCentroidLevel);
        own.GridCells(); // the cells count as changed: nothing of the scan is reused
        return std::pair{ce, own.ComputeEnclosedEnergyDiameter(ce)};
    };
    beamtest::Image frames[] = {
        frame(0, false, 1024),  // a beam
        frame(400, false, 900), // a background frame: not available
        frame(20, true, 1100),  // negative pixels, reaching 86 %
        frame(400, true, 1024), // negative pixels, missing
        frame(0, false, 1024),  // made below: negative cells inside the ring limit's disk
    };
    // A bright block beyond the ring limit's disk and a negative one of the same sum inside it:
    // the share of that disk alone (the early end's bound) misses 86 %, the circle reaches it.
    beamtest::Image& blocks = frames[4];
    for (int y = 0; y < 250; ++y) {
        for (int x = 0; x < 300; ++x) {
            blocks.at(x, y) = 550; // below the centroid level
            blocks.at(1400 + x, 900 + y) = -550;
        }
    }
    blocks.findPeak();
    for (std::size_t k = 0; k < std::size(frames); ++k) {
        SCOPED_TRACE(k);
        const auto [ce, expected] = ownSum(frames[k]);
        load(frames[k]);
        EXPECT_EQ(algorithm.ComputeCentroid(kCentroidLevel).centroidX, ce.centroidX);
        EXPECT_EQ(algorithm.ComputeEnclosedEnergyDiameter(ce), expected);
        // The next frame is loaded but its centroid is not scanned: the totals are not its.
        const beamtest::Image& next = frames[(k + 1) % std::size(frames)];
        const auto [nextCe, nextExpected] = ownSum(next);
        load(next);
        EXPECT_EQ(algorithm.ComputeEnclosedEnergyDiameter(nextCe), nextExpected);
    }
    EXPECT_GT(ownSum(frames[0]).second, 0);
    EXPECT_EQ(ownSum(frames[1]).second, kNotAvailable);
    EXPECT_GT(ownSum(frames[2]).second, 0);
    EXPECT_EQ(ownSum(frames[3]).second, kNotAvailable);
    EXPECT_GT(ownSum(frames[4]).second, 0);
}

// A frame loaded whole, without negative cells, is searched with disk sums read along row runs
// instead of ring by ring. The search must find the very ring the growth one ring at a time
// finds, on beams whose 86 % ring is small, large, right at the limit or beyond it, on grids
// whose rows are no whole number of the load's runs, and where the disks leave the grid.
TEST_F(EnclosedEnergyTest, DiskSearchFindsTheRingOfTheGrowth) {
    struct Case {
        const char* what;
        beamtest::Image image;
        int minRing; // the growth's 86 % ring lies in [minRing, maxRing]; -1: not available
        int maxRing;
    };
    const auto withBackground = [](beamtest::Image image, int level, unsigned noiseSeed) {
        std::mt19937 random(noiseSeed);
        std::normal_distribution<double> noise(0.0, 5.0);
        for (auto& v : image.pixels) {
            const double n = noiseSeed != 0 ? noise(random) : 0.0;
            v = std::max(0, v + level + static_cast<int>(std::lround(n)));
        }
        image.findPeak();
        return image;
    };
    beamtest::Image saturated = beamtest::gaussian(2048, 2048, 1500, 600, 60, 40, 30, 3 * 4095);
    for (auto& v : saturated.pixels) {
        v = std::min(v, 4095);
    }
    saturated.findPeak();
    beamtest::Image flat = beamtest::blank(300, 200);
    std::fill(flat.pixels.begin(), flat.pixels.end(), 7);
    flat.findPeak();
    beamtest::Image flatLarge = beamtest::blank(2048, 2048);
    std::fill(flatLarge.pixels.begin(), flatLarge.pixels.end(), 3);
    flatLarge.findPeak();
    beamtest::Image single = beamtest::blank(1000, 700);
    single.at(999, 0) = 5;
    single.findPeak();
    Case cases[] = {
        {"small ring", beamtest::gaussian(2048, 2048, 700, 1300, 3, 2, 10, 4000), 3, 8},
        {"large ring on a noisy background",
         withBackground(beamtest::gaussian(2048, 2048, 1024, 1024, 100, 100, 0, 4000), 40, 7), 700,
         1000},
        {"ring just inside the limit",
         withBackground(beamtest::gaussian(2048, 2048, 1024, 1024, 100, 100, 0, 4095), 110, 0),
         1000, kEnclosedRingLimit - 1},
        {"limit reached first",
         withBackground(beamtest::gaussian(2048, 2048, 1024, 1024, 100, 100, 0, 4095), 122, 0), -1,
         -1},
        {"saturated, off centre", saturated, 40, 120},
        {"odd grid, beam at its edge",
         withBackground(beamtest::gaussian(1000, 700, 980, 20, 40, 40, 0, 4000), 2, 3), 50, 300},
        {"flat small grid", flat, 100, 400},
        {"flat frame", flatLarge, -1, -1},
        {"empty frame", beamtest::blank(1000, 700), -1, -1},
        {"one pixel in a corner", single, 0, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.image);
        const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
        const double measured = algorithm.ComputeEnclosedEnergyDiameter(ce);
        // The growth of the circle one ring at a time, on the same cells.
        double total = 0;
        for (int v : std::as_const(algorithm).GridCells()) {
            total += v;
        }
        algorithm.ResetEnclosedCircle();
        double enclosed = 0, share = 0;
        int rings = 0;
        while (total > 0 && share < 86 && rings < kEnclosedRingLimit) {
            algorithm.GrowEnclosedCircle(rings++, ce.centroidX, ce.centroidY, enclosed);
            share = enclosed / total * 100;
        }
        const bool reached = total > 0 && share >= 86;
        EXPECT_EQ(measured, reached ? (rings - 0.5) * kPitch * 2 : kNotAvailable);
        EXPECT_EQ(reached ? rings - 1 : -1, std::clamp(rings - 1, c.minRing, c.maxRing))
            << "the case's 86 % ring, " << rings - 1 << ", is not the one it stands for";
    }
}

TEST_F(EnclosedEnergyTest, BrightCentrePixelGivesOnePitch) {
    beamtest::Image image = beamtest::blank(64, 64);
    image.at(32, 32) = 1000;
    image.at(33, 32) = 100;
    image.findPeak();
    load(image);
    const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
    EXPECT_DOUBLE_EQ(algorithm.ComputeEnclosedEnergyDiameter(ce), kPitch);
}

TEST_F(EnclosedEnergyTest, RingsReachingBeyondTheGridCountNothingThere) {
    // A beam in a corner: most rings are clipped, and a background outside the grid would be
    // counted if the clipped rings read neighbouring rows.
    beamtest::Image image = beamtest::gaussian(512, 300, 6, 290, 20, 20, 0, 4000);
    for (auto& v : image.pixels) {
        v += 1;
    }
    image.findPeak();
    load(image);
    const CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
    const double d86 = algorithm.ComputeEnclosedEnergyDiameter(ce);
    EXPECT_GT(d86, 0.0);
    EXPECT_EQ(d86, referenceDiameter(ce));
}

TEST_F(EnclosedEnergyTest, UnreachableShareIsNotAvailable) {
    struct Case {
        const char* what;
        beamtest::Image image;
    };
    beamtest::Image zero = beamtest::blank(128, 128);
    beamtest::Image negative = beamtest::gaussian(128, 128, 64, 64, 5, 5, 0, 1000);
    for (auto& v : negative.pixels) {
        v -= 50; // background subtracted too far: the total is negative
    }
    beamtest::Image uniform = beamtest::blank(2048, 2048);
    std::fill(uniform.pixels.begin(), uniform.pixels.end(), 3);
    uniform.findPeak();
    Case cases[] = {
        {"total of zero", zero},
        {"negative total", negative},
        {"ring limit reached before 86 %", uniform},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.image);
        CentroidExtent ce = algorithm.ComputeCentroid(kCentroidLevel);
        ce.centroidX = ce.centroidY = 0.0;
        EXPECT_EQ(algorithm.ComputeEnclosedEnergyDiameter(ce), kNotAvailable);
    }
    CentroidExtent nan;
    nan.centroidX = std::nan("");
    EXPECT_EQ(algorithm.ComputeEnclosedEnergyDiameter(nan), kNotAvailable);
}

} // namespace
