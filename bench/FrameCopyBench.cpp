#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// The baseline of every speed figure: copying one 2048 x 2048 frame of int32 pixels.
static void BM_FrameCopy(benchmark::State& state) {
    constexpr std::size_t kPixels = 2048 * 2048;
    std::vector<std::int32_t> source(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i) {
        source[i] = static_cast<std::int32_t>(i & 0xFFF);
    }
    std::vector<std::int32_t> target(kPixels);
    for (auto _ : state) {
        target = source;
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels * 4);
}
BENCHMARK(BM_FrameCopy);
