#pragma once

#include <cstdint>

namespace lumetra::display {

// The measured geometry the 2D view's overlays draw, as the analysis messages leave it: µm and
// degrees, sensor-centred, y up. A negative diameter draws no ellipse.
struct OverlayGeometry {
    float crosshairCenterX = 0, crosshairCenterY = 0, crosshairAngle = 0;
    float beamOrientation = 0, diameterX = -1, diameterY = -1;
    float centroidX = 0, centroidY = 0;
};

// The same as the 2D view takes it with a frame: positions as fractions of the frame's size in
// µm, centred on the frame; the ellipse's axes the beam diameters as fractions; angles in
// degrees.
struct FrameOverlay {
    float crossX = 0, crossY = 0, crossAngle = 0;
    float ellipseX = 0, ellipseY = 0, ellipseAngle = 0;
    float axisA = -1, axisB = -1;

    static FrameOverlay of(const OverlayGeometry& g, float widthUm, float heightUm) {
        return {g.crosshairCenterX / widthUm, g.crosshairCenterY / heightUm, g.crosshairAngle,
                g.centroidX / widthUm,        g.centroidY / heightUm,        g.beamOrientation,
                g.diameterX / widthUm,        g.diameterY / heightUm};
    }
};

// One frame for the 2D view: its pixels and what is drawn over them.
struct PlotFrame {
    int width = 0;
    int height = 0;
    int bits = 12;
    // width x height counts, rows from the top; null draws the empty area.
    const std::int32_t* pixels = nullptr;
    bool grey = false;
    // Full resolution, however large the frame.
    bool forceFull = false;
    FrameOverlay overlay;
    // Converted without asking for a redraw.
    bool noSignal = false;
    // A frame of the running capture, which the view may skip while the last one waits to be
    // drawn.
    bool live = false;
};

} // namespace lumetra::display
