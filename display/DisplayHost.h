#pragma once

#include "display/RoiSelection.h"

#include <array>
#include <string>

namespace lumetra::display {

// What the display views and pages need of the rest of the program: acquisition state, file
// opening, the camera set-up page's active area, the M² state and the fixed crosshair. The main
// frame implements it; every call comes on the GUI thread. The defaults describe a program with
// no camera and nothing buffered.
class DisplayHost {
public:
    virtual ~DisplayHost() = default;

    virtual bool isCapturing() const { return false; }
    // Stops a running capture (the ribbon's start/stop command).
    virtual void stopCapture() {}
    virtual int bufferedImageCount() const { return 0; }
    virtual bool animationRunning() const { return false; }
    virtual bool hasCameraInList() const { return false; }
    virtual bool backgroundSubtractionOn() const { return false; }
    virtual bool movingStageCalibrationMode() const { return false; }
    // The measure page's crosshair centre choice is the fixed position.
    virtual bool fixedCrosshairMode() const { return false; }

    // The current camera's image size: its custom active area when one is in use, else the
    // sensor; what a reset region covers.
    virtual int cameraImageWidth() const { return 2048; }
    virtual int cameraImageHeight() const { return 2048; }

    virtual void openImageFile(const std::string& path) {}
    // Opens the M² tools when closed and hands the beam file to the manual M² page.
    virtual void openM2BeamFile(const std::string& path) {}

    // Makes the region the camera's custom active area (through the camera set-up page).
    virtual void applyActiveArea(const Roi& roi) {}
    // Stores an M² detection area (left, right, bottom, top; rows counted from the bottom) for
    // the M² mode in force, shows it on the beams page, and reports the region itself.
    virtual void storeM2DetectionArea(const std::array<float, 4>& area, const Roi& roi) {}
    virtual void recomputeM2Beams() {}
    // Recomputes and shows the current image again.
    virtual void recompute() {}

    virtual bool m2Mode() const { return false; }
    // Hands the current image record to the 2D page again (CTab2D::SetImage with the "2D High
    // Resolution" option), after a display switch such as the grey scale.
    virtual void redisplayCurrentImage2D() {}

    // The fixed crosshair's new origin, a full-resolution pixel.
    virtual void setFixedCrosshairOrigin(int column, int row) {}
};

} // namespace lumetra::display
