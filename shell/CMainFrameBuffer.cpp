// Browsing the image buffer while acquisition is stopped: one image back or on, emptying the buffer
// and playing it as an animation (its thread is the acquisition session's).
#include "analysis/CTabMeasure.h"
#include "analysis/CTabTracking.h"
#include "analysis/CTabXY.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "platform/MessageCall.h"
#include "platform/SystemMemory.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FramePages.h"
#include "shell/UserMessages.h"

using lumetra::shell::cameraListed;
using lumetra::shell::measurePageOf;
using lumetra::shell::setupPageOf;

void CMainFrame::OnPreviousImage() {
    const int slot = m_acquisition.stepBufferOffset(-1);
    if (slot < 0) {
        return;
    }
    showStoredImage(slot);
    showSavedResultsOfCurrentImage();
    // Here the M2 beams are measured before the settings are copied in.
    if (m_m2.showSaved() == 0 && m_acquisition.m_m2AccessoryMode != 0) {
        RunM2Step();
    }
    RefreshCurrentRecord();
}

void CMainFrame::OnNextImage() {
    const int slot = m_acquisition.stepBufferOffset(1);
    if (slot < 0) {
        return;
    }
    showStoredImage(slot, m_acquisition.animating() != 0);
    showSavedResultsOfCurrentImage();
    RefreshCurrentRecord();
    // Saved M2 results shown with the image replace a new measurement of its beams.
    if (m_m2.showSaved() == 0 && m_acquisition.m_m2AccessoryMode != 0) {
        RunM2Step();
    }
}

void CMainFrame::OnClearBuffer() {
    m_files.m_imagesFromFile = false;
    setWindowTitle(QStringLiteral("PC-Lumetra"));
    const int capacity = m_acquisition.m_imageBuffer.GetCapacity();
    FramePipeline::ReleaseImageBuffer(m_acquisition);
    m_acquisition.m_imageBuffer.SetCapacity(capacity);
    lumetra::platform::returnFreedMemory();
    m_acquisition.m_bufferDisplayDirty = 1;
    SetRibbonEditText(ID_EDIT_IMG_SIZE, QString::number(capacity));
    if (m_pTab2D != nullptr) {
        m_pTab2D->ClearImage();
    }
    if (m_pTab3D != nullptr) {
        m_pTab3D->ClearImage();
    }
    // The profiles and the tracking history go with the images they came from.
    if (m_pTabXY != nullptr) {
        m_pTabXY->graphX().ClearPoints();
        m_pTabXY->graphY().ClearPoints();
        m_pTabXY->RefreshToolbar(false, -1);
        m_pTabXY->update();
    }
    if (m_pTabTracking != nullptr) {
        m_pTabTracking->OnClearHistory();
    }
    if (CTabMeasure* measure = measurePageOf(m_pView)) {
        measure->ClearResults(-1.0f);
    }
    if (m_m2.showSaved() != 0 && hasCommandHandler(ID_M2_SHOW_SAVED)) {
        OnCommand(ID_M2_SHOW_SAVED);
    }
}

void CMainFrame::OnAnimate() {
    if (m_acquisition.animating() != 0) {
        m_acquisition.stopAnimation();
    } else {
        m_acquisition.startAnimation();
        OnNextImage();
        lumetra::shell::AcquisitionSession::animationStepDrawn();
    }
    refreshAnimationControls();
}

std::intptr_t CMainFrame::OnAnimateNext() {
    OnNextImage();
    lumetra::shell::AcquisitionSession::animationStepDrawn();
    return 0;
}

void CMainFrame::refreshAnimationControls() {
    const bool animating = m_acquisition.animating() != 0;
    if (m_pTab3D != nullptr) {
        m_pTab3D->UpdateToolbarImages(0);
    }
    if (m_pTab2D != nullptr) {
        m_pTab2D->UpdateToolbarImages(0);
    }
    refreshGraphToolbars();
    if (!cameraListed()) {
        return;
    }
    if (CTabCamSetup* setup = setupPageOf(m_pView)) {
        setup->LockOrientationControls(animating);
        setup->EnableAveragingChoices(!animating);
    }
}
