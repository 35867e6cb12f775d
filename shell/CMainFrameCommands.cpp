// The ribbon's side of the main frame: reading and writing its edits and labels, the validators of
// the edits, the command handlers of the shell and the per-refresh command state.
#include "analysis/CTabMeasure.h"
#include "analysis/CTabTracking.h"
#include "analysis/CTabXY.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CImageBuffer.h"
#include "camera/CTabCamSetup.h"
#include "camera/FramePipeline.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "platform/SystemMemory.h"
#include "resources/CommandIds.h"
#include "resources/TabM2ManualIds.h"
#include "resources/TabMeasureIds.h"
#include "shell/CColoredDialog.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"

#include "shell/COutlookBar.h"
#include "shell/DisconnectDlg.h"
#include "shell/FrameHosts.h"
#include "shell/FramePages.h"
#include "shell/RibbonEditRules.h"
#include "shell/UserMessages.h"
#include "shell/ribbon/RibbonBar.h"
#include <algorithm>

#include <QStatusBar>
#include <algorithm>

#include <limits>
#include <mutex>

using lumetra::shell::cameraListed;
using lumetra::shell::divergencePageOf;
using lumetra::shell::lensPageOf;
using lumetra::shell::measurePageOf;
using lumetra::shell::paramToFloat;
using lumetra::shell::relativePageOf;
using lumetra::shell::setupPageOf;

using lumetra::shell::CommandState;
using lumetra::shell::CommandStateRules;
using lumetra::shell::CommandStateSnapshot;
using lumetra::shell::RibbonEditRules;

namespace {

// Both buffer rules need this answer: OnImageIndex passes it to MaxBufferSize and OnBufferSize
// hands it to the size rule, so the highest index and the permitted capacity are judged for the
// same sensor.
bool fourMegapixelSensor() {
    return lumetra::shell::frameHosts().camera().fourMegapixelSensor();
}

// The current camera has an opened device that is still on the bus.
bool currentDevicePresent() {
    // The guard lives until the return, so the current camera cannot be exchanged between being
    // looked up and being asked. It is free again before the caller acts on the answer.
    const auto hold = LockCameraList();
    return GetCurrentCamera()->HasOpenDevice();
}

// RibbonEditRules and CommandStateRules work with std::string, the widgets with QString; the bytes
// are read as UTF-8 on the way over.
QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// --- Edits and labels ------------------------------------------------------------------------

std::optional<int> CMainFrame::GetRibbonEditInt(int id) const {
    // A missing bar, an unknown id and an element that is no edit all give nullopt, just like an
    // edit without a usable number. The validators receive the optional itself and decide what to
    // say about it.
    const RibbonElement* e = m_wndRibbonBar != nullptr ? m_wndRibbonBar->element(id) : nullptr;
    if (e == nullptr || e->kind() != RibbonElement::Kind::Edit) {
        return std::nullopt;
    }
    return RibbonEditRules::parseInt(e->text().toStdString());
}

// Silently does nothing when the bar or the element is missing, so validators can write back
// without checking first. An element may have no widget; its text is then stored without a
// repaint.
void CMainFrame::SetRibbonEditText(int id, const QString& text) {
    if (RibbonElement* e = m_wndRibbonBar != nullptr ? m_wndRibbonBar->element(id) : nullptr) {
        e->setText(text);
        if (QWidget* w = e->widget()) {
            w->update();
        }
    }
}

// Works in two ways. With an empty replacement, text becomes the whole caption, which is how
// refreshRibbon sets labels. Otherwise text is the part to look for: caption "Start capture" with
// text "Start" and replacement "Stop" becomes "Stop capture".
void CMainFrame::SetRibbonButtonText(int id, const QString& text, const QString& replacement) {
    RibbonElement* e = m_wndRibbonBar != nullptr ? m_wndRibbonBar->element(id) : nullptr;
    if (e == nullptr) {
        return;
    }
    if (replacement.isEmpty()) {
        e->setCaption(text);
    } else if (!text.isEmpty()) {
        // Every occurrence is replaced, not just the first. The test for an empty text above
        // matters because QString::replace with an empty search string would insert the
        // replacement between all the characters.
        QString label = e->caption();
        e->setCaption(label.replace(text, replacement));
    }
    if (QWidget* w = e->widget()) {
        w->update();
    }
}

// --- Edit validators -----------------------------------------------------------------------------

void CMainFrame::OnTriggerSensitivity() {
    const RibbonElement* e =
        m_wndRibbonBar != nullptr ? m_wndRibbonBar->element(ID_RIBBON_VT) : nullptr;
    if (e == nullptr) {
        return;
    }
    // The rule returns a level for whatever was typed, together with the text that belongs to it.
    // Writing that text back keeps the edit in step with the level actually in use.
    const auto level = RibbonEditRules::triggerLevel(e->text().toStdString());
    m_acquisition.m_videoTriggerLevel = level.level;
    SetRibbonEditText(ID_RIBBON_VT, fromStd(level.text));
}

void CMainFrame::OnImageIndex() {
    // Accepts or refuses the typed index against the number of images held and the largest buffer
    // this sensor permits. Nothing in the acquisition changes before the verdict is known.
    const auto verdict = RibbonEditRules::imageIndex(GetRibbonEditInt(ID_EDIT_IMG_INDEX),
                                                     m_acquisition.m_imageBuffer.GetCount(),
                                                     MaxBufferSize(fourMegapixelSensor()));
    if (!verdict.accepted) {
        lumetra::platform::messageBox(verdict.message);
        return;
    }
    // The shown slot is kept as a distance from the buffer's own index, not as an absolute
    // position. With m_index 7 and a request for 2 the offset becomes -5, and 7 - 5 gives slot 2
    // again.
    m_acquisition.m_bufferOffset = verdict.index - m_acquisition.m_imageBuffer.m_index;
    showStoredImage(verdict.index);
    showSavedResultsOfCurrentImage();
    // With saved results on display the M2 values must stay as they were stored; only when that is
    // off and the accessory mode is on is a step calculated from the newly shown image.
    if (m_m2.showSaved() == 0 && m_acquisition.m_m2AccessoryMode != 0) {
        RunM2Step();
    }
    // Comes last so that the record receives the results belonging to the image just shown, not
    // those of its predecessor.
    RefreshCurrentRecord();
}

std::intptr_t CMainFrame::OnReloadBufferImage() {
    const int n = m_acquisition.m_imageBuffer.GetCount();
    // Its senders only ask while browsing a filled buffer; an empty one has nothing to show.
    if (n <= 0) {
        return 0;
    }
    // Brings the sum of offset and index back inside the buffer after running past its end. With
    // 10 images, index 7 and offset 4 the sum is 11, so the offset becomes -6 and the sum 1.
    if (m_acquisition.m_bufferOffset + m_acquisition.m_imageBuffer.m_index >= n) {
        m_acquisition.m_bufferOffset -= n;
    }
    // Read only after the wrap above, since the slot depends on the corrected offset.
    const int slot = m_acquisition.shownBufferSlot();
    showStoredImage(slot);
    showSavedResultsOfCurrentImage();
    {
        const auto hold = LockCameraList();
        GetCurrentCamera()->TrackPeak(m_acquisition.m_currentImage);
    }
    if (cameraListed()) {
        RefreshCurrentRecord();
    }
    if (m_m2.showSaved() == 0 && m_acquisition.m_m2AccessoryMode != 0) {
        RunM2Step();
    }
    return 0;
}

// The common path for every stored image: copy it into m_currentImage, filter it, let the measure
// page evaluate it, then feed the 2D and 3D tabs. The caller must pass a valid slot; there is no
// range check here. animationStep chooses between the economical drawing of live frames and a full
// display.
void CMainFrame::showStoredImage(int slot, bool animationStep) {
    {
        // Held for both the copy and the filters, so that the processing thread never meets a
        // half-replaced or half-filtered record. The scope ends before the pages are called.
        const auto lock = m_acquisition.lockCurrentImage();
        m_acquisition.m_currentImage = m_acquisition.m_imageBuffer.GetAt(slot);
        // A record keeps the filters it went through on its way in; only one switched on since
        // then is applied.
        FramePipeline::ApplyFilters(m_acquisition.m_currentImage, m_acquisition.m_smoothing != 0,
                                    m_acquisition.m_despeckle != 0);
    }
    m_acquisition.m_bufferDisplayDirty = 1;
    if (CTabMeasure* measure = measurePageOf(m_pView)) {
        // The page is given the address of the current record, not a copy, so the message is tied
        // to m_currentImage and must not be kept for later use.
        lumetra::platform::sendMessage(
            measure, UM_MEASURE_FRAME, 0,
            reinterpret_cast<std::intptr_t>(&m_acquisition.m_currentImage));
    }
    if (animationStep) {
        // As a live frame: the 2D page draws only while shown, the 3D surface only while shown
        // or when a normalise or filter change is still to be drawn.
        if (m_pTab2D != nullptr) {
            m_pTab2D->SetImage(m_acquisition.m_currentImage, m_acquisition.m_2dHighResolution != 0);
        }
        if (m_acquisition.m_3dPageActive != 0 || m_acquisition.m_3dRefreshNormalize != 0 ||
            m_acquisition.m_3dRefreshFilters != 0) {
            // Both requests are cleared before drawing, and also when there is no 3D tab. One
            // pending change therefore costs a hidden surface a single update, not one for each
            // further animation step.
            m_acquisition.m_3dRefreshNormalize = 0;
            m_acquisition.m_3dRefreshFilters = 0;
            if (m_pTab3D != nullptr) {
                m_pTab3D->SetImage(m_acquisition.m_currentImage, m_acquisition.m_3dPageActive == 0,
                                   true);
            }
        }
        return;
    }
    // A single image that was asked for goes to both tabs whether or not they are on screen, so
    // switching to the other tab later finds the same image there.
    if (m_pTab2D != nullptr) {
        m_pTab2D->ShowImage(m_acquisition.m_currentImage);
    }
    if (m_pTab3D != nullptr) {
        m_pTab3D->SetImage(m_acquisition.m_currentImage, m_acquisition.m_3dPageActive == 0, false);
    }
}

void CMainFrame::OnM2ImageIndex() {
    // The number typed is an entry's id, not its position in the list. With ids 1, 2 and 5, the
    // lookup finds 5 but not 3, although the list has a third entry.
    const auto verdict = RibbonEditRules::m2ImageIndex(
        GetRibbonEditInt(ID_EDIT_IMG_INDEX_M2), m_m2.imageIndex(), [this](int number) {
            const auto& entries = m_m2.imageList().entries();
            return std::any_of(entries.begin(), entries.end(),
                               [number](const CBeamImageList::Entry& e) { return e.id == number; });
        });
    // A refusal puts the rule's text into the edit, so the wrong number does not stay there as if
    // that image were shown.
    if (!verdict.accepted) {
        lumetra::platform::messageBox(verdict.message);
        SetRibbonEditText(ID_EDIT_IMG_INDEX_M2, fromStd(verdict.editText));
        return;
    }
    LoadM2BufferImage(verdict.number);
    // Loading comes first because both branches work on the image now current: either its saved
    // results are shown, or they are calculated afresh in the accessory mode.
    if (m_m2.showSaved() != 0) {
        showSavedResultsOfCurrentImage();
    } else if (m_acquisition.m_m2AccessoryMode != 0) {
        RunM2Step();
    }
}

void CMainFrame::stepM2Image(int step) {
    // The images in the list's order (by distance once sorted), from the one shown.
    const auto& entries = m_m2.imageList().entries();
    // Besides having nothing to load, an empty list would give std::clamp an upper bound of -1
    // below its lower bound of 0, which is undefined behaviour.
    if (entries.empty()) {
        return;
    }
    const auto shown = std::find_if(entries.begin(), entries.end(),
                                    [this](const auto& e) { return e.id == m_m2.imageIndex(); });
    // If the shown number is not in the list, the start is chosen so that either direction lands
    // on the first entry: forward gives -1 + 1 = 0, backward gives 0 - 1 = -1, which is clamped to
    // 0.
    std::ptrdiff_t at = shown == entries.end() ? (step > 0 ? -1 : 0) : shown - entries.begin();
    // The position is signed so that it can drop below zero before clamping. There is no
    // wrap-around: with four entries, a step forward from position 3 gives 4, is clamped to 3 and
    // loads the last image again.
    at = std::clamp<std::ptrdiff_t>(at + step, 0, static_cast<std::ptrdiff_t>(entries.size()) - 1);
    LoadM2BufferImage(entries[static_cast<std::size_t>(at)].id);
}

void CMainFrame::OnPreviousM2Image() {
    stepM2Image(-1);
}

void CMainFrame::OnNextM2Image() {
    stepM2Image(1);
}

// The edit only shows the M2 list's size.
void CMainFrame::OnM2BufferSize() {}

void CMainFrame::OnBufferSize() {
    // The system may be unable to tell how much memory is free. The amount then counts as
    // infinite, so that a failed query alone does not make the rule refuse a size.
    const std::optional<double> free =
        lumetra::shell::frameHosts().system().freePhysicalMegabytes();
    // The current capacity goes in as well, so the rule has a value to fall back on for the edit.
    // Everything destructive below happens only after acceptance.
    const auto verdict = RibbonEditRules::bufferSize(
        GetRibbonEditInt(ID_EDIT_IMG_SIZE), free.value_or(std::numeric_limits<double>::infinity()),
        fourMegapixelSensor(), m_acquisition.m_imageBuffer.GetCapacity());
    if (!verdict.accepted) {
        lumetra::platform::messageBox(verdict.message);
        SetRibbonEditText(ID_EDIT_IMG_SIZE, fromStd(verdict.editText));
        return;
    }
    // Clearing runs through the ordinary command, so it does the same as the ribbon button. The
    // check avoids calling a command for which no handler is registered.
    if (hasCommandHandler(ID_RIBBON_CLEAR_BUFFER)) {
        OnCommand(ID_RIBBON_CLEAR_BUFFER);
    }
    if (m_pTab2D != nullptr) {
        m_pTab2D->ClearImage();
    }
    if (m_pTab3D != nullptr) {
        m_pTab3D->ClearImage();
    }
    // The old images are released before the new capacity is set, so that old and new storage need
    // not exist side by side. Only then is there freed memory for returnFreedMemory to give back
    // to the system.
    FramePipeline::ReleaseImageBuffer(m_acquisition);
    m_acquisition.m_imageBuffer.SetCapacity(verdict.size);
    lumetra::platform::returnFreedMemory();
    SetRibbonEditText(ID_EDIT_IMG_SIZE, fromStd(verdict.editText));
}

// --- Connection and exposure -----------------------------------------------------------------

void CMainFrame::OnConnectionButton() {
    // The same button disconnects or searches, depending on whether a device is present. The
    // camera list lock is taken only inside this query, so it is not held while the modal dialog
    // below waits for the user.
    if (currentDevicePresent()) {
        if (!cameraListed()) {
            return;
        }
        DisconnectDlg dialog(this);
        if (dialog.DoModal() == IDOK) {
            DisconnectCamera();
        }
        return;
    }
    // Without a device the button starts a search through the view; a frame that has no view yet
    // ignores the click.
    if (m_pView != nullptr) {
        m_pView->StartCameraSearch();
    }
}

void CMainFrame::OnAutoExposure() {
    if (CTabCamSetup* setup = setupPageOf(m_pView)) {
        lumetra::platform::sendMessage(setup, UM_TOGGLE_AUTO_EXPOSURE);
    }
}

void CMainFrame::OnManualExposureEdit() {
    const RibbonElement* e =
        m_wndRibbonBar != nullptr ? m_wndRibbonBar->element(ID_RIBBON_MAN) : nullptr;
    CTabCamSetup* setup = setupPageOf(m_pView);
    if (e == nullptr || setup == nullptr) {
        return;
    }
    // The edit, the slider and the remote message all end in SetExposureTime on the setup page.
    // They differ only in how the milliseconds are obtained, so a change to how exposure is
    // applied belongs in that page.
    const double ms = RibbonEditRules::exposureFromEdit(e->text().toStdString());
    setup->SetExposureTime(static_cast<float>(ms), false);
}

void CMainFrame::OnExposureSlider() {
    const RibbonElement* e =
        m_wndRibbonBar != nullptr ? m_wndRibbonBar->element(ID_RIBBON_EXPOSURE_SLIDER) : nullptr;
    CTabCamSetup* setup = setupPageOf(m_pView);
    if (e == nullptr || setup == nullptr) {
        return;
    }
    // The slider holds a position, not a time; the rule converts it to milliseconds before it goes
    // the same way as a typed value.
    const double ms = RibbonEditRules::exposureFromSlider(e->position());
    setup->SetExposureTime(static_cast<float>(ms), false);
}

std::intptr_t CMainFrame::OnSetExposure(std::uintptr_t millisecondBits) {
    if (CTabCamSetup* setup = setupPageOf(m_pView)) {
        // The message parameter is an integer that carries a float. paramToFloat recovers it; an
        // ordinary numeric conversion would yield a different value.
        setup->SetExposureTime(lumetra::shell::paramToFloat(millisecondBits), false);
    }
    return 0;
}

std::intptr_t CMainFrame::OnSetExposureMode(std::uintptr_t mode) {
    CTabCamSetup* setup = setupPageOf(m_pView);
    // Only 0 (automatic) and 1 (manual) are accepted. Any other mode is dropped without an error,
    // and the return value is 0 in each case.
    if (setup == nullptr || mode > 1) {
        return 0;
    }
    // The page changes nothing when its radio buttons already show the mode asked for.
    setup->SetAutoExposure(mode == 0);
    return 0;
}

// --- Switches and filters ----------------------------------------------------------------------

void CMainFrame::OnTurbo() {
    // The shell's own flag is flipped first and the camera then takes its value from it, so the
    // two agree even if the camera held something else before.
    m_acquisition.m_turbo = m_acquisition.m_turbo != 0 ? 0 : 1;
    const auto hold = LockCameraList();
    GetCurrentCamera()->m_turbo = m_acquisition.m_turbo != 0;
}

void CMainFrame::On2DHighResolution() {
    // Only the flag changes; nothing is redrawn here. The 2D tab is told the new value with the
    // next image passed to its SetImage.
    m_acquisition.m_2dHighResolution = m_acquisition.m_2dHighResolution != 0 ? 0 : 1;
}

namespace {

// True only while the user is looking at a stored image at rest: not capturing, at least one image
// in the buffer and no animation running. In the other cases a following frame or animation step
// brings the change by itself.
bool showingStoredImage(const CMainFrame& frame) {
    return frame.acquisition().m_bCapturing == 0 &&
           frame.acquisition().m_imageBuffer.GetCount() > 0 && frame.acquisition().animating() == 0;
}

// Smoothing and despeckle: the views take the next frame even while hidden, and a stored image
// being browsed is shown again through the new filter.
void toggleImageFilter(CMainFrame& frame, std::atomic<int>& filter) {
    filter = filter != 0 ? 0 : 1;
    if (frame.tab2D() != nullptr) {
        frame.tab2D()->setFilterPending();
    }
    frame.acquisition().m_3dRefreshFilters = 1;
    if (showingStoredImage(frame)) {
        // The reload fetches the record from the buffer again, so a filter just switched off
        // disappears from the picture unless the image was already stored with it. It must precede
        // the record refresh below, because it replaces the record that receives the results.
        frame.handleMessage(UM_RELOAD_BUFFER_IMAGE, 0, 0);
    }
    frame.RefreshCurrentRecord();
}

} // namespace

std::intptr_t CMainFrame::OnRecompute() {
    // While capturing the next frame brings the change anyway; the processing thread rewrites
    // the record's settings and pixels meanwhile, so it is read under its lock.
    int bits = 0;
    {
        const auto lock = m_acquisition.lockCurrentImage();
        if (showingStoredImage(*this) && m_pTab2D != nullptr) {
            m_pTab2D->ShowImage(m_acquisition.m_currentImage);
        }
        bits = m_acquisition.m_currentImage.m_bits;
    }
    // The bit depth was copied under the lock, so the profiles can be set up after its release
    // without reading the shared record again.
    setProfileBits(bits);
    if (cameraListed()) {
        RefreshCurrentRecord();
    }
    if (m_acquisition.m_m2AccessoryMode != 0) {
        RunM2Step();
    }
    return 0;
}

void CMainFrame::OnSmoothingFilter() {
    toggleImageFilter(*this, m_acquisition.m_smoothing);
}

void CMainFrame::OnSpeckleFilter() {
    toggleImageFilter(*this, m_acquisition.m_despeckle);
}

void CMainFrame::OnIRFilter() {
    m_acquisition.m_irFilter = m_acquisition.m_irFilter != 0 ? 0 : 1;
    {
        // The block frees the camera list before the setup page is called, and before the branch
        // without a page takes the same lock again.
        const auto hold = LockCameraList();
        GetCurrentCamera()->m_irCorrection = m_acquisition.m_irFilter != 0;
    }
    if (m_acquisition.m_irFilter != 0) {
        // The filter's correction is calibrated at 12 bits; the page re-applies a manual
        // exposure, whose lines depend on the bit depth.
        if (CTabCamSetup* setup = setupPageOf(m_pView)) {
            setup->SetAdcBits(12);
        } else {
            // Without a setup page the depth is written straight to the camera. Neither branch
            // runs when the filter is switched off, so the depth then stays as it is.
            const auto hold = LockCameraList();
            GetCurrentCamera()->m_bits = 12;
        }
    }
    RefreshCurrentRecord();
}

void CMainFrame::OnM2Correction() {
    m_m2.setCorrection(m_m2.correction() == 0);
}

void CMainFrame::OnNormalize() {
    // Normalising affects three displays in different ways: the 2D and 3D tabs get a pending mark
    // for their next image, while the X and Y graphs are rescaled at once.
    m_acquisition.m_normalize = m_acquisition.m_normalize != 0 ? 0 : 1;
    if (m_pTab2D != nullptr) {
        m_pTab2D->setNormalizePending();
    }
    m_acquisition.m_3dRefreshNormalize = 1;
    // The graphs' stored values change at the next profiles; their ranges now.
    if (m_pTabXY != nullptr) {
        for (CXYGraph* graph : {&m_pTabXY->graphX(), &m_pTabXY->graphY()}) {
            // The graph must know the new scale before its range is reset, since the range is
            // chosen for that scale.
            graph->m_normalized = m_acquisition.m_normalize.load();
            graph->ResetRangeForScale();
        }
        m_pTabXY->update();
    }
    // A resting stored image has no next frame that would use up the pending marks, so it is sent
    // through the display path again.
    if (showingStoredImage(*this)) {
        handleMessage(UM_RELOAD_BUFFER_IMAGE, 0, 0);
    }
}

void CMainFrame::OnTrigger() {
    ToggleExternalTrigger();
}

std::intptr_t CMainFrame::OnToggle2DPalette() {
    if (m_pTab2D == nullptr) {
        return 0;
    }
    m_pTab2D->setGrey(!m_pTab2D->grey());
    // While capturing the next frame is drawn with the new palette anyway.
    if (m_acquisition.m_bCapturing == 0) {
        // The same image is passed again merely to have it drawn in the other palette; the toolbar
        // is updated afterwards so that it reflects the palette now set.
        m_pTab2D->SetImage(m_acquisition.m_currentImage, m_acquisition.m_2dHighResolution != 0);
    }
    m_pTab2D->UpdateToolbarImages(0);
    return 0;
}

// --- Measure-page selections (remote) ----------------------------------------------------------

std::intptr_t CMainFrame::OnSetDiameterMethod(std::uintptr_t item) {
    // Items 0 to 4 are valid. The parameter is unsigned, so a negative number from a sender
    // arrives as a huge value and fails the same upper check. The two handlers below work alike
    // with their own limits.
    if (CTabMeasure* measure = measurePageOf(m_pView); measure != nullptr && item <= 4) {
        measure->SetDefinitionSelection(static_cast<int>(item));
    }
    return 0;
}

std::intptr_t CMainFrame::OnSetCenterMode(std::uintptr_t item) {
    if (CTabMeasure* measure = measurePageOf(m_pView); measure != nullptr && item <= 2) {
        measure->SetCenterSelection(static_cast<int>(item));
    }
    return 0;
}

std::intptr_t CMainFrame::OnSetOrientationMode(std::uintptr_t item) {
    if (CTabMeasure* measure = measurePageOf(m_pView); measure != nullptr && item <= 3) {
        measure->SetOrientationSelection(static_cast<int>(item));
    }
    return 0;
}

void CMainFrame::RefreshCurrentRecord() {
    // During capture the current record belongs to the processing thread; writing results into it
    // from here would collide with the frame being processed.
    if (m_acquisition.m_bCapturing != 0) {
        return;
    }
    // Only the results are the present ones: the acquisition settings (exposure, gain,
    // multiplication factor...) are the record's own, taken when it was captured or loaded, and
    // a saved image must carry those, not the camera's present ones.
    if (CTabMeasure* measure = measurePageOf(m_pView)) {
        measure->FillImageRecord(m_acquisition.m_currentImage);
    }
    fillOptionPageResults(m_acquisition.m_currentImage);
}

void CMainFrame::fillOptionPageResults(CImageRecord& record) const {
    // While the thread runs it reads the values it took at its start; on the GUI thread the
    // pages themselves are at hand.
    if (m_acquisition.processingThreadRunning()) {
        m_acquisition.processingHost().optionPageValues().fillResults(record);
    } else {
        lumetra::shell::OptionPageValues::of(m_pView).fillResults(record);
    }
}

void CMainFrame::OnCrosshairCenterForPages() {
    CTabMeasure* measure = measurePageOf(m_pView);
    if (measure == nullptr) {
        return;
    }
    // One copy of the results serves both pages, so centroid and peak come from the same
    // measurement even if the model changes meanwhile.
    const auto r = measure->model().results();
    // The relative page gets the positions even while hidden and is merely told whether it is
    // visible. The lens page below is supplied only while visible, and only with the centroid's X.
    if (CTabRelative* relative = relativePageOf(m_pView)) {
        relative->model().setMeasuredPositions(r.centroidX, r.centroidY, r.peakX, r.peakY);
        relative->UpdateRelativePositions(relative->isVisible());
    }
    if (CTabCLCalibration* lens = lensPageOf(m_pView); lens != nullptr && lens->isVisible()) {
        lens->model().setCurrentCentroid(r.centroidX);
    }
}

void CMainFrame::OnFixedCrosshairPos(std::uintptr_t wParam, std::intptr_t lParam) {
    CTabMeasure* measure = measurePageOf(m_pView);
    if (measure == nullptr) {
        return;
    }
    const float x = paramToFloat(wParam);
    const float y = paramToFloat(lParam);
    // The position is remembered in every centre mode. Only in the fixed mode does it also move
    // the crosshair and get announced; otherwise the present centre is left alone.
    measure->model().setFixedCenter(x, y);
    if (measure->model().centerMode() == lumetra::res::measure::kCenterFixed) {
        measure->model().setCrosshairCenter(x, y);
        // The original parameters are passed on unchanged, so the receiver unpacks exactly the
        // same two floats.
        lumetra::platform::sendMessage(this, UM_BEAM_CENTER, wParam, lParam);
    }
}

void CMainFrame::OnFixedCrosshairAngle(std::uintptr_t wParam) {
    CTabMeasure* measure = measurePageOf(m_pView);
    if (measure == nullptr) {
        return;
    }
    const float angle = paramToFloat(wParam);
    measure->model().setFixedAngle(angle);
    if (measure->model().orientationMode() == lumetra::res::measure::kFixedAngle) {
        measure->model().setCrosshairAngle(angle);
        // The angle arrives in the first parameter but is announced in the second, with 0 in the
        // first. The cast keeps the packed bits; it does not convert the number.
        lumetra::platform::sendMessage(this, UM_CROSSHAIR_ANGLE, 0,
                                       static_cast<std::intptr_t>(wParam));
    }
}

std::intptr_t CMainFrame::OnSetFocalLength(std::uintptr_t millimetreBits) {
    if (CTabDivergence* divergence = divergencePageOf(m_pView)) {
        divergence->SetFocalLength(paramToFloat(millimetreBits));
    }
    // The record is refreshed before the remote links are notified, so that a partner reading in
    // response finds results for the new focal length. Both steps also run without a divergence
    // page.
    RefreshCurrentRecord();
    lumetra::shell::frameHosts().remoteLinks().measurementChanged();
    return 0;
}

// --- Optional settings pages -------------------------------------------------------------------

void CMainFrame::OnDivergence() {
    toggleOptionalPage(m_pageFlags.divergence, CLumetraView::kDivergence);
}

void CMainFrame::OnRelative() {
    toggleOptionalPage(m_pageFlags.relative, CLumetraView::kRelative);
    // The tracking tab's toolbar is refreshed after the page has been toggled, and only while that
    // tab is shown.
    if (m_pTabTracking != nullptr && m_pTabTracking->isShown()) {
        m_pTabTracking->RefreshToolbar(false);
    }
}

void CMainFrame::OnLensCalibration() {
    toggleOptionalPage(m_pageFlags.lensCalibration, CLumetraView::kCameraLens);
}

void CMainFrame::OnFixedCrosshair() {
    toggleOptionalPage(m_pageFlags.fixedCrosshair, CLumetraView::kFixedCrosshair);
    if (m_pTab2D != nullptr && is2DPageShown()) {
        m_pTab2D->UpdateToolbarImages(0);
    }
}

void CMainFrame::OnContactSupport() {
    toggleOptionalPage(m_pageFlags.contactSupport, CLumetraView::kContactSupport);
}

void CMainFrame::OnShowHideOptions() {
    // The contact support page is not among these options: it neither counts as shown here nor is
    // it touched by showing or hiding all.
    const bool anyShown = m_pageFlags.divergence != 0 || m_pageFlags.relative != 0 ||
                          m_pageFlags.lensCalibration != 0 || m_pageFlags.fixedCrosshair != 0;
    // Any open option page makes the button hide them all, so with one of four open the first
    // click closes it and the next opens all four. While the pipeline is active the button never
    // opens pages; with none open it then does nothing.
    if (!anyShown && m_link.m_bPipelineActive == 0) {
        OnShowAllOptions();
    } else {
        OnHideAllOptions();
    }
}

void CMainFrame::OnShowAllOptions() {
    // The individual handlers toggle. Without the check on each flag, a page already open would be
    // closed by the command that is meant to show everything; OnHideAllOptions needs the opposite
    // check for the same reason.
    if (m_pageFlags.divergence == 0) {
        OnDivergence();
    }
    if (m_pageFlags.relative == 0) {
        OnRelative();
    }
    if (m_pageFlags.lensCalibration == 0) {
        OnLensCalibration();
    }
    if (m_pageFlags.fixedCrosshair == 0) {
        OnFixedCrosshair();
    }
}

void CMainFrame::OnHideAllOptions() {
    if (m_pageFlags.divergence != 0) {
        OnDivergence();
    }
    if (m_pageFlags.relative != 0) {
        OnRelative();
    }
    if (m_pageFlags.lensCalibration != 0) {
        OnLensCalibration();
    }
    if (m_pageFlags.fixedCrosshair != 0) {
        OnFixedCrosshair();
    }
}

void CMainFrame::OnStartupOption(int id) {
    // Picks the switch by command id so that one handler serves all three. An id outside this set
    // gives a null pointer and changes nothing.
    bool* option = id == ID_RIBBON_PIPELINE_ON_STARTUP ? &m_startup.pipelineOnStartup
                   : id == ID_RIBBON_AUTO_CONNECT      ? &m_startup.autoConnect
                   : id == ID_RIBBON_MINIMIZE          ? &m_startup.minimizeOnStartup
                                                       : nullptr;
    if (option != nullptr) {
        *option = !*option;
    }
}

// --- Fallback and command state ----------------------------------------------------------------

bool CMainFrame::hasCommandHandler(int id) const {
    // An id can be in the table with an empty handler; that counts as not handled, because calling
    // an empty function object would fail.
    const auto it = m_commands.find(id);
    return it != m_commands.end() && it->second;
}

bool CMainFrame::handlesMessage(unsigned message) const {
    switch (message) {
    // These messages count as handled without a look at m_messages. A message that needs no table
    // entry has to be listed here, or the answer for it would be false.
    case UM_CROSSHAIR_ANGLE:
    case UM_CROSSHAIR_CENTER:
    case UM_BEAM_CENTER:
    case UM_SENSOR_EXTENT:
    case UM_BEAM_ORIENTATION:
    case UM_BEAM_DIAMETERS:
    case UM_BEAM_CENTROID:
    case UM_TRACK_CENTRE:
    case UM_RECOMPUTE:
    case UM_COLOR_LEGEND_CLOSED:
    case UM_SAVE_IMAGE_LMT:
    case UM_SAVE_IMAGE_TXT:
    case UM_EXPORT_PIXEL_MATRIX:
    case UM_SAVE_IMAGE_BMP:
    case UM_SAVE_IMAGE_JPG:
    case UM_FIXED_CROSSHAIR_TOGGLE:
    case UM_FIXED_CROSSHAIR_POS:
    case UM_FIXED_CROSSHAIR_ANGLE:
    case UM_SET_FOCAL_LENGTH:
        return true;
    default:
        break;
    }
    const auto it = m_messages.find(message);
    return it != m_messages.end() && it->second;
}

void CMainFrame::commandNotAvailable(int id) {
    QString caption;
    if (const RibbonElement* e =
            m_wndRibbonBar != nullptr ? m_wndRibbonBar->element(id) : nullptr) {
        // Looks for a readable name in steps: the caption, then the tooltip title, and finally the
        // bare command number if both are blank.
        caption = e->caption().isEmpty() ? e->toolTipTitle() : e->caption();
    }
    if (caption.trimmed().isEmpty()) {
        caption = QString::number(id);
    }
    // simplified() turns line breaks and repeated spaces in a caption into single spaces, so that
    // the notice fits on one line. It disappears after 5000 ms.
    statusBar()->showMessage(
        QStringLiteral("\"%1\" is not available in this version.").arg(caption.simplified()), 5000);
}

CommandStateSnapshot CMainFrame::commandStateSnapshot() const {
    // Collects everything the command rules need into plain values, so that all commands of one
    // refresh are judged from the same state and the rules need no access to cameras, pages or
    // threads.
    CommandStateSnapshot s;
    s.busy = m_files.m_bBusy != 0;
    s.capturing = m_acquisition.m_bCapturing != 0;
    s.animating = m_acquisition.animating() != 0;
    // While the processing thread runs, the buffer is its to change, so the count and index it
    // publishes are used. Once it has stopped, the buffer can be asked directly.
    if (m_acquisition.processingThreadRunning()) {
        s.bufferCount = m_acquisition.publishedBufferCount();
        s.bufferIndex = m_acquisition.publishedBufferIndex();
    } else {
        s.bufferCount = m_acquisition.m_imageBuffer.GetCount();
        s.bufferIndex = m_acquisition.m_imageBuffer.m_index;
    }
    s.hasCamera = cameraListed();
    s.settingsFileBusy = m_files.m_settingsFileBusy != 0;
    {
        // One lock covers all three camera values, so they describe the same camera at the same
        // moment.
        const auto hold = LockCameraList();
        CCameraDevice* camera = GetCurrentCamera();
        s.devicePresent = camera->HasOpenDevice();
        s.autoExposure = camera->m_autoExposure;
        s.externalTrigger = camera->m_externalTrigger;
    }
    s.m2AccessoryMode = m_acquisition.m_m2AccessoryMode != 0;
    s.showSavedM2 = m_m2.showSaved() != 0;
    s.stageCalibrationMode = m_m2.stageCalibration() != 0;
    s.realTimeM2Mode = m_m2.realTime() != 0;
    s.calibrationAtLensMode = m_m2.lensCalibration() != 0;
    s.m2Advanced = m_m2.advanced() != 0;
    s.m2ToolsOpen = m_m2.toolsOpen() != 0;
    s.m2ImageCount = static_cast<int>(m_m2.imageList().entries().size());
    // The M2 list page's own buttons, as that page leaves them (hidden ones included).
    const CLumetraView* view = GetActiveView();
    const auto* m2List =
        view != nullptr ? qobject_cast<const CColoredDialog*>(view->page(CLumetraView::kM2Manual))
                        : nullptr;
    const auto m2ListButton = [m2List](int id) {
        const QWidget* button = m2List != nullptr ? m2List->item(id) : nullptr;
        // isEnabledTo looks only at the levels below the page, so a button still counts as enabled
        // when the page itself is disabled or hidden. A missing view, page or button gives false.
        return button != nullptr && button->isEnabledTo(m2List);
    };
    s.m2ClearAllEnabled = m2ListButton(lumetra::res::m2manual::kClearAll);
    s.m2LoadEnabled = m2ListButton(lumetra::res::m2manual::kLoad);
    s.m2ExportEnabled = m2ListButton(lumetra::res::m2manual::kExport);
    s.m2SaveEnabled = m2ListButton(lumetra::res::m2manual::kSave);
    s.sendDiameterToM2 = m_m2.sendsDiameter() != 0;
    s.videoTrigger = m_acquisition.m_videoTrigger;

    s.subtractBackground = m_acquisition.m_subtractBackground != 0;
    s.smoothing = m_acquisition.m_smoothing != 0;
    s.despeckle = m_acquisition.m_despeckle != 0;
    s.irFilter = m_acquisition.m_irFilter != 0;
    s.m2Correction = m_m2.correction() != 0;
    s.normalize = m_acquisition.m_normalize != 0;
    s.logging = m_acquisition.m_logging != 0;
    s.turbo = m_acquisition.m_turbo != 0;
    s.highResolution2D = m_acquisition.m_2dHighResolution != 0;

    s.pipelineOnStartup = m_startup.pipelineOnStartup;
    s.autoConnect = m_startup.autoConnect;
    s.minimizeOnStartup = m_startup.minimizeOnStartup;

    s.divergencePage = m_pageFlags.divergence != 0;
    s.relativePage = m_pageFlags.relative != 0;
    s.lensCalibrationPage = m_pageFlags.lensCalibration != 0;
    s.fixedCrosshairPage = m_pageFlags.fixedCrosshair != 0;
    s.contactSupportPage = m_pageFlags.contactSupport != 0;
    s.pipelineActive = m_link.m_bPipelineActive != 0;
    s.pipelineToggleAllowed = m_link.m_bPipelineToggleAllowed;

    s.multiCamSlave = m_link.m_bMultiCamSlave != 0;
    s.sharedMemory = m_link.m_sharedMemory != 0;

    s.updateCheckDisabled = m_startup.updateCheckDisabled;
    s.look = static_cast<int>(m_startup.applicationLook);
    s.cameraConnected = m_link.m_cameraConnected;
    s.fileImageSubtracted = m_files.m_fileBackgroundSubtracted;
    s.haveBackground = m_acquisition.m_haveBackground.load() != 0;
    s.twoWayChoice = m_twoWayChoice;
    s.framesPerSecond = m_acquisition.m_framesPerSecond.load();
    s.bufferOffset = m_acquisition.m_bufferOffset;
    s.bufferDisplayDirty = m_acquisition.m_bufferDisplayDirty.load() != 0;
    s.rendered2DImage = m_pTab2D != nullptr && m_pTab2D->plot().hasImage();
    s.multiCamMasterOpen = m_link.m_bMultiCamMasterOpen.load() != 0;
    s.printPreviewShown = printPreviewShown();
    return s;
}

void CMainFrame::refreshRibbon() {
    if (m_wndRibbonBar == nullptr) {
        return;
    }
    // Taken once before the loop; a fresh snapshot for each command could let related buttons
    // contradict each other when capture starts or stops in between.
    const CommandStateSnapshot s = commandStateSnapshot();
    for (int id : m_wndRibbonBar->commandIds()) {
        RibbonElement* e = m_wndRibbonBar->element(id);
        const CommandState state = CommandStateRules::evaluate(id, s);
        e->setEnabled(state.enabled);
        // No value means that the command has no check state to impose, so the element keeps its
        // own. The label below follows the same rule.
        if (state.checked) {
            e->setChecked(*state.checked);
        }
        if (state.label) {
            SetRibbonButtonText(id, fromStd(*state.label));
        }
    }
    // When the rules offer no text, the edit is left alone and the dirty flag stays set. It is
    // cleared only after the text has been written, so a request to show a new index is not lost.
    if (const auto text = CommandStateRules::imageIndexText(s)) {
        SetRibbonEditText(ID_EDIT_IMG_INDEX, fromStd(*text));
        m_acquisition.m_bufferDisplayDirty = 0;
    }
    m_wndRibbonBar->setIcon(ID_RIBBON_CAPTURE, m_acquisition.m_bCapturing != 0
                                                   ? QStringLiteral("stop")
                                                   : QStringLiteral("capture"));
    // Comes after all elements have been changed, so that the bar picks up the finished states in
    // one go.
    m_wndRibbonBar->refreshStates();
}
