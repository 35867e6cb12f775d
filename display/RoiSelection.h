#pragma once

#include <array>

namespace lumetra::display {

// The region drawn on the 2D view, in full-resolution image pixels: columns from the left edge,
// rows from the top edge of the shown image.
struct Roi {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Roi&) const = default;
};

// A camera active area taken from a region: offsets in sensor pixels and its size.
struct ActiveAreaRequest {
    int top = 0;
    int left = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ActiveAreaRequest&) const = default;
};

class RoiSelection {
public:
    static Roi whole(int width, int height);

    // Orders the corners (left <= right, top <= bottom) and sets width and height from them.
    static void normalize(Roi& roi);
    static bool isEmpty(const Roi& roi) { return roi.width == 0 || roi.height == 0; }

    // The M² detection area of a region: left, right, then the bottom and top edges as rows
    // counted from the bottom row. fullHeight is the shown image's height in full-resolution
    // pixels (texture height × thinning step), the frame the region's rows are counted in.
    static std::array<float, 4> detectionArea(const Roi& roi, int fullHeight);

    // The custom active area a region asks for, relative to the active area now in use.
    static ActiveAreaRequest activeArea(const Roi& roi, int currentTop, int currentLeft);
};

} // namespace lumetra::display
