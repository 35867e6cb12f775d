#include "shell/FrameDisplayHost.h"

#include "analysis/CTabMeasure.h"
#include "camera/CTabCamSetup.h"
#include "display/CTab2D.h"
#include "platform/MessageCall.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/FramePages.h"
#include "shell/UserMessages.h"

namespace lumetra::shell {

namespace {
// The measure page's crosshair centre item of the fixed position.
constexpr int kFixedCenterItem = 2;
} // namespace

bool FrameDisplayHost::isCapturing() const {
    return m_frame.acquisition().m_bCapturing != 0;
}

void FrameDisplayHost::stopCapture() {
    if (m_frame.acquisition().m_bCapturing != 0) {
        m_frame.OnCommand(ID_RIBBON_CAPTURE);
    }
}

int FrameDisplayHost::bufferedImageCount() const {
    // The processing thread fills the buffer while it runs, and every tool that asks is
    // unavailable during capture anyway: the buffer is read only once the thread has ended.
    if (m_frame.acquisition().processingThreadRunning()) {
        return 0;
    }
    return m_frame.acquisition().m_imageBuffer.GetCount();
}

bool FrameDisplayHost::animationRunning() const {
    return m_frame.acquisition().animating() != 0;
}

bool FrameDisplayHost::hasCameraInList() const {
    return frameHosts().camera().hasCamera();
}

bool FrameDisplayHost::backgroundSubtractionOn() const {
    return m_frame.acquisition().m_subtractBackground != 0;
}

bool FrameDisplayHost::fixedCrosshairMode() const {
    const CLumetraView* view = m_frame.GetActiveView();
    auto* measure =
        view != nullptr ? qobject_cast<CTabMeasure*>(view->page(CLumetraView::kHome)) : nullptr;
    return measure != nullptr && measure->model().centerMode() == kFixedCenterItem;
}

// The current record has the size of the area the camera reads (sensor or custom active area).
// The processing thread resizes it while capturing: read under its lock.
int FrameDisplayHost::cameraImageWidth() const {
    const auto lock = m_frame.acquisition().lockCurrentImage();
    return m_frame.acquisition().m_currentImage.m_width > 0
               ? m_frame.acquisition().m_currentImage.m_width
               : 2048;
}

int FrameDisplayHost::cameraImageHeight() const {
    const auto lock = m_frame.acquisition().lockCurrentImage();
    return m_frame.acquisition().m_currentImage.m_height > 0
               ? m_frame.acquisition().m_currentImage.m_height
               : 2048;
}

void FrameDisplayHost::openImageFile(const std::string& path) {
    frameHosts().documents().openImageFile(path);
}

// A dropped beam file: the M2 tools open first, then the manual page reads the file.
void FrameDisplayHost::openM2BeamFile(const std::string& path) {
    M2ToolsHost& tools = frameHosts().m2Tools();
    if (!tools.m2ToolsOpen()) {
        tools.openM2Tools();
    }
    CLumetraView* view = m_frame.GetActiveView();
    auto* page =
        view != nullptr
            ? dynamic_cast<lumetra::platform::MessageReceiver*>(view->page(CLumetraView::kM2Manual))
            : nullptr;
    if (page == nullptr) {
        return;
    }
    const QString text = QString::fromStdString(path);
    lumetra::platform::sendMessage(page, UM_M2_OPEN_FILE_PATH, 0,
                                   reinterpret_cast<std::intptr_t>(text.utf16()));
}

// The set-up page comes to the front so that the user sees the area the region became.
void FrameDisplayHost::applyActiveArea(const lumetra::display::Roi& roi) {
    CLumetraView* view = m_frame.GetActiveView();
    auto* setup = view != nullptr ? qobject_cast<CTabCamSetup*>(view->page(CLumetraView::kCamSetup))
                                  : nullptr;
    if (setup == nullptr) {
        return;
    }
    view->setActiveTab(1);
    setup->ApplyRegionAsCustomArea(roi.top, roi.left, roi.width, roi.height);
}

void FrameDisplayHost::recompute() {
    m_frame.handleMessage(UM_RECOMPUTE, 0, 0);
}

bool FrameDisplayHost::m2Mode() const {
    return m_frame.acquisition().m_m2AccessoryMode != 0;
}

bool FrameDisplayHost::movingStageCalibrationMode() const {
    return m_frame.m2Session().stageCalibration() != 0;
}

void FrameDisplayHost::storeM2DetectionArea(const std::array<float, 4>& area,
                                            const lumetra::display::Roi& roi) {
    m_frame.StoreM2DetectionArea(area, roi.top, roi.bottom, roi.left, roi.right);
}

void FrameDisplayHost::recomputeM2Beams() {
    m_frame.RunM2Step();
}

void FrameDisplayHost::redisplayCurrentImage2D() {
    if (m_frame.tab2D() != nullptr) {
        // The palette may change while capturing, as the processing thread rewrites the record.
        const auto lock = m_frame.acquisition().lockCurrentImage();
        m_frame.tab2D()->SetImage(m_frame.acquisition().m_currentImage,
                                  m_frame.acquisition().m_2dHighResolution != 0);
    }
}

void FrameDisplayHost::setFixedCrosshairOrigin(int column, int row) {
    if (CTabFixedCrosshair* page = fixedCrosshairPageOf(m_frame.GetActiveView())) {
        page->SetOriginFromClick(column, row);
    }
}

} // namespace lumetra::shell
