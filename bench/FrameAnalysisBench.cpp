#include "analysis/CVuveZavfileAlgorithm.h"
#include "bench/CameraStream.h"
#include "camera/CImageRecord.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

// Every analysis result of one new 2048 x 2048 frame: its load, centroid and second moments (4
// sigma), the crosshair profiles with their level and half-maximum widths, and the 86 % diameter,
// on the frames a camera gives: clean, background-subtracted, on an unsubtracted background,
// saturated and empty.

namespace {

constexpr int kSide = 2048;
constexpr double kPitch = 5.5;

enum Kind { kClean, kSubtracted, kBackground, kSaturated, kEmpty };

struct Frame {
    std::vector<std::int32_t> pixels;
    int peakIndex = 0;
    int peakValue = 0;
};

// A centred round Gaussian (sigma 100 px) of 12-bit counts: peak 4000 clean; over noise of
// sigma 5 about zero, as a subtracted background leaves it (negative values kept); over 40 counts
// and that noise; at three times full scale, clipped; or nothing at all.
Frame frameOf(Kind kind, unsigned seed) {
    Frame f;
    f.pixels.resize(static_cast<std::size_t>(kSide) * kSide);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 5.0);
    const double peak = kind == kSaturated ? 3 * 4095.0 : kind == kEmpty ? 0.0 : 4000.0;
    const double offset = kind == kBackground ? 40.0 : 0.0;
    const bool noisy = kind == kSubtracted || kind == kBackground;
    f.peakValue = std::numeric_limits<int>::min();
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            const double dx = c - kSide / 2;
            const double dy = r - kSide / 2;
            double v = offset + peak * std::exp(-(dx * dx + dy * dy) / 20000.0);
            if (noisy) {
                v += noise(random);
            }
            const int count = std::min(static_cast<int>(std::lround(v)), 4095);
            const std::size_t i = static_cast<std::size_t>(r) * kSide + c;
            f.pixels[i] = kind == kBackground ? std::max(count, 0) : count;
            if (f.pixels[i] > f.peakValue) {
                f.peakValue = f.pixels[i];
                f.peakIndex = static_cast<int>(i);
            }
        }
    }
    return f;
}

// Every result of one frame, from `load` (which loads the grid) on.
template <typename Load>
void analyseLoaded(CVuveZavfileAlgorithm& a, std::vector<float>& x, std::vector<float>& y,
                   Load load) {
    load();
    const CentroidExtent ce = a.ComputeCentroid(kCentroidLevel);
    SecondMomentResult moments;
    benchmark::DoNotOptimize(a.ComputeSecondMomentDiameters(ce, moments));
    benchmark::DoNotOptimize(moments);
    a.GetCrosshairProfiles(0.0, ce.centroidX, ce.centroidY, x, y);
    benchmark::DoNotOptimize(a.ComputeLevelWidths(0.0, x, y, 0.135));
    benchmark::DoNotOptimize(a.ComputeCrosshairWidthsHalfMax(0.0, ce.centroidX, ce.centroidY));
    benchmark::DoNotOptimize(a.ComputeEnclosedEnergyDiameter(ce));
}

void BM_FrameAnalysis(benchmark::State& state, Kind kind) {
    // A ring of frames larger than the caches: each new frame is read from memory.
    std::vector<Frame> frames;
    for (unsigned seed = 1; seed <= 2; ++seed) {
        frames.push_back(frameOf(kind, seed));
    }
    for (int copy = 0; copy < 6; ++copy) {
        frames.push_back(frames[copy % 2]);
    }
    CVuveZavfileAlgorithm a;
    std::vector<float> x(kSide);
    std::vector<float> y(kSide);
    std::size_t next = 0;
    const auto analyse = [&] {
        const Frame& f = frames[next % frames.size()];
        ++next;
        analyseLoaded(a, x, y, [&] {
            a.LoadImage(f.pixels, kSide, kSide, kPitch, f.peakIndex, f.peakValue, next,
                        CVuveZavfileAlgorithm::Cells::InPlace);
        });
    };
    analyse(); // the ring tables are built once per object
    for (auto _ : state) {
        analyse();
    }
}
BENCHMARK_CAPTURE(BM_FrameAnalysis, clean, kClean)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameAnalysis, subtracted, kSubtracted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameAnalysis, background, kBackground)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameAnalysis, saturated, kSaturated)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameAnalysis, empty, kEmpty)->Unit(benchmark::kMillisecond);

// The same of a frame the camera gives, on the program's road: converted into the working record
// (untimed: BM_ConvertFrame), its peak tracked, then analysed in place with the row runs the
// conversion gathered. A subtracted frame has none (the subtraction changes the pixels).
void BM_FrameAnalysisOfConvertedFrame(benchmark::State& state, Kind kind) {
    const Frame f = frameOf(kind, 1);
    std::unique_ptr<CCameraDevice> camera(newStreamCamera(
        [&](int r, int c) { return f.pixels[static_cast<std::size_t>(r) * kSide + c]; }));
    std::array<CImageRecord, 2> records;
    std::size_t next = 0;
    CVuveZavfileAlgorithm a;
    std::vector<float> x(kSide);
    std::vector<float> y(kSide);
    const auto convert = [&]() -> CImageRecord& {
        CImageRecord& record = records[next % records.size()];
        ++next;
        camera->m_newFrame = true;
        camera->ConvertWholeFrame(record);
        camera->TrackPeak(record, true);
        return record;
    };
    const auto analyse = [&](CImageRecord& record) {
        analyseLoaded(a, x, y, [&] {
            a.LoadImage(record.m_pixels, record.m_width, record.m_height, record.m_pixelSize,
                        record.m_peakIndex, record.m_peakValue, next,
                        CVuveZavfileAlgorithm::Cells::InPlace, camera->ConvertedRuns(record, true));
        });
    };
    analyse(convert());
    for (auto _ : state) {
        state.PauseTiming();
        CImageRecord& record = convert();
        state.ResumeTiming();
        analyse(record);
    }
}
BENCHMARK_CAPTURE(BM_FrameAnalysisOfConvertedFrame, clean, kClean)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameAnalysisOfConvertedFrame, background, kBackground)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameAnalysisOfConvertedFrame, saturated, kSaturated)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameAnalysisOfConvertedFrame, empty, kEmpty)->Unit(benchmark::kMillisecond);

} // namespace
