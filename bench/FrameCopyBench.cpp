#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// The baseline of every speed figure: copying one 2048 x 2048 frame of int32 pixels from memory
// into memory, as the program's frames come. The frames copied and copied into go round a ring
// of 256 MB, more than any cache holds, so each copy reads and writes memory.
static void BM_FrameCopy(benchmark::State& state) {
    constexpr std::size_t kPixels = 2048 * 2048;
    constexpr std::size_t kSources = 14;
    constexpr std::size_t kTargets = 2;
    std::vector<std::vector<std::int32_t>> sources(kSources, std::vector<std::int32_t>(kPixels));
    for (auto& source : sources) {
        for (std::size_t i = 0; i < kPixels; ++i) {
            source[i] = static_cast<std::int32_t>(i & 0xFFF);
        }
    }
    std::vector<std::vector<std::int32_t>> targets(kTargets, std::vector<std::int32_t>(kPixels));
    std::size_t next = 0;
    for (auto _ : state) {
        std::vector<std::int32_t>& target = targets[next % kTargets];
        target = sources[next % kSources];
        ++next;
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPixels * 4);
}
BENCHMARK(BM_FrameCopy);
