#include "analysis/CVuveZavfileAlgorithm.h"
#include "analysis/GaussianProfileFit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr double kPitch = 5.5;

// A centred round Gaussian beam of sigma 100 px at 12-bit full scale.
struct BeamFrame {
    std::vector<std::int32_t> pixels;
    int peakIndex = 0;
    int peakValue = 0;
};

BeamFrame beamFrame() {
    BeamFrame f;
    f.pixels.resize(static_cast<std::size_t>(kSide) * kSide);
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            const double dx = c - kSide / 2;
            const double dy = r - kSide / 2;
            const int v =
                static_cast<int>(std::lround(4095.0 * std::exp(-(dx * dx + dy * dy) / 20000.0)));
            const std::size_t i = static_cast<std::size_t>(r) * kSide + c;
            f.pixels[i] = v;
            if (v > f.peakValue) {
                f.peakValue = v;
                f.peakIndex = static_cast<int>(i);
            }
        }
    }
    return f;
}

// Frames as the camera delivers them: a ring of copies of the beam frame larger than the caches,
// so that each new frame is read from memory.
const std::vector<BeamFrame>& beamFrames() {
    static const std::vector<BeamFrame> frames(8, beamFrame());
    return frames;
}

// The centred beam loaded once, for the steps that follow the load.
CVuveZavfileAlgorithm& beamAlgorithm() {
    static CVuveZavfileAlgorithm* algorithm = [] {
        const BeamFrame& f = beamFrames().front();
        auto* a = new CVuveZavfileAlgorithm;
        a->LoadImage(f.pixels, kSide, kSide, kPitch, f.peakIndex, f.peakValue);
        return a;
    }();
    return *algorithm;
}

// Loads the next frame of the ring as a live frame is loaded: read in place, its own source.
// (Call beamFrames() before the timed loop: the ring is made on the first call.)
void loadNext(CVuveZavfileAlgorithm& a, std::size_t& next) {
    const std::vector<BeamFrame>& frames = beamFrames();
    const BeamFrame& f = frames[next % frames.size()];
    ++next;
    a.LoadImage(f.pixels, kSide, kSide, kPitch, f.peakIndex, f.peakValue, next,
                CVuveZavfileAlgorithm::Cells::InPlace);
}

// The load and the centroid of a new frame.
void BM_Centroid(benchmark::State& state) {
    beamFrames();
    CVuveZavfileAlgorithm a;
    std::size_t next = 0;
    for (auto _ : state) {
        loadNext(a, next);
        benchmark::DoNotOptimize(a.ComputeCentroid(kCentroidLevel));
    }
}
BENCHMARK(BM_Centroid);

// The second-moment scan of the loaded frame after its centroid: what the moments add.
void BM_SecondMoments(benchmark::State& state) {
    beamFrames();
    CVuveZavfileAlgorithm a;
    std::size_t next = 0;
    SecondMomentResult result;
    for (auto _ : state) {
        state.PauseTiming();
        loadNext(a, next);
        const CentroidExtent ce = a.ComputeCentroid(kCentroidLevel);
        state.ResumeTiming();
        benchmark::DoNotOptimize(a.ComputeSecondMomentDiameters(ce, result));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_SecondMoments);

// 4 sigma of a new frame: its load, centroid and second moments, as one measurement pass asks
// them.
void BM_CentroidAndMoments(benchmark::State& state) {
    beamFrames();
    CVuveZavfileAlgorithm a;
    std::size_t next = 0;
    SecondMomentResult result;
    for (auto _ : state) {
        loadNext(a, next);
        const CentroidExtent ce = a.ComputeCentroid(kCentroidLevel);
        benchmark::DoNotOptimize(a.ComputeSecondMomentDiameters(ce, result));
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_CentroidAndMoments);

// The second pass over the same frame (the crosshair and enclosed-energy steps ask again):
// answered from the memo.
void BM_CentroidAndMomentsSecondPass(benchmark::State& state) {
    beamFrames();
    CVuveZavfileAlgorithm a;
    std::size_t next = 0;
    loadNext(a, next);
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
