#pragma once

#include "display/RoiSelection.h"

#include <array>
#include <string>

namespace lumetra::display {

// What the display views and pages need of the rest of the program: acquisition state, file
// opening, the camera set-up page's active area, the M² state and the fixed crosshair. The main
// frame implements it; every call comes on the GUI thread.
class DisplayHost {
public:
    virtual ~DisplayHost() = default;

    virtual bool isCapturing() const = 0;
    // Stops a running capture (the ribbon's start/stop command).
    virtual void stopCapture() = 0;
    virtual int bufferedImageCount() const = 0;
    virtual bool animationRunning() const = 0;
    virtual bool hasCameraInList() const = 0;
    virtual bool backgroundSubtractionOn() const = 0;
    virtual bool movingStageCalibrationMode() const = 0;
    // The measure page's crosshair centre choice is the fixed position.
    virtual bool fixedCrosshairMode() const = 0;

    // The current camera's image size: its custom active area when one is in use, else the
    // sensor; what a reset region covers.
    virtual int cameraImageWidth() const = 0;
    virtual int cameraImageHeight() const = 0;

    virtual void openImageFile(const std::string& path) = 0;
    // Opens the M² tools when closed and hands the beam file to the manual M² page.
    virtual void openM2BeamFile(const std::string& path) = 0;

    // Makes the region the camera's custom active area (through the camera set-up page).
    virtual void applyActiveArea(const Roi& roi) = 0;
    // Stores an M² detection area (left, right, bottom, top; rows counted from the bottom) for
    // the M² mode in force, shows it on the beams page, and reports the region itself.
    virtual void storeM2DetectionArea(const std::array<float, 4>& area, const Roi& roi) = 0;
    virtual void recomputeM2Beams() = 0;
    // Recomputes and shows the current image again.
    virtual void recompute() = 0;

    virtual bool m2Mode() const = 0;
    // Hands the current image record to the 2D page again (CTab2D::SetImage with the "2D High
    // Resolution" option), after a display switch such as the grey scale.
    virtual void redisplayCurrentImage2D() = 0;

    // The fixed crosshair's new origin, a full-resolution pixel.
    virtual void setFixedCrosshairOrigin(int column, int row) = 0;
};

} // namespace lumetra::display
