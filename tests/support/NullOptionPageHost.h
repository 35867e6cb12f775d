#pragma once

#include "analysis/OptionPageHost.h"

namespace lumetra::test {

// An option page's host: an unbinned, unrotated 2048 x 2048 image at 5.5 um, PMF 1, nothing
// measured; what the page asks of the frame is ignored.
struct NullOptionPageHost : analysis::OptionPageHost {
    int imageWidth() const override { return 2048; }
    int imageHeight() const override { return 2048; }
    float imagePixelSize() const override { return 5.5f; }
    float measuredCentroidX() const override { return 0.0f; }
    float measuredCentroidY() const override { return 0.0f; }
    float measuredPeakX() const override { return 0.0f; }
    float measuredPeakY() const override { return 0.0f; }
    int setupAreaWidth() const override { return 2048; }
    int setupAreaHeight() const override { return 2048; }
    float setupPixelSize() const override { return 5.5f; }
    int setupRotation() const override { return 0; }
    float pmf() const override { return 1.0f; }
    void setPmf(float) override {}
    bool resultsMayShow() const override { return true; }
    void sendToFrame(unsigned, std::uintptr_t, std::intptr_t) override {}
    void refreshMainView() override {}
    void setTrackingOrigin(float, float) override {}
    void setSaveRelativeData(bool) override {}
    void showMessage(const std::string&) override {}
};

} // namespace lumetra::test
