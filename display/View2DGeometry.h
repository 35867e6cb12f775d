#pragma once

#include <array>
#include <optional>
#include <vector>

namespace lumetra::display {

// The 2D view's coordinate systems. The window spans view units -1..1 in x (left to right) and
// y (bottom to top); the image is a quad of half-extents sx and sy = sy0 × k (k = window width /
// height), and a point P of the image plane is drawn at zoom × (P + pan). Overlay positions are
// given in image units u, v in -1..1 across the image, drawn at (sx × u, sy × v).
struct View2DTransform {
    float panX = 0.0f;
    float panY = 0.0f;
    float zoom = 1.0f;
    float k = 1.0f;
    float sx = 1.0f;
    float sy0 = 1.0f;
    int textureWidth = 0;
    int textureHeight = 0;
    int step = 1;

    float sy() const { return sy0 * k; }
    int fullWidth() const { return textureWidth * step; }
    int fullHeight() const { return textureHeight * step; }
};

struct ViewPoint {
    double x = 0.0;
    double y = 0.0;
};

struct ViewSegment {
    ViewPoint from;
    ViewPoint to;
};

// A full-resolution pixel: columns from the left edge, rows from the top of the shown image.
struct ImagePixel {
    int column = 0;
    int row = 0;
    bool operator==(const ImagePixel&) const = default;
};

class View2DGeometry {
public:
    static constexpr float kMinZoom = 0.1f;
    static constexpr double kHitRadius = 10.0;
    static constexpr int kArrowStep = 10;

    // The longer side of the texture spans the full unit.
    static void setHalfExtents(View2DTransform& view, int textureWidth, int textureHeight);

    // The image pixel under window point (mx, my) of a vw × vh viewport, clamped to the image.
    static ImagePixel screenToImagePixel(const View2DTransform& view, double mx, double my,
                                         double vw, double vh);
    // Where the overlay point (u, v) lands in window pixels (y down).
    static ViewPoint overlayToWindow(const View2DTransform& view, double u, double v, double vw,
                                     double vh);
    static bool hitTestCrosshair(const View2DTransform& view, double u, double v, double mx,
                                 double my, double vw, double vh);

    // A full-resolution pixel corner (column, row from the top) in view units.
    static ViewPoint pixelToView(const View2DTransform& view, double column, double row);
    // The full-resolution pixel nearest below the overlay point (u, v).
    static ImagePixel overlayToPixel(const View2DTransform& view, double u, double v);

    // The two crosshair lines through (u, v); the second runs at angle theta (radians) in image
    // proportions, the first perpendicular to it. Near zero the cross is axis-parallel.
    static std::array<ViewSegment, 2> crosshairSegments(const View2DTransform& view, double u,
                                                        double v, double theta);

    // The closed loop of the beam ellipse centred on (u, v): its semi-axes are a × Wf / 2 and
    // b × Hf / 2 full-resolution pixels (a, b fractions of the image width and height), rotated
    // by theta. Empty when a is not positive.
    static std::vector<ViewPoint> ellipseVertices(const View2DTransform& view, double u, double v,
                                                  double theta, double a, double b);

    // An M² beam's box from its bounds in view units (left, right, top, bottom): the rectangle
    // between them; none when right <= left.
    static std::optional<std::array<ViewPoint, 4>> beamRectangle(const View2DTransform& view,
                                                                 double left, double right,
                                                                 double top, double bottom);

    // Wheel zoom: delta × 0.0005, never below 0.1.
    static float wheelZoom(float zoom, int delta);
    // A pan step of (dx, dy) window pixels (y down).
    static void pan(View2DTransform& view, int dx, int dy);
    // The crosshair centre after dragging from (startX, startY) to (x, y), clamped to the image.
    static ViewPoint dragCrosshair(const View2DTransform& view, double startU, double startV,
                                   double startX, double startY, double x, double y, double vw,
                                   double vh);
};

} // namespace lumetra::display
