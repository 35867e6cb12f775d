#include "bench/CameraStream.h"
#include "bench/MeasuringHost.h"
#include "camera/CCameraDevice.h"
#include "camera/FramePipeline.h"
#include "camera/FramePipelineHost.h"
#include "camera/ProcessingState.h"
#include "display/LiveFrameGate.h"
#include "display/PixelConversion.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int kSide = 2048;

// A camera holding one completed 2048 x 2048 12-bit frame of an elliptical Gaussian beam on a
// small background, laid out as the camera streams it (four taps per row, each run mirrored).
CCameraDevice& beamCamera() {
    static CCameraDevice* camera = newStreamCamera([](int r, int col) {
        const double dx = (col - 1024.0) / 200.0;
        const double dy = (r - 1024.0) / 150.0;
        return 40.0 + 3500.0 * std::exp(-2.0 * (dx * dx + dy * dy));
    });
    return *camera;
}

void runPipeline(benchmark::State& state, FramePipelineHost& host) {
    CCameraDevice& camera = beamCamera();
    ProcessingState frame;
    frame.m_imageBuffer.SetCapacity(10);
    frame.m_averagingBuffer.SetCapacity(10);
    FramePipeline pipeline;
    // Both buffers full and every record at its size before timing: the figure is the steady
    // state of a running capture, not the first frames' allocations.
    for (int k = 0; k <= frame.m_imageBuffer.GetCapacity(); ++k) {
        camera.m_newFrame = true;
        pipeline.Process(camera, frame, host);
    }
    for (auto _ : state) {
        camera.m_newFrame = true;
        benchmark::DoNotOptimize(pipeline.Process(camera, frame, host));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}

} // namespace

// The 2D page shown, as the running program has it: live frames at full resolution (the default
// "2D High Resolution") go through the page's gate, and a drawing thread takes the converted
// image ten times a second as the page's redraw does.
struct ShownPageHost : MeasuringHost {
    ShownPageHost() {
        drawer = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                gate.drawn();
            }
        });
    }
    void show2D(const CImageRecord& record, bool highResolution) override {
        if (!gate.mayConvert()) {
            return;
        }
        using lumetra::display::PixelConversion;
        const int step =
            PixelConversion::thinningStep(record.m_width, record.m_height, highResolution);
        levels.resize(static_cast<std::size_t>(record.m_width / step) * (record.m_height / step));
        PixelConversion::toLevels(record.m_pixels.data(), record.m_width, record.m_height, step,
                                  false, PixelConversion::divisor(record.m_bits, false, 1),
                                  levels.data());
        ++conversions;
        gate.converted();
    }

    lumetra::display::LiveFrameGate gate;
    std::vector<std::uint16_t> levels;
    int conversions = 0;
    std::jthread drawer;
};

// One frame's road with the default options (whole sensor, no orientation, background, filter or
// averaging): conversion, peak tracking, the averaging and image buffers, both analysis passes
// of the measure page, and the shown 2D page's conversion.
static void BM_FramePipeline(benchmark::State& state) {
    ShownPageHost host;
    runPipeline(state, host);
    state.counters["2D conversions per frame"] =
        benchmark::Counter(host.conversions, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FramePipeline)->Unit(benchmark::kMillisecond);

// The same road without the analysis: the pipeline's own steps.
static void BM_FramePipelineSteps(benchmark::State& state) {
    lumetra::test::NullFramePipelineHost host;
    runPipeline(state, host);
}
BENCHMARK(BM_FramePipelineSteps)->Unit(benchmark::kMillisecond);
