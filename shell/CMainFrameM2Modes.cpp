// The windows of the M2 mode switches (the switches themselves are the M2 session's): the
// layouts of pages and tabs they switch between, the camera made ready for a mode, and the M2
// tools of the manual list and the stage.
#include "shell/CMainFrame.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "display/CTab2D.h"
#include "m2/CTabM2Calibration.h"
#include "m2/CTabM2Manual.h"
#include "m2/CTabM2Measure.h"
#include "platform/MessageBox.h"
#include "platform/NamedEvent.h"
#include "resources/CommandIds.h"
#include "resources/TabMeasureIds.h"
#include "shell/COutlookBar.h"
#include "shell/FramePages.h"

#include <QComboBox>

namespace {

using lumetra::platform::BoxButtons;
using lumetra::platform::BoxIcon;
using lumetra::platform::messageBox;
using lumetra::shell::measurePageOf;
using lumetra::shell::setupPageOf;

// The pages that SetM2Layout takes off as one group when a mode ends, whichever of its entry
// branches had put them on. kM2Manual is not in the mask: OnM2Tools adds and removes that page
// itself.
constexpr unsigned kM2AccessoryPages = CLumetraView::kM2Calibration | CLumetraView::kM2Parameters |
                                       CLumetraView::kM2Results | CLumetraView::kM2Beams;

// Null without a view, and also when the page under this bit is not a Page, because qobject_cast
// then yields null. Callers therefore test the result before they use it.
template <class Page>
Page* m2PageOf(CLumetraView* view, unsigned bit) {
    return view != nullptr ? qobject_cast<Page*>(view->page(bit)) : nullptr;
}

} // namespace

CTabM2Measure* CMainFrame::m2ResultsPage() const {
    return m2PageOf<CTabM2Measure>(m_pView, CLumetraView::kM2Results);
}

// With centreOnly the definition and orientation lists are passed over altogether: they keep the
// state they have and are neither enabled nor disabled.
void CMainFrame::enableMeasureLists(bool enable, bool centreOnly) {
    CTabMeasure* measure = measurePageOf(m_pView);
    if (measure == nullptr) {
        return;
    }
    using namespace lumetra::res::measure;
    for (int id : {kDefinitionList, kCenterList, kOrientationList}) {
        if (centreOnly && id != kCenterList) {
            continue;
        }
        if (QWidget* list = measure->item(id)) {
            list->setEnabled(enable);
        }
    }
}

// --- Layout -----------------------------------------------------------------------------------

bool CMainFrame::PrepareM2Mode() {
    CTabCamSetup* setup = setupPageOf(m_pView);
    // The two refusals concern camera settings, so they are skipped for images from files and when
    // there is no setup page. They come before any change: a refused mode leaves the combo and the
    // exposure as they were.
    if (!m_files.m_imagesFromFile && setup != nullptr) {
        const auto& s = setup->model();
        if (s.m_fullOrCustomArea == 0) {
            messageBox("M2 mode is only work in full resolution. Please use full resolution and "
                       "subtract background again.");
            return false;
        }
        if (s.m_averagePixelsSelected != 0 || s.m_decimateSelected != 0) {
            messageBox("M2 mode is not working in decimate or averaging mode. Please use the none "
                       "pixel addressing mode and subtract background again.");
            return false;
        }
    }
    ResetM2MeasureCombo();
    bool autoExposure = false;
    {
        // The lock covers the read alone and ends with the inner block, so the page call below
        // runs without it. It is taken anew for the write.
        const auto hold = LockCameraList();
        autoExposure = GetCurrentCamera()->m_autoExposure;
    }
    if (autoExposure) {
        if (setup != nullptr) {
            setup->SetAutoExposure(false);
        }
        const auto hold = LockCameraList();
        // Written to the camera here as well, so that automatic exposure is off even when there is
        // no setup page to switch it.
        GetCurrentCamera()->m_autoExposure = false;
    }
    return true;
}

// wasOn is the state before the switch: 0 lays out the mode being entered, any other value
// restores the normal layout. The other two arguments count only on entry, where they choose the
// pages to add.
void CMainFrame::SetM2Layout(int wasOn, int stageCalibration, int savedResults) {
    CTabCamSetup* setup = setupPageOf(m_pView);
    CTabMeasure* measure = measurePageOf(m_pView);
    auto* calibration = m2PageOf<CTabM2Calibration>(m_pView, CLumetraView::kM2Calibration);
    auto* parameters = m2PageOf<CTabM2Calibration>(m_pView, CLumetraView::kM2Parameters);
    if (wasOn == 0) {
        if (m_wndOutlookBar != nullptr) {
            for (int page : {k3DPage, k2DPage, kM2CurvePage}) {
                m_wndOutlookBar->setPageVisible(page, true);
            }
            for (int page : {kXYPage, kTrackingPage, kM2Page}) {
                m_wndOutlookBar->setPageVisible(page, false);
            }
            m_wndOutlookBar->setActivePage(k3DPage);
        }
        if (m_pView != nullptr) {
            // The new pages are added to the present mask, so pages that are already visible stay.
            const unsigned mask = m_pView->m_nVisiblePages;
            // Saved results outrank the stage calibration. With both nonzero only kM2Results is
            // added; with both 0 the last branch adds the parameters, results and beams pages.
            if (savedResults != 0) {
                m_pView->ShowTabs(mask | CLumetraView::kM2Results, CLumetraView::kM2Results);
            } else if (stageCalibration != 0) {
                m_pView->ShowTabs(mask | CLumetraView::kM2Calibration | CLumetraView::kM2Results |
                                      CLumetraView::kM2Beams,
                                  CLumetraView::kM2Calibration);
            } else {
                m_pView->ShowTabs(mask | CLumetraView::kM2Parameters | CLumetraView::kM2Results |
                                      CLumetraView::kM2Beams,
                                  CLumetraView::kM2Parameters);
            }
        }
        if (setup != nullptr) {
            setup->setM2Layout(true);
        }
        if (measure != nullptr) {
            measure->model().setM2Layout(true);
            // Called after setM2Layout, so that the definition is handled with the new layout
            // already in force. OnM2Tools keeps the same order.
            measure->model().HasDefinitionChanged();
        }
        if (calibration != nullptr) {
            calibration->OnBnClickedReset();
        }
        if (parameters != nullptr) {
            parameters->OnBnClickedReset();
        }
        if (m_pTab2D != nullptr) {
            // The empty list takes away spots left from an earlier run; showM2Step supplies the
            // next ones.
            m_pTab2D->plot().setM2Overlays(true, {});
        }
        return;
    }
    if (calibration != nullptr) {
        calibration->OnBnClickedReset();
    }
    if (m_wndOutlookBar != nullptr) {
        // This counts through the page constants, so it relies on their order: a page numbered
        // between k3DPage and kTrackingPage would be shown here too.
        for (int page = k3DPage; page <= kTrackingPage; ++page) {
            m_wndOutlookBar->setPageVisible(page, true);
        }
        m_wndOutlookBar->setPageVisible(kM2CurvePage, false);
        m_wndOutlookBar->setPageVisible(kM2Page, false);
        m_wndOutlookBar->setActivePage(k3DPage);
    }
    lumetra::platform::NamedEvent::signal("Need3DRedraw");
    if (m_pView != nullptr) {
        // Clears just the accessory bits. If the home, results and beams pages were visible, the
        // home page alone remains.
        m_pView->ShowTabs(m_pView->m_nVisiblePages & ~kM2AccessoryPages, CLumetraView::kHome);
    }
    if (m_pTab2D != nullptr) {
        m_pTab2D->plot().setM2Overlays(false, {});
        // SetM2DetectionRegion draws the detection region as this plot's ROI, so it has to go
        // along with the mode.
        m_pTab2D->plot().ResetRoi();
    }
    if (setup != nullptr) {
        setup->setM2Layout(false);
    }
    if (measure != nullptr) {
        measure->model().setM2Layout(false);
    }
}

// Does nothing unless the saved results are being shown, so callers need not test the mode first.
void CMainFrame::showSavedResultsOfCurrentImage() {
    if (m_m2.showSaved() == 0) {
        return;
    }
    if (CTabM2Measure* results = m2ResultsPage()) {
        results->SetResults(m_acquisition.m_currentImage);
    }
}

// --- M2 tools ---------------------------------------------------------------------------------

void CMainFrame::reapplyPixelMultiplicationFactor() {
    if (CTabCamSetup* setup = setupPageOf(m_pView)) {
        // Read first so that the factor is applied to what the controls show now, and read again
        // afterwards so that the model matches the controls once the factor has been applied.
        setup->model().ReadControls();
        setup->ApplyPixelMultiplicationFactor();
        setup->model().ReadControls();
    }
}

// Brings measurement and camera to the fixed starting state of the M2 tools. OnM2Tools skips it in
// advanced mode, which thus keeps the user's own settings.
void CMainFrame::putMeasurementIntoM2State() {
    if (CTabMeasure* measure = measurePageOf(m_pView)) {
        // Each selection is followed by an explicit call of its change handler, so the change
        // takes effect whether or not setting the selection runs the handler.
        measure->SetDefinitionSelection(0);
        measure->OnDefinitionChange();
        measure->SetCenterSelection(0);
        measure->OnCenterChange();
        measure->SetOrientationSelection(0);
        measure->OnOrientationChange();
        measure->SetUnitsSelection(0);
        measure->OnUnitsChange();
        if (QWidget* custom = measure->item(lumetra::res::measure::kCustomPercentEdit)) {
            custom->hide();
        }
        measure->refresh();
    }
    CTabCamSetup* setup = setupPageOf(m_pView);
    if (setup != nullptr) {
        setup->SetAveraging(5);
    } else {
        const auto hold = LockCameraList();
        GetCurrentCamera()->m_averaging = 5;
    }
    // Sent only while subtraction is on and a handler exists. With subtraction already off the
    // command must not run, since the aim is a state and not a switch-over.
    if (m_acquisition.m_subtractBackground != 0 && hasCommandHandler(ID_RIBBON_SUBTRACT_BG)) {
        OnCommand(ID_RIBBON_SUBTRACT_BG);
    }
    if (setup != nullptr) {
        auto& model = setup->model();
        model.SelectActiveArea1024();
        // The button's handler runs only when centring is off, so opening the tools again does not
        // press it a second time.
        if (model.m_center == 0) {
            model.OnBnClickedCenter();
            model.m_center = 1;
        }
        setup->SetRotation(90);
        bool autoExposure = false;
        {
            const auto hold = LockCameraList();
            autoExposure = GetCurrentCamera()->m_autoExposure;
        }
        // The opposite of PrepareM2Mode, which turns automatic exposure off: the manual tools
        // start with it on.
        if (!autoExposure) {
            setup->SetAutoExposure(true);
        }
        setup->refresh();
    }
}

// Grows the ring to at least 10 slots and never shrinks it: a capacity of 4 becomes 10, one of 16
// stays.
void CMainFrame::growImageBufferForM2() {
    constexpr int kSlots = 10;
    if (m_acquisition.m_imageBuffer.GetCapacity() >= kSlots) {
        return;
    }
    // The processing thread owns the ring while it runs: the growth waits for its end.
    if (m_acquisition.processingThreadRunning()) {
        m_bufferGrowthPending = kSlots;
    } else {
        m_acquisition.m_imageBuffer.Grow(kSlots);
    }
    // The edit shows 10 at once, even when the growth itself is still pending.
    SetRibbonEditText(ID_EDIT_IMG_SIZE, QString::number(kSlots));
}

// Can be called at any time. While the thread runs, the request is kept for a later call; once
// carried out it is set to 0, so it is not repeated. RefreshViewsAfterStop calls this after
// joining the thread.
void CMainFrame::applyPendingBufferGrowth() {
    if (m_bufferGrowthPending > 0 && !m_acquisition.processingThreadRunning()) {
        m_acquisition.m_imageBuffer.Grow(m_bufferGrowthPending);
        m_bufferGrowthPending = 0;
    }
}

// One command for opening and closing. Until the flag is flipped near the end, toolsOpen() is the
// old state, so 0 means "opening now"; after the flip the same call gives the new state. Code
// moved across the flip changes its meaning.
void CMainFrame::OnM2Tools() {
    if (m_acquisition.m_videoTrigger != 0) {
        m_acquisition.m_videoTrigger = 0;
    }
    ResetM2MeasureCombo();
    if (m_m2.toolsOpen() == 0) {
        OnHideAllOptions();
    }
    if (m_wndOutlookBar == nullptr) {
        // Leaves before the flag is flipped, so without the bar the tools keep their former state.
        return;
    }
    CTabM2Measure* results = m2ResultsPage();
    if (m_m2.toolsOpen() == 0) {
        for (int page : {k3DPage, k2DPage, kXYPage, kTrackingPage, kM2Page}) {
            m_wndOutlookBar->setPageVisible(page, true);
        }
        m_wndOutlookBar->setPageVisible(kM2CurvePage, false);
        m_wndOutlookBar->setActivePage(k2DPage);
        lumetra::platform::NamedEvent::signal("Need2DRedraw");
        if (m_pView != nullptr) {
            m_pView->ShowTabs(m_pView->m_nVisiblePages | CLumetraView::kM2Manual |
                                  CLumetraView::kM2Results,
                              CLumetraView::kM2Manual);
        }
        if (m_m2.advanced() == 0) {
            putMeasurementIntoM2State();
        }
        growImageBufferForM2();
        int bits = 12;
        bool autoExposure = false;
        {
            const auto hold = LockCameraList();
            bits = GetCurrentCamera()->m_bits;
            // Read after putMeasurementIntoM2State, which may just have turned automatic exposure
            // on.
            autoExposure = GetCurrentCamera()->m_autoExposure;
        }
        // Only 10 bits are raised to 12; other depths stay as they are. The exposure time is
        // applied again only under manual exposure, which can still be on here when advanced mode
        // skipped the preset.
        if (bits == 10) {
            if (CTabCamSetup* setup = setupPageOf(m_pView)) {
                setup->SetAdcBits(12);
                if (!autoExposure) {
                    setup->ApplyExposureTime(true);
                }
                setup->refresh();
            } else {
                const auto hold = LockCameraList();
                GetCurrentCamera()->m_bits = 12;
            }
        }
        m_acquisition.m_2dHighResolution = 0;
        reapplyPixelMultiplicationFactor();
        m_m2.results().m_listResults = 0;
        // The manual page connects the stage once it is in the view.
        ConnectStageOfSetupPage(m_pView);
    } else {
        for (int page = k3DPage; page <= kTrackingPage; ++page) {
            m_wndOutlookBar->setPageVisible(page, true);
        }
        m_wndOutlookBar->setPageVisible(kM2CurvePage, false);
        m_wndOutlookBar->setPageVisible(kM2Page, false);
        m_wndOutlookBar->setActivePage(k3DPage);
        lumetra::platform::NamedEvent::signal("Need3DRedraw");
        if (m_pView != nullptr) {
            m_pView->ShowTabs(m_pView->m_nVisiblePages &
                                  ~(CLumetraView::kM2Manual | CLumetraView::kM2Results),
                              CLumetraView::kHome);
        }
        m_m2.results().m_listResults = 0;
        // Closing the tools ends advanced mode too, so the next opening goes through
        // putMeasurementIntoM2State again.
        m_m2.advanced() = 0;
        reapplyPixelMultiplicationFactor();
    }
    // From here on toolsOpen() is the new state, which the measure and results pages take over
    // before UpdateResults runs.
    m_m2.toolsOpen() = m_m2.toolsOpen() != 0 ? 0 : 1;
    CTabMeasure* measure = measurePageOf(m_pView);
    if (measure != nullptr) {
        measure->model().setM2Layout(m_m2.toolsOpen() != 0);
    }
    if (results != nullptr) {
        results->m_listAndStage = m_m2.toolsOpen();
    }
    m_m2.results().UpdateResults();
    if (measure != nullptr) {
        measure->model().HasDefinitionChanged();
    }
    // The centre list is locked while the tools are open and freed when they close; the other two
    // lists are not touched.
    enableMeasureLists(m_m2.toolsOpen() == 0, true);
}

void CMainFrame::OnM2Advanced() {
    m_m2.advanced() = m_m2.advanced() != 0 ? 0 : 1;
    // The warning comes only when the mode is switched on, after the flag is set. It has just an
    // OK button, so it cannot refuse the switch.
    if (m_m2.advanced() != 0) {
        messageBox("Please be aware that this mode should only be used to measure the M\u00b2 "
                   "value of \"nearly\" Gaussian laser beams. It must be used carefully since it "
                   "may return erroneous values if your laser beam undergoes many modifications "
                   "along its beam path.",
                   BoxButtons::Ok, BoxIcon::Warning);
    }
    reapplyPixelMultiplicationFactor();
}
