#pragma once

#include "analysis/OptionPageHost.h"

class CMainFrame;

namespace lumetra::shell {

// The relative-position, fixed-crosshair, divergence and camera-lens pages' view of the main
// frame, its current record and its measure and set-up pages. GUI thread only.
class FrameOptionPageHost : public lumetra::analysis::OptionPageHost {
public:
    int imageWidth() const override;
    int imageHeight() const override;
    float imagePixelSize() const override;
    float measuredCentroidX() const override;
    float measuredCentroidY() const override;
    float measuredPeakX() const override;
    float measuredPeakY() const override;
    int setupAreaWidth() const override;
    int setupAreaHeight() const override;
    float setupPixelSize() const override;
    int setupRotation() const override;
    float pmf() const override;
    void setPmf(float pmf) override;
    bool resultsMayShow() const override;
    void sendToFrame(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void refreshMainView() override;
    void setTrackingOrigin(float x, float y) override;
    void setSaveRelativeData(bool on) override;
    void showMessage(const std::string& text) override;
};

} // namespace lumetra::shell
