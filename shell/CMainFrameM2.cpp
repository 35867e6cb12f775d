// The frame's routing of the M2 accessory: the step and the calibrations run in the M2 session;
// the frame hands the 2D view's detection area between the view, the session and the beams page.
#include "shell/CMainFrame.h"

#include "display/CTab2D.h"
#include "m2/CTabM2Beams.h"
#include "shell/CLumetraView.h"

void CMainFrame::RunM2Step() {
    m_m2.runStep();
}

void CMainFrame::SetM2DetectionRegion(int left, int top, int bottom, int right) {
    if (m_pTab2D != nullptr) {
        m_pTab2D->plot().SetRoiRect(left, top, bottom, right);
    }
}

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
        const QStringList labels = m_pView->tabLabels();
        const QString label = QString::fromUtf8(
            CLumetraView::pageTable()[bit == CLumetraView::kM2Calibration ? 3 : 4].label);
        const int index = static_cast<int>(labels.indexOf(label));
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
