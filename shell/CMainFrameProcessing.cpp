// The frame's side of acquisition: the processing thread, the per-frame pipeline's calls into the
// pages and views, the status timer and the redraw after a stop.
#include "shell/CMainFrame.h"

#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "platform/GuiMessageDispatcher.h"
#include "shell/CLumetraView.h"
#include "shell/CProgressDialog.h"
#include "shell/FramePages.h"
#include "shell/FrameServices.h"
#include "shell/UserMessages.h"

#include <QPointer>

#include <thread>

using namespace std::chrono_literals;

void CMainFrame::StartProcessingThread() {
    if (m_processingThread.Running()) {
        return;
    }
    m_processingCamera = GetCurrentCamera();
    m_processingMeasure = nullptr;
    m_processingSetup = nullptr;
    if (m_pView != nullptr) {
        m_processingMeasure = qobject_cast<CTabMeasure*>(m_pView->page(CLumetraView::kHome));
        m_processingSetup = qobject_cast<CTabCamSetup*>(m_pView->page(CLumetraView::kCamSetup));
    }
    // The thread reads the focal length and the origin in force as the pages keep them.
    const CTabDivergence* divergence = lumetra::shell::divergencePageOf(m_pView);
    const CTabRelative* relative = lumetra::shell::relativePageOf(m_pView);
    m_processingFocalLength = divergence != nullptr ? &divergence->model().focalLength() : nullptr;
    m_processingOriginX = relative != nullptr ? &relative->model().origin().x : nullptr;
    m_processingOriginY = relative != nullptr ? &relative->model().origin().y : nullptr;
    m_stopRequested = 0;
    m_processingThread.Start(*m_processingCamera);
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
        ComputeM2Beams();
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
    m_connectionState = m_connectionState != 3 ? 3 : 2;
    UpdateConnectionButton();
}

int CMainFrame::ProcessFrame() {
    CCameraDevice* camera = m_processingCamera != nullptr ? m_processingCamera : GetCurrentCamera();
    const int result = m_pipeline.Process(*camera, *this, *this);
    m_publishedBufferCount = m_imageBuffer.GetCount();
    m_publishedBufferIndex = m_imageBuffer.m_index;
    return result;
}

void CMainFrame::ShowBufferedImage() {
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
    if (CTabMeasure* measure = m_processingMeasure) {
        measure->ComputeMeasurements(m_currentImage);
    }
    takeSettingsSnapshot(m_currentImage);
    if (!m_m2AccessoryMode) {
        fillResults(m_currentImage);
    } else {
        ComputeM2Beams();
    }
}

bool CMainFrame::centreEntersTracking(float peakSaturation) const {
    // One centre per frame: the second analysis pass measures the same frame again.
    return m_analysisPass != 2 && !videoTriggerHolds(peakSaturation);
}

// --- FramePipelineHost ---------------------------------------------------------------------------

bool CMainFrame::measurePageExists() const {
    return m_processingMeasure != nullptr;
}

void CMainFrame::resizeAnalysisGrid(float pixelSize, int width, int height) {
    if (m_processingMeasure != nullptr) {
        m_processingMeasure->ResizeAlgorithm(pixelSize, width, height);
    }
}

void CMainFrame::computeMeasurements(const CImageRecord& record, std::uint64_t source) {
    if (m_processingMeasure != nullptr) {
        m_processingMeasure->ComputeMeasurements(record, source,
                                                 lumetra::analysis::MeasureModel::Cells::InPlace);
    }
}

void CMainFrame::keepAnalysisCells() {
    if (m_processingMeasure != nullptr) {
        m_processingMeasure->KeepCells();
    }
}

float CMainFrame::measuredPeakSaturation() const {
    return m_processingMeasure != nullptr ? m_processingMeasure->model().results().peakSaturation
                                          : 0.0f;
}

bool CMainFrame::m2ExposureShown(int entry) const {
    return entry == m_m2ShownExposureEntry.load();
}

void CMainFrame::show3D(const CImageRecord& record, bool pageHidden) {
    if (m_pTab3D != nullptr) {
        m_pTab3D->SetImage(record, pageHidden, true);
    }
}

void CMainFrame::show2D(const CImageRecord& record, bool highResolution) {
    if (m_pTab2D != nullptr) {
        m_pTab2D->SetImage(record, highResolution, true);
    }
}

void CMainFrame::takeSettingsSnapshot(CImageRecord& record) {
    if (m_processingSetup != nullptr) {
        const auto lock = LockCurrentImage();
        m_processingSetup->GetSettingsSnapshot(record);
    }
}

void CMainFrame::fillResults(CImageRecord& record) {
    if (m_processingMeasure != nullptr) {
        const auto lock = LockCurrentImage();
        m_processingMeasure->FillImageRecord(record);
        fillOptionPageResults(record);
    }
}

void CMainFrame::backgroundTaken() {
    // The notice goes on the GUI thread; the frame does not wait for it.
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
        dispatcher->runOnGuiThread([this] { ShowBufferedImage(); });
    }
}

void CMainFrame::framesEnded() {
    // Stopped, the working record and the image buffer are the user's to change: the analysis
    // keeps its own copy of the last frame it measured before the pending frame is settled.
    keepAnalysisCells();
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
