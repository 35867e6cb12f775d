/*
 * Pins down three lookups of the toolbar: how large its images are at a display scale, which image
 * id a button shows, and when two of its tools can be used. Each call gets its inputs as
 * arguments, so the cases share no state. Sizes and ids both depend on the scale, so a change to
 * the scale steps touches both tables.
 */
#include "display/ToolbarImages.h"

#include <gtest/gtest.h>

using lumetra::display::ToolbarImages;
using B2 = ToolbarImages::Button2D;
using B3 = ToolbarImages::Button3D;
using S = ToolbarImages::State;

TEST(ToolbarImages, SizesByDisplayScale) {
    // A larger scale picks a smaller image that is drawn enlarged: at 1.24 side 50 becomes 62,
    // while at 1.25 side 40 becomes 50. The 2D strip is six sides long, 6 × 40 = 240.
    const struct {
        double scale;
        int side, drawn, strip2D;
    } cases[] = {{1.0, 50, 50, 300}, {1.24, 50, 62, 300}, {1.25, 40, 50, 240},
                 {1.5, 40, 60, 240}, {1.75, 32, 56, 192}, {2.0, 32, 64, 192}};
    for (const auto& c : cases) {
        EXPECT_EQ(ToolbarImages::imageSide(c.scale), c.side) << c.scale;
        EXPECT_EQ(ToolbarImages::drawnSide(c.scale), c.drawn) << c.scale;
        EXPECT_EQ(ToolbarImages::stripWidth2D(c.scale), c.strip2D) << c.scale;
    }
    EXPECT_EQ(ToolbarImages::stripWidth3D(1.0), 150);
}

TEST(ToolbarImages, ImageIdsByButtonStateAndScale) {
    const struct {
        B2 button;
        S state;
        int ids[3];
    } cases[] = {
        {B2::RoiTool, S::Unavailable, {417, 667, 662}},
        {B2::RoiTool, S::Off, {416, 668, 663}},
        {B2::RoiTool, S::On, {419, 666, 661}},
        {B2::SavePicture, S::Off, {32956, 656, 655}},
        {B2::ResetView, S::Off, {343, 659, 660}},
        {B2::Ellipse, S::On, {380, 669, 664}},
        {B2::Ellipse, S::Off, {381, 670, 665}},
        {B2::CrosshairTool, S::Unavailable, {433, 642, 633}},
        {B2::CrosshairTool, S::Off, {431, 644, 345}},
        {B2::CrosshairTool, S::On, {432, 643, 634}},
        {B2::GreyScale, S::On, {587, 672, 673}},
        {B2::GreyScale, S::Off, {586, 671, 674}},
    };
    // ids[i] is the id expected at scales[i], so both arrays must keep the same order.
    const double scales[3] = {1.0, 1.5, 2.0};
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ToolbarImages::imageId(c.button, c.state, scales[i]), c.ids[i])
                << int(c.button) << "/" << int(c.state) << " at " << scales[i];
        }
    }
    EXPECT_EQ(ToolbarImages::imageId(B3::TopView, 1.0), 346);
    EXPECT_EQ(ToolbarImages::imageId(B3::TopView, 1.6), 658);
    EXPECT_EQ(ToolbarImages::imageId(B3::SavePicture, 1.8), 655);
}

TEST(ToolbarImages, ToolAvailability) {
    // capturing, buffered, animating, subtraction, stage calibration, camera, M² layout
    EXPECT_TRUE(ToolbarImages::roiToolAvailable(false, 1, false, false, false, true, false));
    // The refusals below each change one argument of the accepted call above. Two settings make up
    // for another: stage calibration allows the tool during subtraction, and the M² layout allows
    // it without a camera.
    EXPECT_FALSE(ToolbarImages::roiToolAvailable(true, 1, false, false, false, true, false));
    EXPECT_FALSE(ToolbarImages::roiToolAvailable(false, 0, false, false, false, true, false));
    EXPECT_FALSE(ToolbarImages::roiToolAvailable(false, 1, true, false, false, true, false));
    EXPECT_FALSE(ToolbarImages::roiToolAvailable(false, 1, false, true, false, true, false));
    EXPECT_TRUE(ToolbarImages::roiToolAvailable(false, 1, false, true, true, true, false));
    EXPECT_FALSE(ToolbarImages::roiToolAvailable(false, 1, false, false, false, false, false));
    EXPECT_TRUE(ToolbarImages::roiToolAvailable(false, 1, false, false, false, false, true));
    EXPECT_TRUE(ToolbarImages::crosshairToolAvailable(false, 3, false, true));
    EXPECT_FALSE(ToolbarImages::crosshairToolAvailable(false, 3, false, false));
    EXPECT_FALSE(ToolbarImages::crosshairToolAvailable(true, 3, false, true));
}
