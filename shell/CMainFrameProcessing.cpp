// The frame's side of acquisition: the processing thread (its pipeline's host is
// FrameProcessingHost), the status timer and the redraw after a stop.
#include "shell/CMainFrame.h"

#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "platform/GuiMessageDispatcher.h"
#include "shell/CLumetraView.h"
#include "shell/CProgressDialog.h"
#include "shell/UserMessages.h"

#include <QPointer>

#include <thread>

using namespace std::chrono_literals;

void CMainFrame::StartProcessingThread() {
    if (m_processingThread.Running()) {
        return;
    }
    m_processingHost.takePages(GetCurrentCamera());
    m_stopRequested = 0;
    m_processingThread.Start(*m_processingHost.camera());
}

bool CMainFrame::waitForProcessingEnd(std::chrono::milliseconds timeout) {
    const auto finished = [this] { return m_processingThread.Finished(); };
    auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance();
    if (dispatcher != nullptr && lumetra::platform::isGuiThread()) {
        return dispatcher->serveCallsUntil(finished, timeout);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!finished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return finished();
}

void CMainFrame::StopProcessingThread() {
    m_processingThread.RequestStop();
    // Every wait of the thread is bounded (the trigger wait is woken by the stop), so it ends;
    // meanwhile its boxes and messages are answered here.
    while (!waitForProcessingEnd(1s)) {
    }
    m_processingThread.Join();
}

void CMainFrame::RefreshViewsAfterStop() {
    // At most as long as the stop ever waited for the thread to come to its end.
    const bool ended = waitForProcessingEnd(1675ms);
    if (m_m2AccessoryMode) {
        RunM2Step();
    }
    if (ended) {
        m_processingThread.Join();
        applyPendingBufferGrowth();
    }
    const auto lock = LockCurrentImage();
    if (m_pTab2D != nullptr) {
        m_pTab2D->ShowImage(m_currentImage);
    }
    if (m_pTab3D != nullptr) {
        m_pTab3D->SetImage(m_currentImage, m_3dPageActive == 0, false);
    }
}

void CMainFrame::OnStatusTimer() {
    m_connectionState = m_connectionState != ConnectionState::StreamingLit
                            ? ConnectionState::StreamingLit
                            : ConnectionState::Streaming;
    UpdateConnectionButton();
}

FrameResult CMainFrame::processFrame() {
    CCameraDevice* camera = m_processingHost.camera();
    if (camera == nullptr) {
        camera = GetCurrentCamera();
    }
    const FrameResult result = m_pipeline.Process(*camera, *this, m_processingHost);
    m_publishedBufferCount = m_imageBuffer.GetCount();
    m_publishedBufferIndex = m_imageBuffer.m_index;
    return result;
}

void CMainFrame::ShowImageAtBufferPosition() {
    const int n = m_imageBuffer.GetCount();
    if (n <= 0) {
        return;
    }
    // Slot of the shown image: the buffer position plus the navigation offset, wrapped.
    const int slot = (((m_imageBuffer.m_index + m_bufferOffset) % n) + n) % n;
    {
        const auto lock = LockCurrentImage();
        m_currentImage = m_imageBuffer.GetAt(slot);
        // Buffered frames were filtered on their way in; only a filter switched on since then
        // is applied now.
        FramePipeline::ApplyFilters(m_currentImage, m_smoothing != 0, m_despeckle != 0);
    }
    m_bufferDisplayDirty = 1;
    if (CTabMeasure* measure = m_processingHost.measurePage()) {
        measure->ComputeMeasurements(m_currentImage);
    }
    m_processingHost.takeSettingsSnapshot(m_currentImage);
    if (!m_m2AccessoryMode) {
        m_processingHost.fillResults(m_currentImage);
    } else {
        RunM2Step();
    }
}

bool CMainFrame::centreEntersTracking(float peakSaturation) const {
    // One centre per frame: the second analysis pass measures the same frame again.
    return m_analysisPass != 2 && !videoTriggerHolds(peakSaturation);
}

void CMainFrame::postBackgroundCaptureEnded() {
    QPointer<CMainFrame> self(this);
    postToGuiThread([self] {
        if (self) {
            self->backgroundCaptureEnded();
        }
    });
}

bool CMainFrame::postToGuiThread(std::function<void()> work) {
    if (auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance()) {
        return dispatcher->post(std::move(work));
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    return true;
}

// --- ProcessingThreadHost ------------------------------------------------------------------------

void CMainFrame::showBufferedImage() {
    if (auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance()) {
        dispatcher->runOnGuiThread([this] { ShowImageAtBufferPosition(); });
    }
}

void CMainFrame::framesEnded() {
    // Stopped, the working record and the image buffer are the user's to change: the analysis
    // keeps its own copy of the last frame it measured before the pending frame is settled.
    m_processingHost.keepAnalysisCells();
    FramePipeline::Finish(*this);
}

void CMainFrame::acquisitionEnded() {
    // Posted, not sent: the stop it causes waits for this thread, which must be able to end.
    QPointer<CMainFrame> self(this);
    postToGuiThread([self] {
        if (self && !lumetra::platform::shutdownBegun()) {
            self->handleMessage(UM_REMOTE_CAPTURE, 0, 0);
        }
    });
}

bool CMainFrame::multiCameraLinked() const {
    return m_bMultiCamSlave != 0 || m_bMultiCamMasterOpen != 0;
}
