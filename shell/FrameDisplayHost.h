#pragma once

#include "display/DisplayHost.h"

class CMainFrame;

namespace lumetra::shell {

// The display pages' view of the main frame: its acquisition and buffer flags, the camera list,
// the measure page's centre choice and the frame's recompute and file paths. GUI thread only.
class FrameDisplayHost : public lumetra::display::DisplayHost {
public:
    explicit FrameDisplayHost(CMainFrame& frame) : m_frame(frame) {}

    bool isCapturing() const override;
    void stopCapture() override;
    int bufferedImageCount() const override;
    bool animationRunning() const override;
    bool hasCameraInList() const override;
    bool backgroundSubtractionOn() const override;
    bool fixedCrosshairMode() const override;
    int cameraImageWidth() const override;
    int cameraImageHeight() const override;
    void openImageFile(const std::string& path) override;
    void openM2BeamFile(const std::string& path) override;
    void applyActiveArea(const lumetra::display::Roi& roi) override;
    void recompute() override;
    bool m2Mode() const override;
    bool movingStageCalibrationMode() const override;
    void storeM2DetectionArea(const std::array<float, 4>& area,
                              const lumetra::display::Roi& roi) override;
    void recomputeM2Beams() override;
    void redisplayCurrentImage2D() override;
    void setFixedCrosshairOrigin(int column, int row) override;

private:
    CMainFrame& m_frame;
};

} // namespace lumetra::shell
