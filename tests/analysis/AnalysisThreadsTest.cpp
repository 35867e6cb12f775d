/*
 * Checks that measurements on a shared analysis object equal, bit for bit, those from an object
 * that has seen no other image. Each test first takes reference results from a fresh object, then
 * repeats the same load-and-measure sequence from two threads and compares every round. One test
 * shares an object under its lock, the other gives each thread its own.
 */
#include "analysis/CVuveZavfileAlgorithm.h"
#include "tests/analysis/BeamImages.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

constexpr double kPitch = 5.5;

struct Measured {
    CentroidExtent centroid;
    SecondMomentResult moments;
    double d86 = 0;
};

Measured measure(CVuveZavfileAlgorithm& a, const beamtest::Image& image) {
    Measured m;
    EXPECT_TRUE(a.LoadImage(image.pixels, image.width, image.height, kPitch, image.peakIndex,
                            image.peakValue));
    // The centroid comes first because both later measurements take it as input.
    m.centroid = a.ComputeCentroid(kCentroidLevel);
    a.ComputeSecondMomentDiameters(m.centroid, m.moments);
    m.d86 = a.ComputeEnclosedEnergyDiameter(m.centroid);
    return m;
}

// Exact equality is intended: a tolerance could hide small traces of the other thread's image.
void expectSame(const Measured& got, const Measured& want) {
    EXPECT_EQ(got.centroid.centroidX, want.centroid.centroidX);
    EXPECT_EQ(got.centroid.extentY, want.centroid.extentY);
    EXPECT_EQ(got.moments.dSigmaX, want.moments.dSigmaX);
    EXPECT_EQ(got.moments.phi, want.moments.phi);
    EXPECT_EQ(got.d86, want.d86);
}

// The processing thread and the GUI thread take turns on one object, each holding its lock for a
// whole load-and-measure sequence, with images of different sizes and beams of different radii:
// nothing one sequence leaves behind (grid size, ring tables) may change the other's results.
TEST(AnalysisThreadsTest, TwoThreadsShareOneObjectUnderItsLock) {
    // The peaks differ in index too: 120 * 320 + 150 = 38550 here, 110 * 200 + 90 = 22090 in the
    // stored image.
    const beamtest::Image frame = beamtest::gaussian(320, 256, 150, 120, 30, 12, 20, 4000);
    const beamtest::Image stored = beamtest::gaussian(200, 200, 90, 110, 6, 6, 0, 1000);
    Measured wantFrame, wantStored;
    {
        CVuveZavfileAlgorithm fresh;
        wantFrame = measure(fresh, frame);
    }
    {
        CVuveZavfileAlgorithm fresh;
        wantStored = measure(fresh, stored);
    }
    CVuveZavfileAlgorithm shared;
    auto run = [&shared](const beamtest::Image& image, const Measured& want) {
        for (int i = 0; i < 20; ++i) {
            std::lock_guard lock(shared.AnalysisLock());
            expectSame(measure(shared, image), want);
        }
    };
    {
        // Both threads join at the end of this block, so the busy check below runs after the last
        // sequence.
        std::jthread processing(run, std::cref(frame), std::cref(wantFrame));
        std::jthread gui(run, std::cref(stored), std::cref(wantStored));
    }
    EXPECT_FALSE(shared.IsBusy());
}

TEST(AnalysisThreadsTest, SeparateObjectsNeedNoLock) {
    const beamtest::Image image = beamtest::gaussian(256, 256, 128, 128, 20, 20, 0, 4000);
    Measured want;
    {
        CVuveZavfileAlgorithm fresh;
        want = measure(fresh, image);
    }
    auto run = [&] {
        CVuveZavfileAlgorithm own;
        for (int i = 0; i < 10; ++i) {
            expectSame(measure(own, image), want);
        }
    };
    // Declared after the data they reference, the threads join before it is destroyed.
    std::jthread a(run);
    std::jthread b(run);
}

} // namespace
