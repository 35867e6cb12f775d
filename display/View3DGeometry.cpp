/*
 * Sets up and changes the 3D surface's view and builds the vertex and index data for drawing it.
 * defaultView and topView give starting transforms, which applyDrag and wheelScale then alter on
 * mouse input. buildVertices and stripIndices share one numbering, row × width + column, and must
 * be given the same field size. The view is independent of the mesh data, so moving it needs no
 * rebuilt vertices.
 */
#include "display/View3DGeometry.h"

#include "display/DisplayPalette.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetra::display {

float View3DGeometry::defaultScale(int windowWidth, int windowHeight, int fieldWidth,
                                   int fieldHeight) {
    // A window without area has no usable aspect, and a zero height would divide by zero.
    if (windowWidth <= 0 || windowHeight <= 0) {
        return 1.0f;
    }
    const double reach = 400.0 * windowWidth / windowHeight;
    const double extent = std::sin(std::numbers::pi / 4.0) * (fieldWidth + fieldHeight);
    // A 1600 × 800 window reaches 800; a 1000 × 1000 field extends about 1414, giving a scale of
    // about 0.57.
    return extent > reach ? static_cast<float>(reach / extent) : 1.0f;
}

View3DTransform View3DGeometry::defaultView(int windowWidth, int windowHeight, int fieldWidth,
                                            int fieldHeight) {
    View3DTransform view;
    // Half the field, so that a grid starting at (0, 0) has its middle at the origin. The -100 in
    // z is likewise half of kHeightScale.
    view.translateX = -fieldWidth / 2.0f;
    view.translateY = -fieldHeight / 2.0f;
    view.translateZ = -100.0f;
    view.rotateX = -60.0f;
    view.rotateY = 0.0f;
    view.rotateZ = 45.0f;
    view.scale = defaultScale(windowWidth, windowHeight, fieldWidth, fieldHeight);
    return view;
}

// Same offsets as the default view, but no rotation and a fixed scale of 1 that does not depend on
// the window.
View3DTransform View3DGeometry::topView(int fieldWidth, int fieldHeight) {
    View3DTransform view;
    view.translateX = -fieldWidth / 2.0f;
    view.translateY = -fieldHeight / 2.0f;
    view.translateZ = -100.0f;
    view.rotateX = view.rotateY = view.rotateZ = 0.0f;
    view.scale = 1.0f;
    return view;
}

namespace {
// Passing a full turn in either direction restarts at 0 and drops the excess: 360.5 becomes 0,
// while exactly 360 is kept.
float wrapTurn(float degrees) {
    return (degrees > 360.0f || degrees < -360.0f) ? 0.0f : degrees;
}
} // namespace

bool View3DGeometry::applyDrag(View3DTransform& view, int dx, int dy, MouseButtons buttons) {
    if (!buttons.left) {
        return false;
    }
    const float q = static_cast<float>(std::cos(std::numbers::pi / 4.0));
    // The mouse move projected onto the screen's falling diagonal: 10 right and 10 down give about
    // 14.1, while 10 right and 10 up cancel out.
    const float along = static_cast<float>(dx + dy) * q;
    if (buttons.shift && buttons.ctrl) {
        view.translateZ += along;
    }
    if (buttons.shift) {
        view.translateX += along;
    } else if (buttons.ctrl) {
        view.translateY += along;
    } else {
        // Half a degree per pixel: vertical movement tilts about x, horizontal movement turns
        // about z.
        view.rotateX = wrapTurn(view.rotateX + static_cast<float>(dy) * 0.5f);
        view.rotateZ = wrapTurn(view.rotateZ + static_cast<float>(dx) * 0.5f);
    }
    return true;
}

// From 0.02, a delta of -120 gives -0.04, which is returned as 0.04, so the surface never appears
// mirrored.
float View3DGeometry::wheelScale(float scale, int delta) {
    return std::abs(scale + static_cast<float>(delta) * 0.0005f);
}

// Fewer than two rows or columns form no quad and give an empty list. A field 3 wide and 2 high
// gives 0, 3, 1, 4, 2, 5. Strip r starts at (r - 1) × stripLength, the offset to use when drawing
// strips one by one.
std::vector<std::uint32_t> View3DGeometry::stripIndices(int fieldWidth, int fieldHeight) {
    std::vector<std::uint32_t> indices;
    if (fieldWidth < 2 || fieldHeight < 2) {
        return indices;
    }
    const auto w = static_cast<std::uint32_t>(fieldWidth);
    indices.reserve(static_cast<std::size_t>(fieldHeight - 1) * 2 * w);
    for (std::uint32_t r = 1; r < static_cast<std::uint32_t>(fieldHeight); ++r) {
        for (std::uint32_t c = 0; c < w; ++c) {
            indices.push_back((r - 1) * w + c);
            indices.push_back(r * w + c);
        }
    }
    return indices;
}

void View3DGeometry::buildVertices(const float* values, int fieldWidth, int fieldHeight,
                                   const float* palette, std::int32_t* positions, float* colours) {
    std::size_t i = 0;
    for (int r = 0; r < fieldHeight; ++r) {
        for (int c = 0; c < fieldWidth; ++c, ++i) {
            // Clamping also keeps the palette index within 0..kLast, so the palette must hold
            // kLast + 1 colour triples. A value of 0.5 gets height 100.
            const float v = std::clamp(values[i], 0.0f, 1.0f);
            positions[i * 3] = c;
            positions[i * 3 + 1] = r;
            positions[i * 3 + 2] = static_cast<std::int32_t>(v * kHeightScale);
            const int entry = static_cast<int>(v * DisplayPalette::kLast);
            colours[i * 3] = palette[entry * 3];
            colours[i * 3 + 1] = palette[entry * 3 + 1];
            colours[i * 3 + 2] = palette[entry * 3 + 2];
        }
    }
}

} // namespace lumetra::display
