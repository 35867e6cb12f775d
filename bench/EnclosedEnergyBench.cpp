#include "analysis/CVuveZavfileAlgorithm.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr double kPitch = 5.5;

// A dark frame as a background capture takes it: the camera's offset and noise, no beam.
std::vector<std::int32_t> backgroundFrame(unsigned seed) {
    std::vector<std::int32_t> pixels(static_cast<std::size_t>(kSide) * kSide);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(40.0, 5.0);
    for (auto& v : pixels) {
        v = std::max(0, static_cast<int>(std::lround(noise(random))));
    }
    return pixels;
}

} // namespace

// The 86 % diameter of a background frame (always -1): a new frame is loaded, untimed, before
// each measurement.
static void BM_EnclosedEnergyBackground(benchmark::State& state) {
    const std::vector<std::int32_t> frames[2] = {backgroundFrame(1), backgroundFrame(2)};
    CVuveZavfileAlgorithm a;
    a.LoadImage(frames[0], kSide, kSide, kPitch, 0, 60);
    CentroidExtent ce = a.ComputeCentroid(kCentroidLevel);
    a.ComputeEnclosedEnergyDiameter(ce); // the ring tables are built once per object
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        k ^= 1;
        a.LoadImage(frames[k], kSide, kSide, kPitch, 0, 60);
        ce = a.ComputeCentroid(kCentroidLevel);
        state.ResumeTiming();
        benchmark::DoNotOptimize(a.ComputeEnclosedEnergyDiameter(ce));
    }
}
BENCHMARK(BM_EnclosedEnergyBackground)->Unit(benchmark::kMillisecond);
