/*
 * Turns a palette index into a colour for the 2D and 3D views. i / 256 picks one of seven ramps
 * and i % 256 the position in it, where one channel rises or falls while the others hold still.
 * The build functions lay the entries out as flat tables.
 */
#include "display/DisplayPalette.h"

#include <algorithm>

namespace lumetra::display {

namespace {
int clampEntry(int i) {
    return std::clamp(i, 0, DisplayPalette::kLast);
}
// The falling ramps run 256 - k but start at 255, so their first entry fits in a byte.
std::uint8_t falling(int k) {
    // As a byte, 256 would wrap to 0. With the special case 255 comes twice, at k = 0 and k = 1,
    // and the ramp ends at 1.
    return static_cast<std::uint8_t>(k == 0 ? 255 : 256 - k);
}
} // namespace

DisplayPalette::Rgb8 DisplayPalette::entry2D(int i) {
    // Index 600 lies in ramp 2 at k = 88 and gives {0, 255, 168}; -5 is read as 0, and 5000 as
    // 1791, which is white.
    i = clampEntry(i);
    const auto k = static_cast<std::uint8_t>(i % 256);
    switch (i / 256) {
    case 0:
        return {0, 0, k};
    case 1:
        return {0, k, 255};
    case 2:
        return {0, 255, falling(k)};
    case 3:
        return {k, 255, 0};
    case 4:
        return {255, falling(k), 0};
    case 5:
        return {255, 0, k};
    default:
        return {255, k, 255};
    }
}

DisplayPalette::RgbF DisplayPalette::entry3D(int i) {
    i = clampEntry(i);
    const int k = i % 256;
    const float up = static_cast<float>(k) / 256.0f;
    const float down = static_cast<float>(256 - k) / 256.0f;
    switch (i / 256) {
    case 0:
        // Blue reaches exactly 1 at k = 231 and exceeds it from 232 on.
        return {0.0f, 0.05078125f, up + 0.09765625f};
    case 1:
        return {0.0f, up, 1.0f};
    case 2:
        return {0.0f, 1.0f, down};
    case 3:
        return {up, 1.0f, 0.0f};
    case 4:
        return {1.0f, down, 0.0f};
    case 5:
        return {1.0f, 0.0f, up};
    default:
        return {1.0f, up, 1.0f};
    }
}

std::vector<std::uint8_t> DisplayPalette::build2D() {
    std::vector<std::uint8_t> table(kEntries * 3);
    for (int i = 0; i < kEntries; ++i) {
        const Rgb8 c = entry2D(i);
        table[i * 3] = c.r;
        table[i * 3 + 1] = c.g;
        table[i * 3 + 2] = c.b;
    }
    return table;
}

std::vector<float> DisplayPalette::build3D() {
    std::vector<float> table(kEntries * 3);
    for (int i = 0; i < kEntries; ++i) {
        const RgbF c = entry3D(i);
        table[i * 3] = c.r;
        table[i * 3 + 1] = c.g;
        table[i * 3 + 2] = c.b;
    }
    return table;
}

} // namespace lumetra::display
