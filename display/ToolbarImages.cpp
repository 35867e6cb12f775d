/*
 * Maps a display scale to one of three image sets and picks a toolbar button's image number from
 * per-button tables. Sizes and image numbers both go through scaleSet, so an image and the side it
 * is drawn at come from the same set. Two predicates decide when the region and crosshair tools
 * can be used. Nothing here keeps state.
 */
#include "display/ToolbarImages.h"

namespace lumetra::display {

// The limits belong to the upper set: exactly 1.25 gives 1 and exactly 1.75 gives 2.
int ToolbarImages::scaleSet(double scale) {
    if (scale < 1.25) {
        return 0;
    }
    return scale < 1.75 ? 1 : 2;
}

int ToolbarImages::imageSide(double scale) {
    static constexpr int kSides[3] = {50, 40, 32};
    return kSides[scaleSet(scale)];
}

// Smaller source images at higher scales keep the drawn side close to even: 50 at scale 1.0, 60 at
// 1.5 (40 × 1.5) and 64 at 2.0 (32 × 2). Fractions are cut off.
int ToolbarImages::drawnSide(double scale) {
    return static_cast<int>(imageSide(scale) * scale);
}

// The two tools have an image for each state, with table rows in the order of the State
// enumerators, so reordering the enum would swap pictures. RoiTool, On, at scale 1.5 reads
// kRoi[2][1] = 666.
int ToolbarImages::imageId(Button2D button, State state, double scale) {
    const int set = scaleSet(scale);
    // Per button and state, the images of the three scale sets.
    static constexpr int kRoi[3][3] = {{417, 667, 662}, {416, 668, 663}, {419, 666, 661}};
    static constexpr int kCrosshair[3][3] = {{433, 642, 633}, {431, 644, 345}, {432, 643, 634}};
    static constexpr int kSave[3] = {32956, 656, 655};
    static constexpr int kReset[3] = {343, 659, 660};
    static constexpr int kEllipseShown[3] = {380, 669, 664};
    static constexpr int kEllipseHidden[3] = {381, 670, 665};
    static constexpr int kGrey[3] = {587, 672, 673};
    static constexpr int kPalette[3] = {586, 671, 674};
    const int s = static_cast<int>(state);
    switch (button) {
    case Button2D::RoiTool:
        return kRoi[s][set];
    case Button2D::CrosshairTool:
        return kCrosshair[s][set];
    case Button2D::SavePicture:
        return kSave[set];
    case Button2D::ResetView:
        return kReset[set];
    // The two toggles have no picture of their own for Unavailable; it shows the same one as Off.
    case Button2D::Ellipse:
        return state == State::On ? kEllipseShown[set] : kEllipseHidden[set];
    case Button2D::GreyScale:
        return state == State::On ? kGrey[set] : kPalette[set];
    }
    return 0;
}

int ToolbarImages::imageId(Button3D button, double scale) {
    const int set = scaleSet(scale);
    static constexpr int kSave[3] = {32956, 656, 655};
    static constexpr int kReset[3] = {343, 659, 660};
    static constexpr int kTop[3] = {346, 658, 657};
    switch (button) {
    case Button3D::SavePicture:
        return kSave[set];
    case Button3D::ResetView:
        return kReset[set];
    case Button3D::TopView:
        return kTop[set];
    }
    return 0;
}

bool ToolbarImages::roiToolAvailable(bool capturing, int bufferedImages, bool animating,
                                     bool backgroundSubtraction, bool movingStageCalibration,
                                     bool cameraInList, bool m2Layout) {
    return !capturing && bufferedImages > 0 && !animating &&
           (!backgroundSubtraction || movingStageCalibration) && (cameraInList || m2Layout);
}

bool ToolbarImages::crosshairToolAvailable(bool capturing, int bufferedImages, bool animating,
                                           bool fixedCrosshairMode) {
    return !capturing && bufferedImages > 0 && !animating && fixedCrosshairMode;
}

} // namespace lumetra::display
