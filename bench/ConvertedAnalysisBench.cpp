#include "analysis/CVuveZavfileAlgorithm.h"
#include "bench/CameraStream.h"
#include "camera/CCameraDevice.h"
#include "camera/CImageRecord.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>

// 4 sigma of a new frame on the program's road: the camera converts the stream into the working
// record, gathering each row's runs as it writes it, tracks the peak, and the analysis reads the
// record in place with those runs. The beam is BM_CentroidAndMoments' (centred, round, sigma
// 100 px, 12-bit full scale), laid out as the camera streams it.

namespace {

constexpr int kSide = 2048;

CCameraDevice& streamCamera() {
    static CCameraDevice* camera = newStreamCamera([](int r, int col) {
        const double dx = col - kSide / 2;
        const double dy = r - kSide / 2;
        return std::lround(4095.0 * std::exp(-(dx * dx + dy * dy) / 20000.0));
    });
    return *camera;
}

// The records the frames are converted into, in turn, as the pipeline converts each frame into
// the image buffer slot's old array.
struct Road {
    CCameraDevice& camera = streamCamera();
    std::array<CImageRecord, 2> records;
    std::size_t next = 0;
    CVuveZavfileAlgorithm analysis;
    SecondMomentResult moments;

    CImageRecord& convert() {
        CImageRecord& record = records[next % records.size()];
        ++next;
        camera.m_newFrame = true;
        camera.ConvertWholeFrame(record);
        camera.TrackPeak(record, true);
        return record;
    }
    void measure(CImageRecord& record) {
        analysis.LoadImage(record.m_pixels, record.m_width, record.m_height, record.m_pixelSize,
                           record.m_peakIndex, record.m_peakValue, next,
                           CVuveZavfileAlgorithm::Cells::InPlace,
                           camera.ConvertedRuns(record, true));
        const CentroidExtent ce = analysis.ComputeCentroid(kCentroidLevel);
        benchmark::DoNotOptimize(analysis.ComputeSecondMomentDiameters(ce, moments));
        benchmark::DoNotOptimize(moments);
    }
};

} // namespace

// The analysis of each newly converted frame (the conversion itself, BM_ConvertFrame, untimed).
static void BM_CentroidAndMomentsOfConvertedFrame(benchmark::State& state) {
    Road road;
    for (int k = 0; k < 3; ++k) {
        road.measure(road.convert());
    }
    for (auto _ : state) {
        state.PauseTiming();
        CImageRecord& record = road.convert();
        state.ResumeTiming();
        road.measure(record);
    }
}
BENCHMARK(BM_CentroidAndMomentsOfConvertedFrame);

// Conversion, peak and 4 sigma of a new frame together.
static void BM_ConvertAndCentroidAndMoments(benchmark::State& state) {
    Road road;
    for (int k = 0; k < 3; ++k) {
        road.measure(road.convert());
    }
    for (auto _ : state) {
        road.measure(road.convert());
    }
}
BENCHMARK(BM_ConvertAndCentroidAndMoments);
