#include "shell/FrameM2PageHost.h"

#include "shell/CMainFrame.h"

namespace lumetra::shell {

namespace {

CMainFrame& frame() {
    // The view makes its pages while the frame is being created, and they go with it.
    CMainFrame* f = CMainFrame::instance();
    Q_ASSERT(f != nullptr);
    return *f;
}

} // namespace

M2ResultsModel& FrameM2PageHost::results() {
    return frame().m_m2Results;
}

void FrameM2PageHost::restoreSavedCalibration(const M2ResultRecord& results) {
    frame().RestoreSavedM2Calibration(results);
}

} // namespace lumetra::shell
