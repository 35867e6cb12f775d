#pragma once

#include <cstdint>
#include <vector>

namespace lumetra::display {

// The 3D surface's view: scale, then rotations about x, y and z (degrees), then translation.
struct View3DTransform {
    float translateX = -100.0f;
    float translateY = -50.0f;
    float translateZ = -100.0f;
    float scale = 1.0f;
    float rotateX = -60.0f;
    float rotateY = 0.0f;
    float rotateZ = 45.0f;
};

struct MouseButtons {
    bool left = false;
    bool shift = false;
    bool ctrl = false;
};

class View3DGeometry {
public:
    static constexpr int kHeightScale = 200;

    // Fits the field's diagonal extent sin(45°) × (W + H) into the window's projected width
    // 400 × aspect; never enlarges.
    static float defaultScale(int windowWidth, int windowHeight, int fieldWidth, int fieldHeight);
    static View3DTransform defaultView(int windowWidth, int windowHeight, int fieldWidth,
                                       int fieldHeight);
    static View3DTransform topView(int fieldWidth, int fieldHeight);

    // A mouse move of (dx, dy): translation with Shift and/or Ctrl, rotation with the button
    // alone. True when the view changed.
    static bool applyDrag(View3DTransform& view, int dx, int dy, MouseButtons buttons);
    // Wheel scaling; a negative result turns positive.
    static float wheelScale(float scale, int delta);

    // Indices of the surface as one quad strip per row pair over every column: strip r (1 <= r <
    // H) holds (c, r - 1), (c, r) for c = 0 .. W - 1, so no strip ever joins two rows.
    static std::vector<std::uint32_t> stripIndices(int fieldWidth, int fieldHeight);
    static int stripLength(int fieldWidth) { return 2 * fieldWidth; }

    // One vertex per field value: integer (column, row, trunc(v × 200)) and its palette colour,
    // v clamped to [0, 1]. positions gets 3 ints, colours 3 floats per value.
    static void buildVertices(const float* values, int fieldWidth, int fieldHeight,
                              const float* palette, std::int32_t* positions, float* colours);
};

} // namespace lumetra::display
