// The M2 accessory step of the current image: the spots taken under the M2 lock, then handed to
// the pages, the graph and the 2D view on the GUI thread.
#include "shell/CMainFrame.h"

#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "display/CTab2D.h"
#include "m2/CTabM2Beams.h"
#include "m2/CTabM2Calibration.h"
#include "m2/CTabM2Curve.h"
#include "m2/M2MeasureSpots.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/NamedEvent.h"
#include "shell/CLumetraView.h"

#include <QThread>

namespace {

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
    // The edges change places as well as sign: Top 0.3 and Bottom -0.1 in the record become top
    // 0.1 and bottom -0.3, so top is still the higher edge. Negating without the swap would turn
    // the spot's box upside down.
    o.top = static_cast<float>(-f.m_dBottom);
    o.bottom = static_cast<float>(-f.m_dTop);
    return o;
}

} // namespace

// Collects what the step needs from pages and session, so that the computation does not have to
// ask the widgets. It reads pages, so RunM2Step sends it through onGui.
CMainFrame::M2StepInputs CMainFrame::m2StepInputs() {
    M2StepInputs in;
    in.settings.multiExposure = m_acquisition.m_m2MultiExposure != 0;
    in.settings.multiManualAreas = m_acquisition.m_m2MultiManualAreas != 0;
    in.settings.area = m_m2.detectionArea();
    in.settings.threshold = m_m2.threshold();
    // From seconds to milliseconds: 0.02 becomes 20.
    in.settings.exposureMs = GetCurrentCamera()->m_exposure * 1000.0f;
    // Without an active calibration in.lens is not filled, and the step computes the spots without
    // a lens request.
    if (m_m2.calibration().m_calibrationActive) {
        const M2CalibrationMode mode = m_m2.calibrationMode();
        M2LensFitRequest lens;
        lens.input.mode = mode;
        lens.input.m2Factor = m_m2Correction != 0 ? 1.5 : 1.0;
        // Only these two modes work with the diameters at the lens. In the other modes they are
        // not asked for, so they cannot be reported missing either.
        if (mode == M2CalibrationMode::RealTime || mode == M2CalibrationMode::AtLens) {
            const M2LensDiameters d = GetM2LensDiameters();
            lens.lensMissing = d.missing();
            lens.input.lensDiameterX = d.x;
            lens.input.lensDiameterY = d.y;
        }
        in.lens = lens;
    }
    if (m_pView != nullptr) {
        in.measure = qobject_cast<CTabMeasure*>(m_pView->page(CLumetraView::kHome));
    }
    return in;
}

// Runs on the processing thread or the GUI thread, in three parts: inputs on the GUI thread, the
// computation on the calling thread under the step's lock, then the display on the GUI thread.
// Neither hand-over happens under the lock: the GUI thread takes the same lock when it runs the
// step, and the two threads could otherwise wait for each other.
void CMainFrame::RunM2Step() {
    const bool onGuiThread = QThread::currentThread() == thread();
    // While capturing, the processing thread runs the step on the next frame anyway.
    if (onGuiThread && m_acquisition.m_bCapturing != 0) {
        return;
    }
    auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance();
    // The work refers to this function's locals, so it has to be finished when onGui returns; a
    // merely posted call could find them gone. On the GUI thread, or without a dispatcher, it runs
    // in place.
    const auto onGui = [&](const std::function<void()>& work) {
        if (onGuiThread || dispatcher == nullptr) {
            work();
            return true;
        }
        return dispatcher->runOnGuiThread(work);
    };

    // Before the lock: the pages' state, and the other instance's diameters, asked there.
    M2StepInputs in;
    if (!onGui([&] { in = m2StepInputs(); })) {
        return; // shutting down
    }
    M2MeasureSpots spots(in.measure != nullptr ? &in.measure->model() : nullptr);
    M2StepOutput out;
    {
        std::lock_guard lock(m_m2.step().Lock());
        // The processing thread owns the record while it captures, the GUI thread otherwise;
        // the step only reads it.
        out = m_m2.step().ComputeM2Beams(spots, m_acquisition.m_currentImage, in.settings,
                                         m_m2.calibration(), in.lens);
    }
    spots.PublishLast();
    // The result is not tested: if the GUI thread no longer takes work, the output is simply
    // dropped.
    onGui([&] { showM2Step(out); });
}

// Takes the step's output apart: records and graph are moved into the session, so out must not be
// used for them afterwards.
void CMainFrame::showM2Step(M2StepOutput& out) {
    if (!out.handOn) {
        // Nothing to hand on: the display keeps its last state and m2StepShown is not emitted.
        return;
    }
    m_m2.fitValid() = out.fitValid;
    // A failed fit leaves the former waists in place, so fitValid has to be checked before they
    // are used.
    if (out.fitValid != 0) {
        m_m2.waistX() = out.waistX;
        m_m2.waistY() = out.waistY;
    }
    m_m2.records() = std::move(out.records);
    m_m2.graph() = std::move(out.graph);
    if (m_pTabM2Curve != nullptr) {
        CM2Graph& graph = m_pTabM2Curve->graph();
        {
            // Held just for the two values and released before the graph is filled and painted, so
            // drawing does not hold up whoever needs the image.
            const auto lock = m_acquisition.lockCurrentImage();
            graph.SetPixelSize(m_acquisition.m_currentImage.m_pixelSize,
                               m_acquisition.m_currentImage.m_width);
        }
        if (m_m2.graph().records.empty()) {
            graph.ClearData();
        } else {
            // The coefficients go in before the data they belong to, and the repaint follows both.
            graph.SetCoefficients(m_m2.graph().coefficients);
            graph.SetData(m_m2.graph().records, m_m2.graph().largestDiameterY,
                          m_m2.graph().magnificationX, m_m2.graph().magnificationY);
        }
        m_pTabM2Curve->repaintGraph();
    }
    if (auto* beams = m_pView != nullptr
                          ? qobject_cast<CTabM2Beams*>(m_pView->page(CLumetraView::kM2Beams))
                          : nullptr;
        beams != nullptr && out.rows) {
        beams->RefreshList();
    }
    // Missing lens diameters come first: the parameters are reset, and a fit that may also be
    // present is not shown.
    if (out.lensMissing) {
        resetM2Parameters();
    } else if (out.lensFit) {
        showLensFit(*out.lensFit);
    }
    if (m_pTab2D != nullptr) {
        std::vector<M2BeamOverlay> overlays;
        overlays.reserve(out.overlays.size());
        for (const CM2DiametersData& f : out.overlays) {
            overlays.push_back(overlayOf(f));
        }
        // Replaces the whole list, so a step without spots clears the old overlays.
        m_pTab2D->plot().setM2Overlays(true, std::move(overlays));
    }
    // Emitted last, when the pages, graph and 2D view have all been brought up to date.
    emit m2StepShown();
}

// Goes through the parameters page if there is one, so that its controls are reset too; otherwise
// the calibration is cleared directly.
void CMainFrame::resetM2Parameters() {
    CLumetraView* view = GetActiveView();
    if (auto* page = view != nullptr
                         ? qobject_cast<CTabM2Calibration*>(view->page(CLumetraView::kM2Parameters))
                         : nullptr) {
        page->OnBnClickedReset();
    } else {
        ClearM2Calibration();
    }
}

// Mind the order: bottom comes before right, here and in SetRoiRect. All four are int, so a mix-up
// would compile.
void CMainFrame::SetM2DetectionRegion(int left, int top, int bottom, int right) {
    if (m_pTab2D != nullptr) {
        m_pTab2D->plot().SetRoiRect(left, top, bottom, right);
    }
}

// Takes the region in two forms: the four fractions go to the session, the integer edges to the
// beams page. The integers come as top, bottom, left, right, unlike in SetM2DetectionRegion.
void CMainFrame::StoreM2DetectionArea(const std::array<float, 4>& area, int top, int bottom,
                                      int left, int right) {
    // left, right, then rows from the bottom: the lower and the upper edge.
    M2DetectionArea stored;
    stored.columnStart = area[0];
    stored.columnEnd = area[1];
    stored.rowStart = area[2];
    stored.rowEnd = area[3];
    const auto showPage = [this](unsigned bit) {
        if (m_pView == nullptr) {
            return;
        }
        // A tab's index depends on which pages are visible, so the tab is looked up by its label.
        // The indices 3 and 4 must stay the calibration and parameters entries of pageTable().
        const QStringList labels = m_pView->tabLabels();
        const QString label = QString::fromUtf8(
            CLumetraView::pageTable()[bit == CLumetraView::kM2Calibration ? 3 : 4].label);
        const int index = static_cast<int>(labels.indexOf(label));
        // indexOf gives -1 for a page that is not shown; the active tab then stays as it is.
        if (index >= 0) {
            m_pView->setActiveTab(index);
        }
    };
    switch (m_m2.calibrationMode()) {
    case M2CalibrationMode::MovingStage:
        showPage(CLumetraView::kM2Calibration);
        break;
    case M2CalibrationMode::RealTime:
    case M2CalibrationMode::AtLens:
        showPage(CLumetraView::kM2Parameters);
        break;
    case M2CalibrationMode::ShowSaved:
    case M2CalibrationMode::None:
        break;
    }
    m_m2.storeDetectionArea(stored);
    if (auto* beams = m_pView != nullptr
                          ? qobject_cast<CTabM2Beams*>(m_pView->page(CLumetraView::kM2Beams))
                          : nullptr) {
        beams->SetDetectionArea(top, bottom, left, right);
    }
}
