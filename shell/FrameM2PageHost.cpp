/*
 * Connects the M2 pages to the main frame. Calibration, fit and beam-row calls go to the frame's
 * M2 session, while exposure and area switches are written straight into the acquisition's flags.
 * The host holds no state of its own: it looks the frame up at each call, so calls are valid only
 * while a frame exists. Image sizes are read under the current image's lock, and buffered images
 * are counted only once the processing thread has ended.
 */
#include "shell/FrameM2PageHost.h"

#include "camera/CTabCamSetup.h"
#include "m2/CTabM2Beams.h"
#include "platform/NamedEvent.h"
#include "shell/CMainFrame.h"
#include "shell/FramePages.h"

namespace lumetra::shell {

namespace {

CMainFrame& frame() {
    // The view makes its pages while the frame is being created, and they go with it.
    CMainFrame* f = CMainFrame::instance();
    // Q_ASSERT checks in debug builds only, so callers must themselves keep to the frame's
    // lifetime.
    Q_ASSERT(f != nullptr);
    return *f;
}

CTabM2Beams* beamsPage() {
    // Null when there is no view yet or its page at this bit is missing or of another class;
    // callers need a fallback.
    CLumetraView* view = frame().GetActiveView();
    return view != nullptr ? qobject_cast<CTabM2Beams*>(view->page(CLumetraView::kM2Beams))
                           : nullptr;
}

} // namespace

FrameM2PageHost& frameM2PageHost() {
    // Built at the first call. It stores no frame pointer, so it can exist before the frame does.
    static FrameM2PageHost host;
    return host;
}

M2ResultsModel& FrameM2PageHost::results() {
    return frame().m2Session().results();
}

void FrameM2PageHost::restoreSavedCalibration(const M2ResultRecord& results) {
    frame().m2Session().restoreSavedCalibration(results);
}

M2CalibrationMode FrameM2PageHost::mode() const {
    return frame().m2Session().calibrationMode();
}

int FrameM2PageHost::fitValid() const {
    return frame().m2Session().fitValid();
}

double FrameM2PageHost::waistX() const {
    return frame().m2Session().waistX();
}

double FrameM2PageHost::waistY() const {
    return frame().m2Session().waistY();
}

double FrameM2PageHost::referencePosition() const {
    return frame().m2Session().referencePosition();
}

void FrameM2PageHost::freezeReference() {
    frame().m2Session().freezeReference();
}

void FrameM2PageHost::calibrateMovingStage(const M2CalibrationState& values) {
    frame().m2Session().calibrateMovingStage(values);
}

void FrameM2PageHost::applyLensCalibration(float wavelength, float focal, float distance) {
    frame().m2Session().applyLensCalibration(wavelength, focal, distance);
}

bool FrameM2PageHost::calibrationActive() const {
    return frame().m2Session().calibrationActive();
}

void FrameM2PageHost::clearCalibration() {
    frame().m2Session().clearCalibration();
}

void FrameM2PageHost::multipleExposureOff() {
    // An existing beams page does the switching itself; the flag is cleared directly only when
    // there is no such page.
    if (CTabM2Beams* beams = beamsPage()) {
        beams->SwitchMultipleExposureOff();
    } else {
        frame().acquisition().m_m2MultiExposure = 0;
    }
}

std::vector<M2BeamRow> FrameM2PageHost::beamRows() const {
    return frame().m2Session().beamRows();
}

void FrameM2PageHost::setBeamRow(int index, const M2BeamRow& row) {
    frame().m2Session().setBeamRow(index, row);
}

void FrameM2PageHost::showExposureEntry(int row) {
    frame().acquisition().m_m2ShownExposureEntry = row;
}

void FrameM2PageHost::setMultipleExposure(bool on) {
    frame().acquisition().m_m2MultiExposure = on ? 1 : 0;
}

void FrameM2PageHost::setMultipleManualAreas(bool on) {
    frame().acquisition().m_m2MultiManualAreas = on ? 1 : 0;
}

bool FrameM2PageHost::capturing() const {
    return frame().acquisition().m_bCapturing != 0;
}

bool FrameM2PageHost::bufferHoldsImages() const {
    CMainFrame& f = frame();
    // The thread test must stay first: the short circuit keeps GetCount from being called while
    // the thread may still be adding images.
    return !f.acquisition().processingThreadRunning() &&
           f.acquisition().m_imageBuffer.GetCount() > 0;
}

bool FrameM2PageHost::animating() const {
    return frame().acquisition().animating() != 0;
}

void FrameM2PageHost::computeM2Beams() {
    frame().RunM2Step();
}

void FrameM2PageHost::redraw2D() {
    lumetra::platform::NamedEvent::signal("Need2DRedraw");
}

int FrameM2PageHost::imageLeft() const {
    const CTabCamSetup* setup = setupPageOf(frame().GetActiveView());
    // Only the value 0 selects the custom area's left edge: with m_areaLeft at 512, 0 gives 512
    // and 1 gives 0. A missing set-up page also gives 0.
    return setup != nullptr && setup->model().m_fullOrCustomArea == 0 ? setup->model().m_areaLeft
                                                                      : 0;
}

int FrameM2PageHost::imageWidth() const {
    const CMainFrame& f = frame();
    // Held until the return, so the width tested and the width returned are the same. A record
    // without a width yet counts as 2048.
    const auto lock = f.acquisition().lockCurrentImage();
    return f.acquisition().m_currentImage.m_width > 0 ? f.acquisition().m_currentImage.m_width
                                                      : 2048;
}

int FrameM2PageHost::imageHeight() const {
    const CMainFrame& f = frame();
    const auto lock = f.acquisition().lockCurrentImage();
    return f.acquisition().m_currentImage.m_height > 0 ? f.acquisition().m_currentImage.m_height
                                                       : 2048;
}

// The order is left, top, bottom, right, with bottom before right. All four are ints, so the
// compiler would not notice a swap.
void FrameM2PageHost::setDetectionRegion(int left, int top, int bottom, int right) {
    frame().SetM2DetectionRegion(left, top, bottom, right);
}

} // namespace lumetra::shell
