/*
 * Turns image dimensions into bitmap file sizes, builds the headers from them and writes the
 * finished file. The layout is computed first and passed on by the caller, so the headers, the
 * palette length and the pixel length follow one set of numbers. The file is put together in
 * memory and written with a single call.
 */
#include "files/DibFile.h"

#include "files/BmpHeaders.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace lumetra::files {

namespace {

int roundColorBits(int bits) {
    for (int step : {1, 4, 8, 16, 24}) {
        if (bits <= step) {
            return step;
        }
    }
    return 32;
}

} // namespace

DibLayout dibLayout(int width, int height, int planes, int bitsPerPixel) {
    DibLayout l;
    l.width = std::max(width, 0);
    l.height = std::max(height, 0);
    l.planes = planes;
    l.bitCount = bitsPerPixel;
    // The palette choice depends on planes times bits, rounded up to a step: 1 x 5 gives 8 and so
    // 256 entries, 1 x 24 gives none.
    l.colorBits = roundColorBits(planes * bitsPerPixel);
    l.paletteEntries = l.colorBits < 24 ? 1 << l.colorBits : 0;
    // Adding 31 before the division rounds up to whole 32-bit units: 3 pixels of 24 bits are 72
    // bits, (72 + 31) / 32 = 3 units, 12 bytes.
    l.rowBytes = static_cast<std::uint32_t>((l.bitCount * l.width + 31) / 32 * 4);
    l.imageSize = l.rowBytes * static_cast<std::uint32_t>(l.height);
    l.fileSize = 14 + 40 + static_cast<std::uint32_t>(l.paletteEntries) * 4 + l.imageSize;
    return l;
}

std::vector<std::uint8_t> dibHeaders(const DibLayout& l) {
    std::vector<std::uint8_t> out;
    out.reserve(54);
    BmpHeaderFields f;
    f.fileSize = l.fileSize;
    f.pixelOffset = 14 + 40 + static_cast<std::uint32_t>(l.paletteEntries) * 4;
    f.width = static_cast<std::uint32_t>(l.width);
    f.height = static_cast<std::uint32_t>(l.height);
    f.planes = static_cast<std::uint32_t>(l.planes);
    f.bitCount = static_cast<std::uint32_t>(l.bitCount);
    f.imageSize = l.imageSize;
    f.colorsUsed = static_cast<std::uint32_t>(l.paletteEntries);
    appendBmpHeaders(out, f);
    return out;
}

std::string writeDibFile(const std::filesystem::path& path, const DibLayout& layout,
                         std::span<const std::uint8_t> palette,
                         std::span<const std::uint8_t> pixels) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) {
        return "Could not create file for writing";
    }
    std::vector<std::uint8_t> bytes = dibHeaders(layout);
    // Short spans are filled up with zeros and long ones cut, so the byte count matches the sizes
    // already stated in the headers.
    const std::size_t paletteBytes = static_cast<std::size_t>(layout.paletteEntries) * 4;
    const std::size_t fromPalette = std::min(paletteBytes, palette.size());
    bytes.insert(bytes.end(), palette.begin(), palette.begin() + fromPalette);
    bytes.insert(bytes.end(), paletteBytes - fromPalette, 0);
    const std::size_t fromPixels = std::min<std::size_t>(layout.imageSize, pixels.size());
    bytes.insert(bytes.end(), pixels.begin(), pixels.begin() + fromPixels);
    bytes.insert(bytes.end(), layout.imageSize - fromPixels, 0);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return "Could not write in to file";
    }
    // Releasing first keeps the deleter from closing twice, and closing by hand shows write errors
    // that surface when buffered data is flushed.
    if (std::fclose(file.release()) != 0) {
        return "Could not close file";
    }
    return {};
}

} // namespace lumetra::files
