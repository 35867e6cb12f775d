/*
 * Times three pixel conversions on one synthetic frame: raw values to palette levels, levels to
 * RGB bytes, and raw values to float heights. Inputs and output buffers are prepared before each
 * timed loop, so only the conversion itself is measured.
 */
#include "display/DisplayPalette.h"
#include "display/PixelConversion.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {
// The odd multiplier scatters the low 12 bits, so neighbours differ widely (0, 2481, 866) and each
// run of 4096 pixels holds every value from 0 to 4095 once.
std::vector<std::int32_t> gaussianLikeFrame() {
    std::vector<std::int32_t> frame(2048 * 2048);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::int32_t>((i * 2654435761u) & 0xFFF);
    }
    return frame;
}
} // namespace

// One 2048 x 2048 12-bit frame to the 2D view's palette levels, at full resolution (the "2D High
// Resolution" option) and thinned by 4 (the default for that size).
static void BM_DisplayToLevels(benchmark::State& state) {
    const auto frame = gaussianLikeFrame();
    const int step = static_cast<int>(state.range(0));
    // Thinning applies to both directions: step 4 leaves 512 x 512 levels, a sixteenth of the
    // pixels.
    std::vector<std::uint16_t> levels((2048 / step) * (2048 / step));
    for (auto _ : state) {
        lumetra::display::PixelConversion::toLevels(frame.data(), 2048, 2048, step, false, 4096,
                                                    levels.data());
        benchmark::DoNotOptimize(levels.data());
    }
}
BENCHMARK(BM_DisplayToLevels)->Arg(1)->Arg(4);

// The same frame's levels, at full resolution, to the colours a saved picture holds.
static void BM_PictureFromLevels(benchmark::State& state) {
    const auto frame = gaussianLikeFrame();
    const auto palette = lumetra::display::DisplayPalette::build2D();
    std::vector<std::uint16_t> levels(frame.size());
    // Filled outside the loop, so the timing covers the colour lookup alone.
    lumetra::display::PixelConversion::toLevels(frame.data(), 2048, 2048, 1, false, 4096,
                                                levels.data());
    std::vector<std::uint8_t> rgb(levels.size() * 3);
    for (auto _ : state) {
        lumetra::display::PixelConversion::levelsToRgb(levels.data(), levels.size(), false,
                                                       palette.data(), rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
}
BENCHMARK(BM_PictureFromLevels);

static void BM_DisplayToHeights(benchmark::State& state) {
    const auto frame = gaussianLikeFrame();
    // The side is 2048 divided by the step of 4 passed below; the two must change together.
    std::vector<float> heights(512 * 512);
    for (auto _ : state) {
        lumetra::display::PixelConversion::toHeights(frame.data(), 2048, 2048, 4, 4096,
                                                     heights.data());
        benchmark::DoNotOptimize(heights.data());
    }
}
BENCHMARK(BM_DisplayToHeights);
