/*
 * Checks the 3D height view: the transform it starts with, how drags and the wheel change it, and
 * the arrays its surface is drawn from. The mesh has one vertex per field value, numbered row by
 * row. The strip indices refer to those numbers and the vertex arrays are filled in the same
 * order, so a change to one layout needs the same change in the other.
 */
#include "display/View3DGeometry.h"
#include "display/DisplayPalette.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace lumetra::display;

TEST(View3DGeometry, DefaultScaleFitsTheFieldDiagonal) {
    // 400 × 300 window over a 512 × 272 field: R = 533.3, E = 0.7071 × 784 = 554.4.
    EXPECT_NEAR(View3DGeometry::defaultScale(400, 300, 512, 272), 0.962f, 0.0005f);
    // A field that already fits is not enlarged, and a window without height, which has no side
    // ratio, gets 1 as well.
    EXPECT_FLOAT_EQ(View3DGeometry::defaultScale(800, 300, 512, 272), 1.0f);
    EXPECT_FLOAT_EQ(View3DGeometry::defaultScale(400, 0, 512, 272), 1.0f);
    const View3DTransform view = View3DGeometry::defaultView(400, 300, 512, 272);
    // Minus half of 512 and 272 puts the middle of the field at the origin in x and y.
    EXPECT_FLOAT_EQ(view.translateX, -256.0f);
    EXPECT_FLOAT_EQ(view.translateY, -136.0f);
    EXPECT_FLOAT_EQ(view.translateZ, -100.0f);
    EXPECT_FLOAT_EQ(view.rotateX, -60.0f);
    EXPECT_FLOAT_EQ(view.rotateZ, 45.0f);
    const View3DTransform top = View3DGeometry::topView(512, 272);
    EXPECT_FLOAT_EQ(top.rotateX, 0.0f);
    EXPECT_FLOAT_EQ(top.scale, 1.0f);
}

TEST(View3DGeometry, MouseDragRules) {
    // 1 / √2: a move takes the drag's length along a diagonal, so 3 and 1 give (3 + 1) × q = 2.83.
    const float q = 0.70710678f;
    struct Case {
        const char* name;
        MouseButtons buttons;
        int dx, dy;
        View3DTransform start;
        bool changed;
        View3DTransform want;
    };
    View3DTransform base;
    // Start and wanted states are both built from base, so a case names only the fields that
    // differ and the rest are checked as unchanged.
    auto with = [&](auto change) {
        View3DTransform v = base;
        change(v);
        return v;
    };
    const Case cases[] = {
        {"no button", {false, true, true}, 5, 5, base, false, base},
        {"shift and ctrl move z and x",
         {true, true, true},
         3,
         1,
         base,
         true,
         with([&](View3DTransform& v) {
             v.translateZ += 4 * q;
             v.translateX += 4 * q;
         })},
        {"shift moves x", {true, true, false}, 3, 1, base, true, with([&](View3DTransform& v) {
             v.translateX += 4 * q;
         })},
        {"ctrl moves y", {true, false, true}, -2, -2, base, true, with([&](View3DTransform& v) {
             v.translateY -= 4 * q;
         })},
        {"button alone turns",
         {true, false, false},
         4,
         -6,
         base,
         true,
         with([&](View3DTransform& v) {
             // Half a degree per pixel: the vertical -6 turns x by -3 and the horizontal 4 turns z
             // by 2. In the full-turn cases below, 359.5 + 1 passes 360 and becomes 0, not 0.5,
             // while 359 + 1 stays at 360.
             v.rotateX -= 3.0f;
             v.rotateZ += 2.0f;
         })},
        {"past a full turn snaps to 0",
         {true, false, false},
         0,
         2,
         with([](View3DTransform& v) { v.rotateX = 359.5f; }),
         true,
         with([](View3DTransform& v) { v.rotateX = 0.0f; })},
        {"a full turn stays",
         {true, false, false},
         0,
         2,
         with([](View3DTransform& v) { v.rotateX = 359.0f; }),
         true,
         with([](View3DTransform& v) { v.rotateX = 360.0f; })},
    };
    for (const Case& c : cases) {
        View3DTransform v = c.start;
        EXPECT_EQ(View3DGeometry::applyDrag(v, c.dx, c.dy, c.buttons), c.changed) << c.name;
        EXPECT_NEAR(v.translateX, c.want.translateX, 1e-4) << c.name;
        EXPECT_NEAR(v.translateY, c.want.translateY, 1e-4) << c.name;
        EXPECT_NEAR(v.translateZ, c.want.translateZ, 1e-4) << c.name;
        EXPECT_NEAR(v.rotateX, c.want.rotateX, 1e-4) << c.name;
        EXPECT_NEAR(v.rotateZ, c.want.rotateZ, 1e-4) << c.name;
    }
}

TEST(View3DGeometry, WheelScaleNeverTurnsNegative) {
    EXPECT_NEAR(View3DGeometry::wheelScale(1.0f, 120), 1.06f, 1e-6);
    // A plain step of 0.06 down would give -0.02, and a negative scale would mirror the view.
    EXPECT_NEAR(View3DGeometry::wheelScale(0.04f, -120), 0.02f, 1e-6);
}

TEST(View3DGeometry, OddWidthStripsStayWithinTheirRows) {
    // Width 5 is where stepping two columns at a time through the whole field goes astray.
    const int w = 5;
    const int h = 4;
    const auto indices = View3DGeometry::stripIndices(w, h);
    const int length = View3DGeometry::stripLength(w);
    ASSERT_EQ(indices.size(), std::size_t((h - 1) * length));
    std::set<std::uint32_t> used;
    for (int strip = 0; strip < h - 1; ++strip) {
        for (int c = 0; c < w; ++c) {
            // Each column gives a pair, upper row first: strip 0 runs 0, 5, 1, 6 up to 4, 9, and
            // strip 1 starts afresh at 5, 10.
            const std::uint32_t upper = indices[strip * length + 2 * c];
            const std::uint32_t lower = indices[strip * length + 2 * c + 1];
            EXPECT_EQ(upper, std::uint32_t(strip * w + c));
            EXPECT_EQ(lower, std::uint32_t((strip + 1) * w + c));
            used.insert(upper);
            used.insert(lower);
        }
    }
    EXPECT_EQ(used.size(), std::size_t(w * h)); // every column of every row takes part
    // A single column or row encloses no triangle.
    EXPECT_TRUE(View3DGeometry::stripIndices(1, 10).empty());
    EXPECT_TRUE(View3DGeometry::stripIndices(10, 1).empty());
}

TEST(View3DGeometry, VerticesClampHeightAndColour) {
    const auto palette = DisplayPalette::build3D();
    const float values[] = {1.3f, -0.2f, 0.5f};
    std::int32_t positions[9];
    float colours[9];
    View3DGeometry::buildVertices(values, 3, 1, palette.data(), positions, colours);
    // Each vertex has three numbers, the third its height: values are held to 0..1 and scaled by
    // 200, so 1.3 gives 200 and 0.5 gives 100. Colours are laid out alike, so index 4 is the
    // second vertex's green and 6 the third's red.
    EXPECT_EQ(positions[2], 200);
    EXPECT_EQ(positions[5], 0);
    EXPECT_EQ(positions[8], 100);
    EXPECT_EQ(positions[3], 1); // column
    EXPECT_FLOAT_EQ(colours[0], 1.0f);
    EXPECT_FLOAT_EQ(colours[1], 255.0f / 256.0f);
    EXPECT_FLOAT_EQ(colours[4], 0.05078125f);
    EXPECT_FLOAT_EQ(colours[6], DisplayPalette::entry3D(895).r);
}
