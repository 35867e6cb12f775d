/*
 * Serializes the BMP headers byte by byte, so the result depends on neither struct padding nor the
 * host's byte order.
 */
#include "files/BmpHeaders.h"

namespace lumetra::files {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

void appendBmpHeaders(std::vector<std::uint8_t>& out, const BmpHeaderFields& f) {
    // 19778 is 0x4D42; with the low byte first it becomes 0x42, 0x4D.
    put16(out, 19778); // "BM"
    put32(out, f.fileSize);
    put16(out, 0);
    put16(out, 0);
    put32(out, f.pixelOffset);
    put32(out, 40);
    put32(out, f.width);
    put32(out, f.height);
    // The struct holds planes and bitCount in 32 bits, but only their low 16 bits are written.
    put16(out, f.planes);
    put16(out, f.bitCount);
    put32(out, 0); // compression
    put32(out, f.imageSize);
    put32(out, 0); // resolutions
    put32(out, 0);
    put32(out, f.colorsUsed);
    put32(out, 0); // important colours
}

} // namespace lumetra::files
