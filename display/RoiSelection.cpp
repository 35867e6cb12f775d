/*
 * Edge arithmetic on a Roi: ordering its edges, flipping it vertically and shifting it by the
 * current area's origin.
 */
#include "display/RoiSelection.h"

#include <utility>

namespace lumetra::display {

Roi RoiSelection::whole(int width, int height) {
    return {0, 0, width, height, width, height};
}

void RoiSelection::normalize(Roi& roi) {
    if (roi.left > roi.right) {
        std::swap(roi.left, roi.right);
    }
    if (roi.top > roi.bottom) {
        std::swap(roi.top, roi.bottom);
    }
    // Taken after the swaps, so neither size is negative.
    roi.width = roi.right - roi.left;
    roi.height = roi.bottom - roi.top;
}

std::array<float, 4> RoiSelection::detectionArea(const Roi& roi, int fullHeight) {
    // With fullHeight 1000, top 100 and bottom 300 become 700 and 900, the smaller first.
    return {static_cast<float>(roi.left), static_cast<float>(roi.right),
            static_cast<float>(fullHeight - roi.bottom), static_cast<float>(fullHeight - roi.top)};
}

ActiveAreaRequest RoiSelection::activeArea(const Roi& roi, int currentTop, int currentLeft) {
    return {currentTop + roi.top, currentLeft + roi.left, roi.width, roi.height};
}

} // namespace lumetra::display
