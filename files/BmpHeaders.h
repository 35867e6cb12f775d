#pragma once

#include <cstdint>
#include <vector>

namespace lumetra::files {

// The fields of a BMP file's 14-byte file header and 40-byte information header (uncompressed,
// no resolution given) that differ between the writers of the program.
struct BmpHeaderFields {
    std::uint32_t fileSize = 0;
    std::uint32_t pixelOffset = 54; // headers plus palette
    std::uint32_t width = 0;
    std::uint32_t height = 0; // positive: rows bottom-up
    std::uint32_t planes = 1;
    std::uint32_t bitCount = 24;
    std::uint32_t imageSize = 0;
    std::uint32_t colorsUsed = 0;
};

// Appends the two headers, little-endian, 54 bytes.
void appendBmpHeaders(std::vector<std::uint8_t>& out, const BmpHeaderFields& fields);

} // namespace lumetra::files
