/*
 * Declares the overrides through which the calibration starts and stops capture, takes and
 * restores processing options and copies the current image, with each object bound at construction
 * to one main frame.
 */
#pragma once

#include "service/CalibrationProgram.h"

class CMainFrame;

namespace lumetra::shell {

// The factory calibration's view of the main frame.
class FrameCalibrationProgram : public service::CalibrationProgram {
public:
    explicit FrameCalibrationProgram(CMainFrame& frame) : m_frame(frame) {}

    void startAcquisition() override;
    void stopAcquisition() override;
    bool capturing() const override;
    double framesPerSecond() const override;
    Processing takeProcessing() override;
    void restoreProcessing(const Processing& options) override;
    void copyCurrentImage(CImageRecord& into) const override;
    CTabCamSetup* setupPage() override;
    void enableMainWindow(bool enable) override;

private:
    // Borrowed, not owned: the frame must outlive this object.
    CMainFrame& m_frame;
};

} // namespace lumetra::shell
