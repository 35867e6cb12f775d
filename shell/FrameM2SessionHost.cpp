/*
 * Carries out what the M2 session asks of the frame and its pages: it feeds calibrations and step
 * data to the curve page, draws beam overlays in the 2D view, and passes layout, command and peer
 * requests on. Pages are looked up at each call and may be absent; the request is then dropped or
 * answered with null, false or an empty optional. The current image is read under its lock, which
 * is released before the data is drawn or shown. Code on another thread can hand page work to
 * runOnGuiThread.
 */
#include "shell/FrameM2SessionHost.h"

#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "display/CTab2D.h"
#include "m2/CTabM2Beams.h"
#include "m2/CTabM2Calibration.h"
#include "m2/CTabM2Curve.h"
#include "m2/CTabM2Measure.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/NamedEvent.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"

#include <QThread>

namespace lumetra::shell {

namespace {

// The caller pairs the page bit with its class. A mismatch is not an error: qobject_cast yields
// null, just as for a page that does not exist.
template <class Page>
Page* viewPage(const CMainFrame& frame, unsigned bit) {
    CLumetraView* view = frame.GetActiveView();
    return view != nullptr ? qobject_cast<Page*>(view->page(bit)) : nullptr;
}

CTabM2Curve* curvePage(const CMainFrame& frame) {
    return qobject_cast<CTabM2Curve*>(frame.displayPage(CMainFrame::kM2CurvePage));
}

// UpdateCurve comes before the repaint so that the graph is painted after the curve has been
// brought up to date.
void redrawCurve(CTabM2Curve& page) {
    page.UpdateCurve();
    page.repaintGraph();
}

// The view's overlay: fractions centred on the frame with y up. The records' centres count y
// downwards like the measure page, and their Top and Bottom edges likewise (Top the lower
// display y, so the higher edge on screen is Bottom).
M2BeamOverlay overlayOf(const CM2DiametersData& f) {
    M2BeamOverlay o;
    o.centreX = static_cast<float>(f.m_dCenterX);
    o.centreY = static_cast<float>(-f.m_dCenterY);
    o.orientation = static_cast<float>(f.m_dOrientation);
    o.diameterX = static_cast<float>(f.m_dDiameterX);
    o.diameterY = static_cast<float>(f.m_dDiameterY);
    o.left = static_cast<float>(f.m_dLeft);
    o.right = static_cast<float>(f.m_dRight);
    // Changing the sign reverses the order of the two edges, so they also change places: m_dTop
    // -0.2 and m_dBottom 0.3 become top -0.3 and bottom 0.2.
    o.top = static_cast<float>(-f.m_dBottom);
    o.bottom = static_cast<float>(-f.m_dTop);
    return o;
}

} // namespace

bool FrameM2SessionHost::onGuiThread() const {
    // The frame's own thread stands for the GUI thread here, since Qt widgets live on it.
    return QThread::currentThread() == m_frame.thread();
}

bool FrameM2SessionHost::runOnGuiThread(const std::function<void()>& work) {
    auto* dispatcher = platform::GuiMessageDispatcher::instance();
    // On the GUI thread the work runs directly, with no detour through the dispatcher. Without a
    // dispatcher it also runs at once, on whichever thread called. In both cases true means that
    // the work has finished.
    if (onGuiThread() || dispatcher == nullptr) {
        work();
        return true;
    }
    return dispatcher->runOnGuiThread(work);
}

bool FrameM2SessionHost::capturing() const {
    return m_frame.acquisition().m_bCapturing != 0;
}

bool FrameM2SessionHost::animating() const {
    return m_frame.acquisition().animating() != 0;
}

float FrameM2SessionHost::exposureMs() {
    // The factor 1000 turns seconds into milliseconds: 0.02 becomes 20.
    return GetCurrentCamera()->m_exposure * 1000.0f;
}

analysis::MeasureModel* FrameM2SessionHost::measureModel() {
    CTabMeasure* measure = viewPage<CTabMeasure>(m_frame, CLumetraView::kHome);
    // The pointer leads into the page's own model, so it must not be kept beyond the page's life.
    return measure != nullptr ? &measure->model() : nullptr;
}

bool FrameM2SessionHost::resetParametersPage() {
    auto* page = viewPage<CTabM2Calibration>(m_frame, CLumetraView::kM2Parameters);
    // False tells the caller that no page was there to reset.
    if (page == nullptr) {
        return false;
    }
    page->OnBnClickedReset();
    return true;
}

void FrameM2SessionHost::refreshBeamsPage() {
    if (auto* beams = viewPage<CTabM2Beams>(m_frame, CLumetraView::kM2Beams)) {
        beams->RefreshList();
    }
}

void FrameM2SessionHost::redraw2D() {
    platform::NamedEvent::signal("Need2DRedraw");
}

void FrameM2SessionHost::stepShown() {
    emit m_frame.m2StepShown();
}

double FrameM2SessionHost::requestPeerDiameterX() {
    return frameHosts().remoteLinks().requestRemoteDiameterX();
}

double FrameM2SessionHost::requestPeerDiameterY() {
    return frameHosts().remoteLinks().requestRemoteDiameterY();
}

void FrameM2SessionHost::closePeerClient() {
    frameHosts().remoteLinks().closeM2Client();
}

void FrameM2SessionHost::curveLensZScales(double scaleX, double scaleY) {
    // Unlike the calibration setters below, this one does not call redrawCurve after setting the
    // scales.
    if (CTabM2Curve* page = curvePage(m_frame)) {
        page->graph().SetLensZScales(scaleX, scaleY);
    }
}

void FrameM2SessionHost::curveLensCalibration(float focalLength, float lensSensorDistance,
                                              float referencePosition, double scaleX,
                                              double scaleY) {
    if (CTabM2Curve* page = curvePage(m_frame)) {
        page->graph().SetLensCalibration(focalLength, lensSensorDistance, referencePosition, scaleX,
                                         scaleY);
        redrawCurve(*page);
    }
}

void FrameM2SessionHost::curveMovingStageCalibration(const M2CalibrationState& values) {
    if (CTabM2Curve* page = curvePage(m_frame)) {
        // The calibration state holds doubles while the graph is given floats, so each value is
        // narrowed here. The waists go in the order 1X, 1Y, 2X, 2Y.
        const auto f = [](double v) { return static_cast<float>(v); };
        page->graph().SetMovingStageCalibration(
            f(values.m_waist1X), f(values.m_waist1Y), f(values.m_waist2X), f(values.m_waist2Y),
            f(values.m_focalLength), f(values.m_lensSensorDistance), f(values.m_moveDistance),
            f(values.m_referencePosition));
        redrawCurve(*page);
    }
}

void FrameM2SessionHost::curveCalibrationCleared() {
    if (CTabM2Curve* page = curvePage(m_frame)) {
        page->graph().ClearCalibration();
        redrawCurve(*page);
    }
}

void FrameM2SessionHost::curveStepData(const M2GraphData& data) {
    CTabM2Curve* page = curvePage(m_frame);
    if (page == nullptr) {
        return;
    }
    CM2Graph& graph = page->graph();
    {
        // Pixel size and width are read under one lock so that both belong to the same image. The
        // block ends the lock before the records are passed on and the graph is repainted.
        const auto& acquisition = m_frame.acquisition();
        const auto lock = acquisition.lockCurrentImage();
        graph.SetPixelSize(acquisition.m_currentImage.m_pixelSize,
                           acquisition.m_currentImage.m_width);
    }
    // A step without beams clears the graph, and its coefficients and magnifications are not used.
    // Otherwise the coefficients are set before the records.
    if (data.records.empty()) {
        graph.ClearData();
    } else {
        graph.SetCoefficients(data.coefficients);
        graph.SetData(data.records, data.largestDiameterY, data.magnificationX,
                      data.magnificationY);
    }
    page->repaintGraph();
}

void FrameM2SessionHost::showOverlays(const std::vector<CM2DiametersData>& records) {
    auto* view2D = qobject_cast<CTab2D*>(m_frame.displayPage(CMainFrame::k2DPage));
    if (view2D == nullptr) {
        return;
    }
    std::vector<M2BeamOverlay> overlays;
    overlays.reserve(records.size());
    for (const CM2DiametersData& f : records) {
        overlays.push_back(overlayOf(f));
    }
    // With no records the call still passes true, together with an empty list of overlays.
    view2D->plot().setM2Overlays(true, std::move(overlays));
}

void FrameM2SessionHost::hideAllOptions() {
    m_frame.OnHideAllOptions();
}

void FrameM2SessionHost::resetMeasureCombo() {
    m_frame.ResetM2MeasureCombo();
}

bool FrameM2SessionHost::prepareAccessoryMode() {
    return m_frame.PrepareM2Mode();
}

void FrameM2SessionHost::setLayout(int wasOn, int stageCalibration, int savedResults) {
    m_frame.SetM2Layout(wasOn, stageCalibration, savedResults);
}

void FrameM2SessionHost::enableMeasureLists(bool enable) {
    m_frame.enableMeasureLists(enable);
}

void FrameM2SessionHost::showSavedResultsOfCurrentImage() {
    CTabM2Measure* results = viewPage<CTabM2Measure>(m_frame, CLumetraView::kM2Results);
    if (results == nullptr) {
        return;
    }
    // The record is copied under the lock and shown after its release, so filling the page does
    // not keep the processing thread waiting for the image.
    CImageRecord shown;
    {
        const auto& acquisition = m_frame.acquisition();
        const auto lock = acquisition.lockCurrentImage();
        shown = acquisition.m_currentImage;
    }
    results->SetResults(shown);
}

void FrameM2SessionHost::stopSendingDiameter() {
    m_frame.OnCommand(ID_M2_SEND_DIAMETER);
}

bool FrameM2SessionHost::imagesFromFile() const {
    return m_frame.files().m_imagesFromFile;
}

std::optional<std::array<double, 2>> FrameM2SessionHost::measuredDiameters() {
    CTabMeasure* measure = viewPage<CTabMeasure>(m_frame, CLumetraView::kHome);
    // An empty optional means that there is no measure page, which differs from measured diameters
    // of zero.
    if (measure == nullptr) {
        return std::nullopt;
    }
    // Both diameters come from a single results call, X first and Y second.
    const auto r = measure->model().results();
    return std::array<double, 2>{r.dSigmaX, r.dSigmaY};
}

} // namespace lumetra::shell
