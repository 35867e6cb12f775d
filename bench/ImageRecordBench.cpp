/*
 * Times what is done to full-sensor records of random 12-bit counts: copying, smoothing,
 * averaging, taking the background mean and a round trip through a file. Each benchmark builds its
 * input before its loop, so that cost stays out of the figure, and afterwards reports throughput
 * through one shared helper.
 */
#include "camera/CImageBuffer.h"
#include "camera/CImageRecord.h"
#include "platform/Archive.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

namespace {

// The fixed seed gives equal pixels at each call, so the benchmarks work on the same input.
CImageRecord fullFrame() {
    CImageRecord record;
    record.Resize(2048, 2048);
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> dist(0, 4095);
    for (auto& v : record.m_pixels) {
        v = dist(rng);
    }
    return record;
}

// Counts one frame of four-byte pixels, 16,777,216 bytes, per iteration, however many frames the
// operation reads. Call it after the loop, when the iteration count is complete. The 64-bit cast
// matters: 128 iterations already reach 2^31.
void setPixelBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2048 * 2048 * 4);
}

} // namespace

// Assignment into a slot of the same size, as the ring buffer does for every frame.
static void BM_RecordAssign(benchmark::State& state) {
    const CImageRecord source = fullFrame();
    CImageRecord target = source;
    for (auto _ : state) {
        target = source;
        benchmark::DoNotOptimize(target.m_pixels.data());
    }
    setPixelBytes(state);
}
BENCHMARK(BM_RecordAssign);

static void BM_Smooth3x3(benchmark::State& state) {
    const CImageRecord source = fullFrame();
    CImageRecord record = source;
    for (auto _ : state) {
        // The record is not restored between passes, so each call starts from what the previous
        // one left.
        record.Smooth3x3();
        benchmark::DoNotOptimize(record.m_pixels.data());
    }
    setPixelBytes(state);
}
BENCHMARK(BM_Smooth3x3);

static void BM_Smooth9x9(benchmark::State& state) {
    CImageRecord record = fullFrame();
    for (auto _ : state) {
        record.Smooth9x9();
        benchmark::DoNotOptimize(record.m_pixels.data());
    }
    setPixelBytes(state);
}
BENCHMARK(BM_Smooth9x9);

static void BM_Average10(benchmark::State& state) {
    CImageBuffer buffer(10);
    const CImageRecord frame = fullFrame();
    // Fills the buffer to its capacity, so the average over ten has ten frames to read.
    for (int i = 0; i < 10; ++i) {
        buffer.Add(frame);
    }
    CImageRecord out = frame;
    for (auto _ : state) {
        buffer.Average(out, 10);
        benchmark::DoNotOptimize(out.m_pixels.data());
    }
    setPixelBytes(state);
}
BENCHMARK(BM_Average10);

static void BM_BackgroundMean(benchmark::State& state) {
    const CImageRecord record = fullFrame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(record.GetBackgroundMean());
    }
    setPixelBytes(state);
}
BENCHMARK(BM_BackgroundMean);

// Storing a full record to a file and loading it back into a record of the same size.
static void BM_RecordFileStoreLoad(benchmark::State& state) {
    const CImageRecord record = fullFrame();
    CImageRecord loaded = record;
    // The process id keeps benchmark runs going on at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("lumetra-bench-" + std::to_string(::getpid()) + ".lmt");
    for (auto _ : state) {
        {
            auto out = lumetra::platform::Archive::openForStoring(path);
            record.Save(false, out);
            // The file is closed before it is opened again for loading.
            out.close();
        }
        auto in = lumetra::platform::Archive::openForLoading(path);
        loaded.Load(false, in);
        benchmark::DoNotOptimize(loaded.m_pixels.data());
    }
    std::filesystem::remove(path);
    setPixelBytes(state);
}
BENCHMARK(BM_RecordFileStoreLoad);
