#pragma once

namespace lumetra::display {

// The button images of the two display pages' toolbars: one set per display scale (the
// system's logical DPI / 96), chosen by button and state.
class ToolbarImages {
public:
    enum class Button2D { RoiTool, SavePicture, ResetView, Ellipse, CrosshairTool, GreyScale };
    enum class Button3D { SavePicture, ResetView, TopView };
    // Unavailable, available but off, on. Ellipse: on = shown; grey scale: on = grey.
    enum class State { Unavailable, Off, On };

    // The image set of a display scale: 0 below 1.25, 1 below 1.75, else 2 (the graph pages'
    // toolbars use the same sets).
    static int scaleSet(double scale);
    // Image side in pixels: 50 below 1.25, 40 up to 1.75, else 32; drawn at side × scale.
    static int imageSide(double scale);
    static int drawnSide(double scale);

    static int imageId(Button2D button, State state, double scale);
    static int imageId(Button3D button, double scale);

    // Width of the strip at the page's top right that a refresh repaints.
    static int stripWidth2D(double scale) { return 6 * imageSide(scale); }
    static int stripWidth3D(double scale) { return 3 * imageSide(scale); }

    // Drawing a region needs a still image: no capture, something buffered, no animation,
    // background subtraction off (or the moving-stage calibration, which works on it), and a
    // camera in the list or the M² layout.
    static bool roiToolAvailable(bool capturing, int bufferedImages, bool animating,
                                 bool backgroundSubtraction, bool movingStageCalibration,
                                 bool cameraInList, bool m2Layout);
    static bool crosshairToolAvailable(bool capturing, int bufferedImages, bool animating,
                                       bool fixedCrosshairMode);
};

} // namespace lumetra::display
