#include "analysis/CVuveZavfileAlgorithm.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr double kPitch = 5.5;

// A beam on a background nobody subtracted: the camera's offset of 40 counts and its noise under
// a centred round Gaussian (sigma 100 px, peak 4000 counts), as a live frame without a background
// capture comes.
struct Frame {
    std::vector<std::int32_t> pixels;
    int peakIndex = 0;
    int peakValue = 0;
};

Frame beamOnBackground(unsigned seed) {
    Frame f;
    f.pixels.resize(static_cast<std::size_t>(kSide) * kSide);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(40.0, 5.0);
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            const double dx = c - kSide / 2;
            const double dy = r - kSide / 2;
            const double beam = 4000.0 * std::exp(-(dx * dx + dy * dy) / 20000.0);
            const int v = std::clamp(static_cast<int>(std::lround(noise(random) + beam)), 0, 4095);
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

} // namespace

// The 86 % diameter of a beam on an unsubtracted background: a new frame is loaded and its
// centroid found, untimed, before each measurement.
static void BM_EnclosedEnergyBackground(benchmark::State& state) {
    const Frame frames[2] = {beamOnBackground(1), beamOnBackground(2)};
    CVuveZavfileAlgorithm a;
    const auto load = [&](const Frame& f) {
        a.LoadImage(f.pixels, kSide, kSide, kPitch, f.peakIndex, f.peakValue);
        return a.ComputeCentroid(kCentroidLevel);
    };
    CentroidExtent ce = load(frames[0]);
    a.ComputeEnclosedEnergyDiameter(ce); // the ring tables are built once per object
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        k ^= 1;
        ce = load(frames[k]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(a.ComputeEnclosedEnergyDiameter(ce));
    }
}
BENCHMARK(BM_EnclosedEnergyBackground)->Unit(benchmark::kMillisecond);
