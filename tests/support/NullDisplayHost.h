/*
 * Lets display page code run alone: queries return constants and requests have empty bodies, so no
 * request changes a later answer. For instance, isCapturing() is false both before and after
 * stopCapture(). A test that needs another answer, or has to notice a call, overrides that method
 * in a derived host.
 */
#pragma once

#include "display/DisplayHost.h"

namespace lumetra::test {

// A display page's host with no camera and nothing buffered: the 2048 x 2048 sensor, every
// request ignored.
struct NullDisplayHost : display::DisplayHost {
    bool isCapturing() const override { return false; }
    void stopCapture() override {}
    int bufferedImageCount() const override { return 0; }
    bool animationRunning() const override { return false; }
    bool hasCameraInList() const override { return false; }
    bool backgroundSubtractionOn() const override { return false; }
    bool movingStageCalibrationMode() const override { return false; }
    bool fixedCrosshairMode() const override { return false; }
    // Width and height stay non-zero although no camera is listed, so arithmetic on the image size
    // still has a real range.
    int cameraImageWidth() const override { return 2048; }
    int cameraImageHeight() const override { return 2048; }
    void openImageFile(const std::string&) override {}
    void openM2BeamFile(const std::string&) override {}
    void applyActiveArea(const display::Roi&) override {}
    void storeM2DetectionArea(const std::array<float, 4>&, const display::Roi&) override {}
    void recomputeM2Beams() override {}
    void recompute() override {}
    bool m2Mode() const override { return false; }
    void redisplayCurrentImage2D() override {}
    void setFixedCrosshairOrigin(int, int) override {}
};

} // namespace lumetra::test
