// Browsing the image buffer while acquisition is stopped: one image back or on, emptying the buffer
// and playing it as an animation paced by a worker thread.
#include "analysis/CTabMeasure.h"
#include "analysis/CTabTracking.h"
#include "analysis/CTabXY.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "platform/MessageCall.h"
#include "platform/NamedEvent.h"
#include "platform/SystemMemory.h"
#include "platform/ThreadName.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FramePages.h"
#include "shell/UserMessages.h"

#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using lumetra::shell::cameraListed;
using lumetra::shell::measurePageOf;
using lumetra::shell::setupPageOf;

using lumetra::platform::NamedEvent;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kAnimateReady = "ANIMATE_READY";
// Pause between a drawn step and the request for the next one.
constexpr auto kAnimationPause = 50ms;

} // namespace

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
    showStoredImage(slot, m_animating != 0);
    showSavedResultsOfCurrentImage();
    RefreshCurrentRecord();
    // Saved M2 results shown with the image replace a new measurement of its beams.
    if (m_m2.showSaved() == 0 && m_acquisition.m_m2AccessoryMode != 0) {
        RunM2Step();
    }
}

void CMainFrame::OnClearBuffer() {
    m_imagesFromFile = false;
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
    if (m_animating != 0) {
        m_animating = 0;
        stopAnimationThread();
    } else {
        m_animating = 1;
        // A run that ended by itself (a step took too long) is joined before the next begins.
        stopAnimationThread();
        m_stopAnimation = 0;
        const unsigned run = ++m_animationRun;
        // A wake-up left from the last stop must not count as a drawn step.
        NamedEvent::get(kAnimateReady).reset();
        m_animateThreadDone = false;
        m_animateThread = std::jthread([this, run](std::stop_token stop) {
            lumetra::platform::nameThisThread("animation");
            animateThreadProc(stop, run);
        });
        OnNextImage();
        NamedEvent::signal(kAnimateReady);
    }
    refreshAnimationControls();
}

std::intptr_t CMainFrame::OnAnimateNext() {
    OnNextImage();
    NamedEvent::signal(kAnimateReady);
    return 0;
}

bool CMainFrame::animationThreadRunning() const {
    return m_animateThread.joinable() && !m_animateThreadDone;
}

void CMainFrame::stopAnimationThread() {
    m_stopAnimation = 1;
    if (m_animateThread.joinable()) {
        // The thread never waits for the GUI thread (its steps are posted), so this is quick.
        m_animateThread.request_stop();
        m_animateThread.join();
    }
}

void CMainFrame::animateThreadProc(std::stop_token stop, unsigned run) {
    NamedEvent& ready = NamedEvent::get(kAnimateReady);
    // A stop ends the wait for the step at once instead of after its time-out.
    const std::stop_callback wake(stop, [&ready] { ready.set(); });
    std::mutex pauseMutex;
    std::condition_variable_any pause;
    // Set while a posted step waits in the GUI thread's queue: the step limit counts the drawing
    // of a step, not the time a busy GUI thread takes to get to it.
    auto stepQueued = std::make_shared<std::atomic<bool>>(false);
    const auto stepDone = [&] {
        for (;;) {
            if (ready.wait(m_animationStepLimit)) {
                return true;
            }
            if (!stepQueued->load() || stop.stop_requested() || m_stopAnimation != 0) {
                return false;
            }
        }
    };
    while (!stop.stop_requested() && m_stopAnimation == 0) {
        if (!stepDone()) {
            break;
        }
        if (stop.stop_requested() || m_stopAnimation != 0) {
            break;
        }
        {
            std::unique_lock lock(pauseMutex);
            pause.wait_for(lock, stop, kAnimationPause, [] { return false; });
        }
        if (stop.stop_requested()) {
            break;
        }
        stepQueued->store(true);
        // Through our own queue, whose hand-over to the GUI thread ThreadSanitizer can follow.
        QPointer<CMainFrame> self(this);
        const bool posted = postToGuiThread([self, run, stepQueued] {
            stepQueued->store(false);
            if (self && self->m_animationRun == run && self->m_stopAnimation == 0 &&
                !lumetra::platform::shutdownBegun()) {
                self->handleMessage(UM_ANIMATE_NEXT, 0, 0);
            }
        });
        if (!posted) {
            stepQueued->store(false);
            break;
        }
    }
    m_animateThreadDone = true;
}

void CMainFrame::refreshAnimationControls() {
    const bool animating = m_animating != 0;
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
