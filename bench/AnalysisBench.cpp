#include "analysis/CVuveZavfileAlgorithm.h"
#include "analysis/GaussianProfileFit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr double kPitch = 5.5;

// A centred round Gaussian beam of sigma 100 px at 12-bit full scale, loaded once.
CVuveZavfileAlgorithm& beamAlgorithm() {
    static CVuveZavfileAlgorithm* algorithm = [] {
        std::vector<std::int32_t> pixels(static_cast<std::size_t>(kSide) * kSide);
        int peakIndex = 0;
        int peakValue = 0;
        for (int r = 0; r < kSide; ++r) {
            for (int c = 0; c < kSide; ++c) {
                const double dx = c - kSide / 2;
                const double dy = r - kSide / 2;
                const int v = static_cast<int>(
                    std::lround(4095.0 * std::exp(-(dx * dx + dy * dy) / 20000.0)));
                const std::size_t i = static_cast<std::size_t>(r) * kSide + c;
                pixels[i] = v;
                if (v > peakValue) {
                    peakValue = v;
                    peakIndex = static_cast<int>(i);
                }
            }
        }
        auto* a = new CVuveZavfileAlgorithm;
        a->LoadImage(pixels, kSide, kSide, kPitch, peakIndex, peakValue);
        return a;
    }();
    return *algorithm;
}

// Marks the grid's cells as a new frame's, so that the next centroid and moments scan them
// instead of answering from their memo of the last scan. Costs nothing next to a scan: the cells
// stay in place.
void newFrame(CVuveZavfileAlgorithm& a) {
    benchmark::DoNotOptimize(a.GridCells().data());
}

// The centroid scan of a new frame.
void BM_Centroid(benchmark::State& state) {
    CVuveZavfileAlgorithm& a = beamAlgorithm();
    for (auto _ : state) {
        newFrame(a);
        benchmark::DoNotOptimize(a.ComputeCentroid(kCentroidLevel));
    }
}
BENCHMARK(BM_Centroid);

// The second-moment scan of a new frame (its centroid is the same as the last one's).
void BM_SecondMoments(benchmark::State& state) {
    CVuveZavfileAlgorithm& a = beamAlgorithm();
    const CentroidExtent ce = a.ComputeCentroid(kCentroidLevel);
    SecondMomentResult result;
    for (auto _ : state) {
        newFrame(a);
        benchmark::DoNotOptimize(a.ComputeSecondMomentDiameters(ce, result));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SecondMoments);

// Centroid and second moments of a new frame, as one measurement pass asks them.
void BM_CentroidAndMoments(benchmark::State& state) {
    CVuveZavfileAlgorithm& a = beamAlgorithm();
    SecondMomentResult result;
    for (auto _ : state) {
        newFrame(a);
        const CentroidExtent ce = a.ComputeCentroid(kCentroidLevel);
        benchmark::DoNotOptimize(a.ComputeSecondMomentDiameters(ce, result));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CentroidAndMoments);

// The second pass over the same frame (the crosshair and enclosed-energy steps ask again):
// answered from the memo.
void BM_CentroidAndMomentsSecondPass(benchmark::State& state) {
    CVuveZavfileAlgorithm& a = beamAlgorithm();
    newFrame(a);
    SecondMomentResult result;
    a.ComputeSecondMomentDiameters(a.ComputeCentroid(kCentroidLevel), result);
    for (auto _ : state) {
        const CentroidExtent ce = a.ComputeCentroid(kCentroidLevel);
        benchmark::DoNotOptimize(a.ComputeSecondMomentDiameters(ce, result));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CentroidAndMomentsSecondPass);

void BM_CrosshairWidths(benchmark::State& state) {
    CVuveZavfileAlgorithm& a = beamAlgorithm();
    const CentroidExtent ce = a.ComputeCentroid(kCentroidLevel);
    std::vector<float> x(kSide);
    std::vector<float> y(kSide);
    for (auto _ : state) {
        // The crosshair work of one frame: the tilted profiles and their level widths, and the
        // two other width rules.
        a.GetCrosshairProfiles(30.0, ce.centroidX, ce.centroidY, x, y);
        benchmark::DoNotOptimize(a.ComputeLevelWidths(30.0, x, y, kCentroidLevel));
        benchmark::DoNotOptimize(a.ComputeCrosshairWidthsHalfMax(30.0, ce.centroidX, ce.centroidY));
        benchmark::DoNotOptimize(
            a.ComputeCrosshairWidthsOneOverE2(0.0, ce.centroidX, ce.centroidY));
    }
}
BENCHMARK(BM_CrosshairWidths);

void BM_EnclosedEnergy(benchmark::State& state) {
    CVuveZavfileAlgorithm& a = beamAlgorithm();
    const CentroidExtent ce = a.ComputeCentroid(kCentroidLevel);
    a.ComputeEnclosedEnergyDiameter(ce); // the ring tables are built once per object
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.ComputeEnclosedEnergyDiameter(ce));
    }
}
BENCHMARK(BM_EnclosedEnergy);

void BM_GaussianFit(benchmark::State& state) {
    CVuveZavfileAlgorithm& a = beamAlgorithm();
    const CentroidExtent ce = a.ComputeCentroid(kCentroidLevel);
    std::vector<float> x(kSide);
    std::vector<float> y(kSide);
    a.GetCrosshairProfiles(0.0, ce.centroidX, ce.centroidY, x, y);
    std::vector<float> fitted(kSide);
    int centre = 0;
    int width = 0;
    float fitPercent = 0.0f;
    float roughness = 0.0f;
    for (auto _ : state) {
        FitGaussianProfile(x.data(), kSide, fitted.data(), centre, width, fitPercent, roughness,
                           0.0f);
        benchmark::DoNotOptimize(fitted.data());
    }
}
BENCHMARK(BM_GaussianFit);

} // namespace
