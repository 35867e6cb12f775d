/*
 * Checks the mapping between window points, view coordinates and full-resolution image pixels, and
 * the overlays placed with it. View x and y run from -1 to 1 across the window with y upwards, and
 * the image covers ±sx by ±sy() of that before zoom and pan. Overlay coordinates are fractions of
 * those half extents, so 1 is the image edge at any zoom. The ROI cases at the end work in image
 * pixels.
 */
#include "display/View2DGeometry.h"
#include "display/RoiSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace lumetra::display;

namespace {
// A 2048 × 1088 frame thinned by 4 in a 800 × 600 window.
View2DTransform wideView() {
    // With step 4 the 512 × 272 texture stands for 2048 × 1088 pixels; k is the window's width
    // over its height.
    View2DTransform view;
    View2DGeometry::setHalfExtents(view, 512, 272);
    view.step = 4;
    view.k = 800.0f / 600.0f;
    return view;
}
} // namespace

TEST(View2DGeometry, LongerSideSpansTheUnit) {
    View2DTransform view;
    View2DGeometry::setHalfExtents(view, 512, 272);
    EXPECT_FLOAT_EQ(view.sx, 1.0f);
    EXPECT_FLOAT_EQ(view.sy0, 272.0f / 512.0f);
    View2DGeometry::setHalfExtents(view, 300, 400);
    EXPECT_FLOAT_EQ(view.sx, 0.75f);
    EXPECT_FLOAT_EQ(view.sy0, 1.0f);
}

TEST(View2DGeometry, ScreenToImagePixel) {
    View2DTransform view = wideView();
    // In the zoomed case x = 600 lies 0.5 right of the centre, zoom 2 makes that 0.25, and (1 +
    // 0.25) / 2 × 2048 = 1280. Pan is taken off after the zoom is divided out.
    const struct {
        float zoom, panX, panY;
        double mx, my;
        ImagePixel pixel;
    } cases[] = {
        {1.0f, 0, 0, 400, 300, {1024, 544}},     // window centre is the image centre
        {1.0f, 0, 0, 0, 0, {0, 0}},              // above the image: clamped to the top row
        {1.0f, 0, 0, 799.99, 599, {2047, 1087}}, // clamped to the last column and row
        {2.0f, 0, 0, 600, 300, {1280, 544}},     // zoomed 2×: an eighth of the image right
        {1.0f, 0.5f, 0, 400, 300, {512, 544}},   // panned right by a quarter image
        {1.0f, 0, 0, 200, 300, {512, 544}},
    };
    for (const auto& c : cases) {
        view.zoom = c.zoom;
        view.panX = c.panX;
        view.panY = c.panY;
        EXPECT_EQ(View2DGeometry::screenToImagePixel(view, c.mx, c.my, 800, 600), c.pixel)
            << c.mx << "," << c.my << " zoom " << c.zoom;
    }
}

TEST(View2DGeometry, PixelMapsBackUnderTheSameWindowPoint) {
    View2DTransform view = wideView();
    view.zoom = 1.7f;
    view.panX = -0.12f;
    view.panY = 0.05f;
    // The halves aim at the pixel's middle, so float rounding on the way out and back cannot tip
    // the result into a neighbour.
    const ViewPoint p = View2DGeometry::pixelToView(view, 700.5, 300.5);
    // Window pixel of that image point under zoom and pan.
    const double wx = (view.zoom * (p.x + view.panX) + 1.0) * 800 / 2;
    const double wy = (1.0 - view.zoom * (p.y + view.panY)) * 600 / 2;
    EXPECT_EQ(View2DGeometry::screenToImagePixel(view, wx, wy, 800, 600), (ImagePixel{700, 300}));
}

TEST(View2DGeometry, CrosshairHitWithinTenPixels) {
    View2DTransform view = wideView();
    view.zoom = 1.5f;
    // The crosshair centre u = 0.5, v = -0.25 lands at ((0.5 × 1.5) + 1) × 400, (1 + sy/4×1.5)×300.
    const ViewPoint c = View2DGeometry::overlayToWindow(view, 0.5, -0.25, 800, 600);
    EXPECT_DOUBLE_EQ(c.x, 700.0);
    EXPECT_NEAR(c.y, (1.0 + view.sy() * 0.25 * 1.5) * 300.0, 1e-4);
    // Offsets 6 and 8 give a distance of exactly 10 window pixels, which still counts as a hit; 7
    // and 8 give about 10.6.
    EXPECT_TRUE(View2DGeometry::hitTestCrosshair(view, 0.5, -0.25, c.x + 6, c.y + 8, 800, 600));
    EXPECT_FALSE(View2DGeometry::hitTestCrosshair(view, 0.5, -0.25, c.x + 7, c.y + 8, 800, 600));
}

TEST(View2DGeometry, WheelAndPanSteps) {
    EXPECT_NEAR(View2DGeometry::wheelZoom(1.0f, 120), 1.06f, 1e-6);
    EXPECT_NEAR(View2DGeometry::wheelZoom(1.0f, 100), 1.05f, 1e-6);
    EXPECT_NEAR(View2DGeometry::wheelZoom(1.0f, -100), 0.95f, 1e-6);
    // Steps are added at 0.0005 per wheel unit, not multiplied: 0.12 - 0.06 falls below the floor
    // of 0.1, while a factor of 0.94 would leave 0.1128.
    EXPECT_FLOAT_EQ(View2DGeometry::wheelZoom(0.12f, -120), 0.1f);
    EXPECT_FLOAT_EQ(View2DGeometry::wheelZoom(0.1f, -2000), 0.1f);
    View2DTransform view;
    View2DGeometry::pan(view, 10, -10); // right and up, window y grows downwards
    EXPECT_FLOAT_EQ(view.panX, 0.01f);
    EXPECT_FLOAT_EQ(view.panY, 0.01f);
}

TEST(View2DGeometry, CrosshairIsAxisParallelNearZeroAngle) {
    const View2DTransform view = wideView();
    // At this angle a slanted line drawn to the top and bottom edges would end far outside the
    // window, so the pair must come out exactly horizontal and vertical.
    const auto seg = View2DGeometry::crosshairSegments(view, 0.2, -0.4, 0.0000005);
    EXPECT_DOUBLE_EQ(seg[0].from.y, seg[0].to.y);
    EXPECT_DOUBLE_EQ(seg[0].from.x, -view.sx);
    EXPECT_DOUBLE_EQ(seg[1].from.x, seg[1].to.x);
    EXPECT_DOUBLE_EQ(seg[1].from.x, view.sx * 0.2);
}

TEST(View2DGeometry, CrosshairAngleHoldsInImagePixels) {
    const View2DTransform view = wideView();
    const double theta = 30.0 * std::numbers::pi / 180.0;
    const auto seg = View2DGeometry::crosshairSegments(view, 0.0, 0.0, theta);
    // Window pixels are vw / 2 per x unit and vh / 2 per y unit.
    auto pixelSlope = [](const ViewSegment& s) {
        return ((s.to.y - s.from.y) * 300.0) / ((s.to.x - s.from.x) * 400.0);
    };
    // Away from zero the second segment follows the angle and the first stands square to it, as
    // perpendicular slopes multiply to -1.
    EXPECT_NEAR(pixelSlope(seg[1]), std::tan(theta), 1e-6);
    EXPECT_NEAR(pixelSlope(seg[0]) * pixelSlope(seg[1]), -1.0, 1e-6);
    EXPECT_DOUBLE_EQ(seg[1].from.y, -view.sy());
    EXPECT_DOUBLE_EQ(seg[1].to.y, view.sy());
}

TEST(View2DGeometry, EllipseSpansTheBeamDiameters) {
    // A beam of 400 × 200 pixel diameters on the 2048 × 1088 frame, axes as fractions of the
    // frame size: the outline must reach 200 and 100 pixels either side of the centre.
    const View2DTransform view = wideView();
    const double a = 400.0 / 2048.0;
    const double b = 200.0 / 1088.0;
    const auto loop = View2DGeometry::ellipseVertices(view, 0.1, -0.2, 0.0, a, b);
    // The loop must hold points before its extremes are dereferenced. Sixty-three even steps lie
    // about 0.1 rad apart, so an extreme is missed by at most 200 × (1 - cos 0.05) = 0.25 pixels a
    // side, which the tolerance of 0.5 covers.
    ASSERT_EQ(loop.size(), 63u);
    auto [minX, maxX] =
        std::minmax_element(loop.begin(), loop.end(), [](auto& p, auto& q) { return p.x < q.x; });
    auto [minY, maxY] =
        std::minmax_element(loop.begin(), loop.end(), [](auto& p, auto& q) { return p.y < q.y; });
    const double pixelsX = (maxX->x - minX->x) / view.sx * 2048 / 2;
    const double pixelsY = (maxY->y - minY->y) / view.sy() * 1088 / 2;
    EXPECT_NEAR(pixelsX, 400.0, 0.5);
    EXPECT_NEAR(pixelsY, 200.0, 0.5);
    EXPECT_NEAR((maxX->x + minX->x) / 2, view.sx * 0.1, 1e-3);

    // Turned by 90 degrees the long axis runs upright.
    const auto upright = View2DGeometry::ellipseVertices(view, 0, 0, std::numbers::pi / 2, a, b);
    auto [lo, hi] = std::minmax_element(upright.begin(), upright.end(),
                                        [](auto& p, auto& q) { return p.y < q.y; });
    EXPECT_NEAR((hi->y - lo->y) / view.sy() * 1088 / 2, 400.0, 0.5);
}

TEST(View2DGeometry, EllipseWithoutDiametersIsNotDrawn) {
    const View2DTransform view = wideView();
    EXPECT_TRUE(View2DGeometry::ellipseVertices(view, 0, 0, 0, -1.0, 0.3).empty());
    EXPECT_TRUE(View2DGeometry::ellipseVertices(view, 0, 0, 0, 0.0, 0.3).empty());
}

TEST(View2DGeometry, BeamRectangle) {
    const View2DTransform view = wideView();
    // The bounds come as left, right, top, bottom; equal left and right leave no width and so no
    // box.
    EXPECT_FALSE(View2DGeometry::beamRectangle(view, 0.4, 0.4, 0.2, -0.2).has_value());
    const auto box = View2DGeometry::beamRectangle(view, -0.2, 0.2, 0.3, 0.1);
    ASSERT_TRUE(box.has_value());
    // The box lies on its bounds.
    EXPECT_NEAR((*box)[0].x, -0.2 * view.sx, 1e-6);
    EXPECT_NEAR((*box)[1].x, 0.2 * view.sx, 1e-6);
    EXPECT_NEAR((*box)[0].y, view.sy() * 0.3, 1e-6);
    EXPECT_NEAR((*box)[2].y, view.sy() * 0.1, 1e-6);
}

TEST(View2DGeometry, CrosshairDragFollowsThePointerAndStaysOnTheImage) {
    View2DTransform view = wideView();
    view.zoom = 2.0f;
    const ViewPoint moved =
        View2DGeometry::dragCrosshair(view, 0.0, 0.0, 400, 300, 480, 270, 800, 600);
    // 80 of 800 pixels are 0.2 window units and zoom 2 halves them to 0.1, so the crosshair keeps
    // pace with the pointer on screen.
    EXPECT_NEAR(moved.x, 2.0 * 80 / 800 / 2.0 / view.sx, 1e-9);
    EXPECT_NEAR(moved.y, 2.0 * 30 / 600 / 2.0 / view.sy(), 1e-6);
    const ViewPoint far =
        View2DGeometry::dragCrosshair(view, 0.9, -0.9, 0, 0, 5000, 5000, 800, 600);
    EXPECT_DOUBLE_EQ(far.x, 1.0);
    EXPECT_DOUBLE_EQ(far.y, -1.0);
    EXPECT_EQ(View2DGeometry::overlayToPixel(view, 0.0, 0.0), (ImagePixel{1024, 544}));
    // The far edges would fall on column 2048 and row 1088, one past the last, and are held
    // inside.
    EXPECT_EQ(View2DGeometry::overlayToPixel(view, 1.0, -1.0), (ImagePixel{2047, 1087}));
}

TEST(RoiSelection, NormalizeOrdersCornersAndSizes) {
    Roi roi{900, 700, 100, 50, 0, 0};
    RoiSelection::normalize(roi);
    EXPECT_EQ(roi, (Roi{100, 50, 900, 700, 800, 650}));
    // Width 0 with height 60: one missing side already makes the selection empty.
    Roi click{300, 200, 300, 260, 0, 0};
    RoiSelection::normalize(click);
    EXPECT_TRUE(RoiSelection::isEmpty(click));
}

TEST(RoiSelection, DetectionAreaCountsRowsFromTheFullResolutionBottom) {
    // Drawn on a 2048 × 1088 frame shown as a 512 × 272 texture: rows must be turned around the
    // full 1088-row height, not the texture's 272 rows.
    const View2DTransform view = wideView();
    const Roi roi{400, 100, 900, 300, 500, 200};
    // Turning the rows swaps their order: 1088 - 300 = 788 comes first, then 1088 - 100 = 988.
    // With 272 rows the first would be negative.
    const auto area = RoiSelection::detectionArea(roi, view.fullHeight());
    EXPECT_FLOAT_EQ(area[0], 400.0f);
    EXPECT_FLOAT_EQ(area[1], 900.0f);
    EXPECT_FLOAT_EQ(area[2], 788.0f);
    EXPECT_FLOAT_EQ(area[3], 988.0f);
}

TEST(RoiSelection, ActiveAreaIsOffsetFromTheCurrentOne) {
    const Roi roi{100, 40, 612, 552, 512, 512};
    // The row start comes first in the result, 40 + 200 = 240, then the column start, 100 + 300 =
    // 400; the current offsets are passed in that order too.
    EXPECT_EQ(RoiSelection::activeArea(roi, 200, 300), (ActiveAreaRequest{240, 400, 512, 512}));
}
