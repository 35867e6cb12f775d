/*
 * Converts between window pixels, image pixels, overlay units and view units, and builds the
 * crosshair, ellipse and beam box outlines in view units. All state lives in the caller's
 * View2DTransform: setHalfExtents fills its size fields, wheelZoom and pan supply the changes of a
 * mouse action, and the other methods only read it. The outlines leave out zoom and pan, whereas
 * overlayToWindow and screenToImagePixel include them. The caller must keep k equal to the
 * window's aspect, because sy() depends on it.
 */
#include "display/View2DGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetra::display {

// A 1920 × 1200 texture gets sx = 1 and sy0 = 0.625; a square one gets 1 for both. An empty
// texture also gets 1, which keeps later divisions by sx and sy0 from meeting zero.
void View2DGeometry::setHalfExtents(View2DTransform& view, int textureWidth, int textureHeight) {
    view.textureWidth = textureWidth;
    view.textureHeight = textureHeight;
    if (textureWidth <= 0 || textureHeight <= 0) {
        view.sx = view.sy0 = 1.0f;
    } else if (textureHeight < textureWidth) {
        view.sx = 1.0f;
        view.sy0 = static_cast<float>(textureHeight) / static_cast<float>(textureWidth);
    } else {
        view.sx = static_cast<float>(textureWidth) / static_cast<float>(textureHeight);
        view.sy0 = 1.0f;
    }
}

// Undoes the drawing steps in reverse: window to view units, then zoom, pan and half-extent. With
// no pan, zoom 1 and sx 1, mx = 250 in a 1000-wide window gives x = -0.5, which is column 500 of
// 2000.
ImagePixel View2DGeometry::screenToImagePixel(const View2DTransform& view, double mx, double my,
                                              double vw, double vh) {
    const double wf = view.fullWidth();
    const double hf = view.fullHeight();
    if (vw <= 0 || vh <= 0 || wf <= 0 || hf <= 0) {
        return {};
    }
    const double x = ((2.0 * mx / vw - 1.0) / view.zoom - view.panX) / view.sx;
    const double y = ((1.0 - 2.0 * my / vh) / view.zoom - view.panY) / view.sy();
    const double column = std::trunc((x + 1.0) * 0.5 * wf);
    const double row = std::trunc((1.0 - y) * 0.5 * hf);
    // Clamped while still double, so a point far outside the image cannot overflow the int cast.
    // The right edge, x = 1, would give column wf and is pulled back to wf - 1.
    return {static_cast<int>(std::clamp(column, 0.0, wf - 1)),
            static_cast<int>(std::clamp(row, 0.0, hf - 1))};
}

ViewPoint View2DGeometry::overlayToWindow(const View2DTransform& view, double u, double v,
                                          double vw, double vh) {
    return {((view.sx * u + view.panX) * view.zoom + 1.0) * vw / 2.0,
            (1.0 - (view.sy() * v + view.panY) * view.zoom) * vh / 2.0};
}

// Measured in window pixels, so the grab radius stays the same on screen at every zoom.
bool View2DGeometry::hitTestCrosshair(const View2DTransform& view, double u, double v, double mx,
                                      double my, double vw, double vh) {
    const ViewPoint centre = overlayToWindow(view, u, v, vw, vh);
    return std::hypot(mx - centre.x, my - centre.y) <= kHitRadius;
}

ViewPoint View2DGeometry::pixelToView(const View2DTransform& view, double column, double row) {
    // At least 1, so an empty image does not divide by zero.
    const double wf = std::max(view.fullWidth(), 1);
    const double hf = std::max(view.fullHeight(), 1);
    return {view.sx * (2.0 * column / wf - 1.0), view.sy() * (1.0 - 2.0 * row / hf)};
}

ImagePixel View2DGeometry::overlayToPixel(const View2DTransform& view, double u, double v) {
    const double wf = view.fullWidth();
    const double hf = view.fullHeight();
    const double column = std::trunc((u + 1.0) * 0.5 * wf);
    const double row = std::trunc((1.0 - v) * 0.5 * hf);
    // The upper bound is held at 0 or more because std::clamp is undefined when it lies below the
    // lower one, as it would for an empty image.
    return {static_cast<int>(std::clamp(column, 0.0, std::max(wf - 1, 0.0))),
            static_cast<int>(std::clamp(row, 0.0, std::max(hf - 1, 0.0)))};
}

std::array<ViewSegment, 2> View2DGeometry::crosshairSegments(const View2DTransform& view, double u,
                                                             double v, double theta) {
    const double sx = view.sx;
    const double sy = view.sy();
    const double cx = sx * u;
    const double cy = sy * v;
    // The slopes below divide by the tangent, which is zero at theta = 0.
    if (std::abs(theta) <= 1e-6) {
        return {ViewSegment{{-sx, cy}, {sx, cy}}, ViewSegment{{cx, -sy}, {cx, sy}}};
    }
    const double m = std::tan(theta);
    // Slopes in view units carry the window aspect k so that the angle holds in image pixels.
    const double across = -view.k / m;
    // One view unit is half the window's width in x but half its height in y, so a pixel slope m
    // becomes m × k. For 45° in a window twice as wide as high, along is 2 and across is -2, which
    // show as slopes 1 and -1 on screen.
    const double along = m * view.k;
    return {ViewSegment{{-sx, cy + across * (-sx - cx)}, {sx, cy + across * (sx - cx)}},
            ViewSegment{{cx + (-sy - cy) / along, -sy}, {cx + (sy - cy) / along, sy}}};
}

std::vector<ViewPoint> View2DGeometry::ellipseVertices(const View2DTransform& view, double u,
                                                       double v, double theta, double a, double b) {
    std::vector<ViewPoint> loop;
    // Written as a negation so that NaN is turned away as well.
    if (!(a > 0.0)) {
        return loop;
    }
    const double cx = view.sx * u;
    const double cy = view.sy() * v;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double ax = view.sx * a;
    // Uses sy0 rather than sy() because the rotation needs equal units on both axes; k is applied
    // to y only after rotating. Including it earlier would skew a turned ellipse.
    const double by = view.sy0 * b;
    loop.reserve(63);
    // The parameter steps by 0.1 like a fixed-count loop would, so every frame gets the same
    // 63-vertex outline.
    for (int i = 0; i * 0.1 < 2.0 * std::numbers::pi; ++i) {
        const double phi = i * 0.1;
        const double x = ax * c * std::cos(phi) - by * s * std::sin(phi);
        const double y = view.k * (by * c * std::sin(phi) + ax * s * std::cos(phi));
        loop.push_back({cx + x, cy + y});
    }
    return loop;
}

// The bounds are scaled by sx and sy here, so they count as -1..1 across the image. Only the width
// is tested; a box without height still gives four corners. They run top left, top right, bottom
// right, bottom left when top is the larger value.
std::optional<std::array<ViewPoint, 4>> View2DGeometry::beamRectangle(const View2DTransform& view,
                                                                      double left, double right,
                                                                      double top, double bottom) {
    if (right - left <= 0.0) {
        return std::nullopt;
    }
    // The box spans the bounds themselves: half their width and height on each side.
    const double cx = view.sx * (left + right) / 2.0;
    const double cy = view.sy() * (top + bottom) / 2.0;
    const double hx = view.sx * (right - left) / 2.0;
    const double hy = view.sy() * (top - bottom) / 2.0;
    return std::array<ViewPoint, 4>{
        ViewPoint{cx - hx, cy + hy}, {cx + hx, cy + hy}, {cx + hx, cy - hy}, {cx - hx, cy - hy}};
}

float View2DGeometry::wheelZoom(float zoom, int delta) {
    const float next = zoom + static_cast<float>(delta) * 0.0005f;
    return next < kMinZoom ? kMinZoom : next;
}

// The step ignores window size and zoom, but drawing multiplies pan by zoom: in a 1000-wide
// window, a 100-pixel drag moves the image 50 pixels at zoom 1 and 100 at zoom 2.
void View2DGeometry::pan(View2DTransform& view, int dx, int dy) {
    view.panX += static_cast<float>(dx) * 0.001f;
    view.panY -= static_cast<float>(dy) * 0.001f;
}

// Works from the drag's start rather than the last position, so neither rounding nor clamping
// builds up over many moves. In a 1000-wide window at zoom 2 with sx 1, 100 pixels to the right
// add 0.1 to u.
ViewPoint View2DGeometry::dragCrosshair(const View2DTransform& view, double startU, double startV,
                                        double startX, double startY, double x, double y, double vw,
                                        double vh) {
    if (vw <= 0 || vh <= 0) {
        return {startU, startV};
    }
    const double u = startU + 2.0 * (x - startX) / vw / view.zoom / view.sx;
    const double v = startV - 2.0 * (y - startY) / vh / view.zoom / view.sy();
    return {std::clamp(u, -1.0, 1.0), std::clamp(v, -1.0, 1.0)};
}

} // namespace lumetra::display
