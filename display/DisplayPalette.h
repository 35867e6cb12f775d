#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace lumetra::display {

// The false-colour palette of both beam views: seven ramps of 256 entries (black, blue, cyan,
// green, yellow, red, magenta, white).
class DisplayPalette {
public:
    static constexpr int kEntries = 1792;
    static constexpr int kLast = kEntries - 1;

    struct Rgb8 {
        std::uint8_t r, g, b;
        bool operator==(const Rgb8&) const = default;
    };
    struct RgbF {
        float r, g, b;
    };

    // Entry i of the 2D view's byte palette; i outside the table is clamped.
    static Rgb8 entry2D(int i);
    // Entry i of the 3D view's float palette. Its first ramp starts at dark blue, and its blue
    // passes 1 near the end of that ramp (the graphics library saturates it).
    static RgbF entry3D(int i);

    // The whole tables: kEntries × 3 bytes or floats, red-green-blue per entry.
    static std::vector<std::uint8_t> build2D();
    static std::vector<float> build3D();
};

} // namespace lumetra::display
