#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace lumetra::files {

// A device-independent bitmap file as writeBMP writes it: the 14-byte file header, the 40-byte
// information header, a palette for fewer than 24 colour bits, then the pixel rows bottom row
// first, each padded to a multiple of 32 bits.
struct DibLayout {
    int width = 0;
    int height = 0;
    int planes = 1;
    int bitCount = 0;       // the bitmap's own bits per pixel
    int colorBits = 0;      // planes x bits rounded up to 1, 4, 8, 16, 24 or 32
    int paletteEntries = 0; // 2^colorBits below 24 bits, else 0
    std::uint32_t rowBytes = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t fileSize = 0;
};

DibLayout dibLayout(int width, int height, int planes, int bitsPerPixel);
// The two headers (54 bytes).
std::vector<std::uint8_t> dibHeaders(const DibLayout& layout);
// Writes headers, palette (paletteEntries x 4 bytes, missing entries zero) and pixels
// (imageSize bytes). Empty on success, else the message that tells the user why.
std::string writeDibFile(const std::filesystem::path& path, const DibLayout& layout,
                         std::span<const std::uint8_t> palette,
                         std::span<const std::uint8_t> pixels);

} // namespace lumetra::files
