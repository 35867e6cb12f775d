/*
 * Lets a calibration run drive the main frame: it starts and stops capturing, reads the frame rate
 * and copies images. takeProcessing and restoreProcessing form a pair around the run, and the
 * options returned by the first must be kept for the second. The object holds no copy of them.
 */
#include "shell/FrameCalibrationProgram.h"

#include "camera/CTabCamSetup.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"

namespace lumetra::shell {

void FrameCalibrationProgram::startAcquisition() {
    m_frame.StartAcquisition();
}

void FrameCalibrationProgram::stopAcquisition() {
    m_frame.StopAcquisition();
}

bool FrameCalibrationProgram::capturing() const {
    return m_frame.acquisition().m_bCapturing != 0;
}

double FrameCalibrationProgram::framesPerSecond() const {
    return m_frame.acquisition().m_framesPerSecond.load();
}

service::CalibrationProgram::Processing FrameCalibrationProgram::takeProcessing() {
    Processing options;
    // Each exchange reads a flag and clears it in one step. A second call before the restore would
    // therefore return all five as off.
    options.subtractBackground = m_frame.acquisition().m_subtractBackground.exchange(0);
    options.smoothing = m_frame.acquisition().m_smoothing.exchange(0);
    options.despeckle = m_frame.acquisition().m_despeckle.exchange(0);
    options.irFilter = m_frame.acquisition().m_irFilter.exchange(0);
    options.normalize = m_frame.acquisition().m_normalize.exchange(0);
    return options;
}

void FrameCalibrationProgram::restoreProcessing(const Processing& options) {
    m_frame.acquisition().m_subtractBackground = options.subtractBackground;
    m_frame.acquisition().m_smoothing = options.smoothing;
    m_frame.acquisition().m_despeckle = options.despeckle;
    m_frame.acquisition().m_irFilter = options.irFilter;
    m_frame.acquisition().m_normalize = options.normalize;
}

void FrameCalibrationProgram::copyCurrentImage(CImageRecord& into) const {
    // The lock is held until the copy is complete, so the image cannot change halfway through for
    // code that takes the same lock.
    const auto lock = m_frame.acquisition().lockCurrentImage();
    into = m_frame.acquisition().m_currentImage;
}

CTabCamSetup* FrameCalibrationProgram::setupPage() {
    // The result is null without an active view or when the page is not a CTabCamSetup, so callers
    // must check it.
    CLumetraView* view = m_frame.GetActiveView();
    return view != nullptr ? dynamic_cast<CTabCamSetup*>(view->page(CLumetraView::kCamSetup))
                           : nullptr;
}

void FrameCalibrationProgram::enableMainWindow(bool enable) {
    m_frame.setEnabled(enable);
}

} // namespace lumetra::shell
