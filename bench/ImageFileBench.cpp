// The exports of a full-sensor image: the pixel matrix text and the 2D picture's bitmap file.
#include "camera/CImageRecord.h"
#include "files/PixelMatrix.h"
#include "files/bitmap_image.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_PixelMatrixText(benchmark::State& state) {
    CImageRecord record;
    record.Resize(2048, 2048);
    for (std::size_t i = 0; i < record.m_pixels.size(); ++i) {
        // The low twelve bits make a ramp from 0 to 4095 that starts again every two rows, so the
        // text holds numbers of one to four digits.
        record.m_pixels[i] = static_cast<std::int32_t>(i & 0xFFF);
    }
    std::int32_t frame = 0;
    for (auto _ : state) {
        record.m_pixels[0] = ++frame; // a new image each time
        const std::string text = lumetra::files::pixelMatrixText(record);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_PixelMatrixText)->Unit(benchmark::kMillisecond);

static void BM_BitmapFromRgbPicture(benchmark::State& state) {
    constexpr unsigned kSide = 2048;
    std::vector<std::uint8_t> rgb(kSide * kSide * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // The cast keeps the product modulo 256: index 37 gives 259, stored as 3.
        rgb[i] = static_cast<std::uint8_t>(i * 7);
    }
    for (auto _ : state) {
        // Changes one byte so that no two successive passes convert the same picture; at 255 it
        // wraps to 0.
        ++rgb[0];
        const auto bytes = bitmapFromRgbPicture(rgb.data(), kSide, kSide).file_bytes();
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_BitmapFromRgbPicture)->Unit(benchmark::kMillisecond);
