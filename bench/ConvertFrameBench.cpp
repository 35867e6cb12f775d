/*
 * Measures how long a camera object takes to convert one completed frame into an image record,
 * using a synthetic stream built once before the timed loop.
 */
#include "camera/CCameraDevice.h"
#include "camera/CImageRecord.h"

#include <benchmark/benchmark.h>

// One 2048 x 2048 12-bit frame from the completed stream into the working record, as the
// processing thread converts every frame.
static void BM_ConvertFrame(benchmark::State& state) {
    g_fourMegapixelSensor = true;
    CCameraDevice camera;
    camera.m_bits = 12;
    camera.m_rows = 2048;
    camera.m_firstRow = 0;
    camera.m_completedFrame.assign(CCameraDevice::FrameCapacity(), 0);
    // Samples are stored high byte first and wrap after 4095: sample 291 gives bytes 1 and 35.
    for (std::size_t i = 0; i < camera.m_completedFrame.size(); i += 2) {
        const auto v = static_cast<std::uint16_t>((i / 2) & 0xFFF);
        camera.m_completedFrame[i] = static_cast<std::uint8_t>(v >> 8);
        camera.m_completedFrame[i + 1] = static_cast<std::uint8_t>(v);
    }
    CImageRecord record;
    for (auto _ : state) {
        camera.m_newFrame = true;
        camera.ConvertFrame(record);
        benchmark::DoNotOptimize(record.m_pixels.data());
        benchmark::ClobberMemory();
    }
    // Counts four bytes per pixel, 16,777,216 per iteration, though the stream holds two.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2048 * 2048 * 4);
}
BENCHMARK(BM_ConvertFrame);
