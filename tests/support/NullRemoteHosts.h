#pragma once

// The frame doing nothing for the remote control, for tests that run it without the program.

#include "shell/remote/FramePipeContext.h"
#include "shell/remote/RemoteControl.h"

namespace lumetra::test {

// No camera, not capturing, no handler for any private message, every page action left undone.
// A test derives from it and answers what its commands ask; the receiver is the test's own.
struct NullPipeFrameHost : remote::PipeFrameHost {
    bool hasCamera() override { return false; }
    bool connectionPending() override { return false; }
    bool waitForConnection(std::chrono::milliseconds) override { return false; }
    std::string currentCameraSerial() override { return {}; }
    bool isCapturing() override { return false; }
    bool backgroundSubtractionOn() override { return false; }
    bool handlesMessage(unsigned) override { return false; }
    void toggleExternalTrigger() override {}
    bool showDisplayPage(int) override { return false; }
    void showXYGaussianFit() override {}
    void setXYLogScale(bool) override {}
    void showXYHalfMaximumMarks() override {}
    void showXYOneOverE2Marks() override {}
    void startBackgroundCapture() override {}
    void stopBackgroundSubtraction() override {}
    double exposureSeconds() override { return 0.0; }
};

// No option page to hide, no measure page, "pipeline_on" not set.
struct NullRemoteControlHost : remote::RemoteControlHost {
    void hideOptionPages() override {}
    void resetM2MeasureCombo() override {}
    bool pipelineOnAtStartup() const override { return false; }
};

} // namespace lumetra::test
