// Capture start and stop, the remote and factory variants, the trigger switches, the exposure
// slider, and the connection button of the main frame.
#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "camera/CameraConnection.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/NamedEvent.h"
#include "platform/PowerStatus.h"
#include "platform/SystemMemory.h"
#include "platform/ThreadName.h"
#include "resources/CommandIds.h"
#include "resources/SupportContact.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/FramePages.h"
#include "shell/remote/RemoteCaptureRequest.h"
#include "shell/ribbon/RibbonBar.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>

#include <chrono>
#include <cmath>
#include <thread>

using lumetra::shell::cameraListed;

using lumetra::platform::BoxButtons;
using lumetra::platform::BoxIcon;
using lumetra::platform::messageBox;

namespace {

constexpr int kCaptureTimerMs = 500;
constexpr int kMeasureDefinitionBox = 1047;
constexpr int kMeasureCenterBox = 1043;
constexpr int kMeasureOrientationBox = 1044;

// Images of the capture (32772) and connection (32825) buttons.
constexpr int kImageStart = 7;
constexpr int kImageStop = 8;
constexpr int kImageStreamingLit = 17;
constexpr int kImageDisconnected = 18;
constexpr int kImageConnected = 19;

const char* kTooFast = "Please don't press Stop and Start capture too fast.";
const char* kPowerWarning =
    "Please plug your computer into a power source. Lumetra is a high-end product that needs full "
    "USB power to run correctly. Computer resource management may decrease power on USB ports and "
    "can cause communication errors when the computer is not powered.";
const char* kFirmwareWarning =
    "This version of PC-Lumetra is optimized for Lumetra with firmware version %d.%d or higher. "
    "\nPlease upgrade your firmware AND your drivers at: ";
const char* kFirmwareWarningEnd =
    ". \nRefer to the manual in the help section for the firmware and drivers installation guides.";
const char* kStatusReadFailed =
    "The camera did not answer its status request, so capture was not started. Please unplug the "
    "camera, plug it in again and reconnect.";
const char* kAlreadyStopped = "Calibration Error, camera is already stopped";

constexpr int kMinimumFirmware = 170; // 1.70 as major * 100 + minor

// Waits on the GUI thread for `done` while the workers' synchronous calls are served, so a worker
// that is sending to the frame can still finish.
void waitServing(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance();
    if (dispatcher != nullptr && lumetra::platform::isGuiThread()) {
        dispatcher->serveCallsUntil(done, limit);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Set while a capture start reads a pending status: the GUI thread then serves workers' calls,
// among them the pipe's, and a start that arrives meanwhile is refused.
bool g_captureStarting = false;
// Capture starts, stops and the disconnection under way on the GUI thread. Each may serve the
// workers' calls while it waits; a device change met then is handled once the outermost is over,
// as it may release the camera they still use.
int g_captureControlDepth = 0;
bool g_deviceChangeDeferred = false;

class CaptureControlScope {
public:
    CaptureControlScope() { ++g_captureControlDepth; }
    ~CaptureControlScope() {
        if (--g_captureControlDepth == 0 && g_deviceChangeDeferred) {
            g_deviceChangeDeferred = false;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [] {
                    if (CMainFrame* frame = CMainFrame::instance()) {
                        frame->OnDeviceChange(CMainFrame::kDevNodesChanged);
                    }
                },
                Qt::QueuedConnection);
        }
    }
    CaptureControlScope(const CaptureControlScope&) = delete;
    CaptureControlScope& operator=(const CaptureControlScope&) = delete;
};

// The status read of a capture start. Its retries take seconds with a silent camera, so it runs
// on a thread of its own while the GUI thread serves the calls of the other workers.
bool readPendingStatus(CCameraDevice& camera) {
    auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance();
    if (dispatcher == nullptr || !lumetra::platform::isGuiThread()) {
        return camera.ReadStatus();
    }
    const CaptureControlScope scope;
    std::atomic<bool> done{false};
    bool ok = false;
    std::jthread reader([&] {
        lumetra::platform::nameThisThread("status");
        ok = camera.ReadStatus();
        done = true;
    });
    g_captureStarting = true;
    while (!dispatcher->serveCallsUntil([&] { return done.load(); }, std::chrono::seconds(1))) {
    }
    reader.join();
    g_captureStarting = false;
    return ok;
}

// Readies an open camera and starts its grab thread. A status read left pending at open is
// completed here, with its retries; a camera that still does not answer must not show
// "Streaming" (or keep a calibration waiting) without ever sending a frame: false then, after
// the box.
bool startGrabbing(CCameraDevice& camera) {
    if (!camera.m_opened) {
        return true;
    }
    {
        auto lock = camera.LockRegisters();
        camera.m_lpszRegisters[CameraControlBlock::kCommand] = CameraControlBlock::kCommandIdle;
    }
    camera.m_grabStopRequest = false;
    if (!camera.m_running) {
        if (g_statusReadPending && !readPendingStatus(camera)) {
            messageBox(kStatusReadFailed, BoxButtons::Ok, BoxIcon::Error);
            return false;
        }
        camera.StartCaptureThread();
    }
    return true;
}

// Sizes the measurement grid to what the camera sends: its active area or the whole sensor.
void resizeMeasureToCamera(CTabMeasure& measure, const CCameraDevice& camera) {
    const bool area = camera.m_areaActive;
    measure.ResizeAlgorithm(camera.m_pixelSize, area ? camera.m_area.width() : camera.m_width,
                            area ? camera.m_area.height() : camera.m_height);
}

QString firmwareWarningText() {
    return QString::asprintf(kFirmwareWarning, kMinimumFirmware / 100, kMinimumFirmware % 100) +
           QString::fromUtf8(lumetra::kMakerWebAddress) + QString::fromUtf8(kFirmwareWarningEnd);
}

} // namespace

bool CMainFrame::captureControlBusy() {
    return g_captureControlDepth > 0;
}

void CMainFrame::deferDeviceChange() {
    g_deviceChangeDeferred = true;
}

int CMainFrame::exposureSliderPosition(float milliseconds) {
    // Single precision, as the slider has always been placed: 199.94 ms is the right end.
    const float position = std::floor(milliseconds * 100.0f / 199.94f);
    return static_cast<int>(std::clamp(position, 0.0f, 100.0f));
}

void CMainFrame::SetExposureSlider(const QString& text, float milliseconds) {
    if (m_wndRibbonBar == nullptr) {
        return;
    }
    if (auto* edit = m_wndRibbonBar->element(ID_RIBBON_MAN)) {
        edit->setText(text);
    }
    if (auto* slider = m_wndRibbonBar->element(ID_RIBBON_EXPOSURE_SLIDER)) {
        slider->setPosition(exposureSliderPosition(milliseconds));
    }
}

void CMainFrame::setButtonCaption(int id, const QString& caption) {
    if (m_wndRibbonBar != nullptr) {
        if (auto* e = m_wndRibbonBar->element(id)) {
            e->setCaption(caption);
        }
    }
}

void CMainFrame::OnStartStopCapture() {
    const CaptureControlScope scope;
    m_files.m_strSourceSerial = QStringLiteral("000000");
    m_files.m_fileBackgroundSubtracted = false;
    setWindowTitle(QStringLiteral("PC-Lumetra"));
    if (m_acquisition.m_bCapturing != 0) {
        stopCapture();
    } else {
        startCapture();
    }
    finishCaptureToggle();
}

void CMainFrame::stopGrabbing() {
    CCameraDevice* camera = GetCurrentCamera();
    camera->m_grabStopRequest = true;
    // The grab thread sees the request within one transfer; a silent camera cannot hold the GUI.
    waitServing([camera] { return !camera->m_running; }, std::chrono::milliseconds(2000));
}

bool CMainFrame::startCapture() {
    // Without a camera in the list the current one is the stand-by camera, which is never
    // opened: there is nothing to start, and nothing changes.
    if (!cameraListed() || g_captureStarting) {
        return false;
    }
    CCameraDevice* camera = GetCurrentCamera();
    if (m_acquisition.m_processingEnded == 0 && !camera->m_externalTrigger) {
        messageBox(kTooFast, BoxButtons::Ok, BoxIcon::Warning);
        camera->m_grabStopRequest = true;
        waitServing([camera] { return !camera->m_running; }, std::chrono::milliseconds(100));
        m_acquisition.m_stopRequested = 1;
        m_acquisition.m_bCapturing = 0;
        return false;
    }
    if (lumetra::shell::frameHosts().system().acLineStatus() == 0) {
        messageBox(kPowerWarning, BoxButtons::Ok, BoxIcon::Warning);
    }
    const int firmware = camera->m_identity[CameraIdentity::kFirmwareMajor] * 100 +
                         camera->m_identity[CameraIdentity::kFirmwareMinor];
    if (firmware < kMinimumFirmware) {
        messageBox(firmwareWarningText().toStdString(), BoxButtons::Ok, BoxIcon::Warning);
    }
    m_files.m_imagesFromFile = false;
    camera->m_frameRequested = false;

    if (!startGrabbing(*camera)) {
        return false;
    }

    m_acquisition.m_bufferOffset = 0;
    startCaptureTimer();

    if (auto* measure = m_pView != nullptr
                            ? dynamic_cast<CTabMeasure*>(m_pView->page(CLumetraView::kHome))
                            : nullptr) {
        resizeMeasureToCamera(*measure, *camera);
    }
    m_acquisition.m_stopRequested = 0;
    startProcessing();

    m_acquisition.m_bCapturing = 1;
    m_captureButtonImage = kImageStop;
    if (m_wndRibbonBar != nullptr) {
        if (auto* e = m_wndRibbonBar->element(ID_RIBBON_CONNECTION)) {
            QString label = e->caption();
            label.replace(QStringLiteral("Connected"), QStringLiteral("Streaming"));
            e->setCaption(label);
        }
    }
    auto& links = lumetra::shell::frameHosts().remoteLinks();
    if (links.multiCamMasterOpen()) {
        links.sendMultiCamStart();
    }
    return true;
}

void CMainFrame::stopCapture() {
    const bool retrigger = m_acquisition.m_bExternalTrigger != 0;
    if (retrigger) {
        ToggleExternalTrigger();
    }
    stopGrabbing();
    m_acquisition.m_stopRequested = 1;
    stopProcessing();
    m_acquisition.m_bCapturing = 0;
    // What the capture's threads freed (their scratch, the frames in flight) goes back.
    lumetra::platform::returnFreedMemory();
    // A background still counting down can no longer be taken.
    AbandonBackgroundCapture();
    if (m_captureTimer != nullptr) {
        m_captureTimer->stop();
    }
    m_link.m_connectionState = ConnectionState::Connected;
    m_captureButtonImage = kImageStart;
    if (m_acquisition.m_2dHighResolution == 0) {
        refreshViewsAfterCapture();
    } else if (m_pTab2D != nullptr) {
        // The live frames reach a hidden 2D page not at all, a shown one only as fast as it
        // draws: the stopped image is converted here, so that the page, its picture and the
        // report show the image the measurement holds when the page is opened.
        const auto lock = m_acquisition.lockCurrentImage();
        m_pTab2D->ShowImage(m_acquisition.m_currentImage);
    }
    UpdateConnectionButton();
    auto& links = lumetra::shell::frameHosts().remoteLinks();
    if (links.multiCamMasterOpen()) {
        links.sendMultiCamStop();
    }
    if (retrigger) {
        ToggleExternalTrigger();
    }
}

void CMainFrame::finishCaptureToggle() {
    if (m_pTab3D != nullptr) {
        m_pTab3D->UpdateToolbarImages(0);
    }
    if (m_pTab2D != nullptr) {
        m_pTab2D->UpdateToolbarImages(0);
    }
    refreshGraphToolbars();
}

void CMainFrame::StartAcquisition() {
    const CaptureControlScope scope;
    auto* setup = m_pView != nullptr
                      ? dynamic_cast<CTabCamSetup*>(m_pView->page(CLumetraView::kCamSetup))
                      : nullptr;
    CCameraDevice* camera = GetCurrentCamera();
    if (setup != nullptr) {
        setup->SetAveraging(0);
    }
    camera->m_averaging = 0;
    if (m_acquisition.m_bCapturing != 0 || !cameraListed() || g_captureStarting) {
        return;
    }
    camera->m_frameRequested = false;
    if (!startGrabbing(*camera)) {
        return;
    }
    m_acquisition.m_bufferOffset = 0;
    startCaptureTimer();
    auto* measure = m_pView != nullptr
                        ? dynamic_cast<CTabMeasure*>(m_pView->page(CLumetraView::kHome))
                        : nullptr;
    if (measure != nullptr) {
        for (int id : {kMeasureDefinitionBox, kMeasureCenterBox, kMeasureOrientationBox}) {
            if (QWidget* box = measure->item(id)) {
                box->setEnabled(false);
            }
        }
        resizeMeasureToCamera(*measure, *camera);
    }
    m_acquisition.m_stopRequested = 0;
    startProcessing();
    m_acquisition.m_bCapturing = 1;
}

void CMainFrame::StopAcquisition() {
    const CaptureControlScope scope;
    if (m_acquisition.m_bCapturing == 0) {
        messageBox(kAlreadyStopped, BoxButtons::Ok, BoxIcon::Error);
        return;
    }
    stopGrabbing();
    m_acquisition.m_stopRequested = 1;
    stopProcessing();
    m_acquisition.m_bCapturing = 0;
    // What the capture's threads freed (their scratch, the frames in flight) goes back.
    lumetra::platform::returnFreedMemory();
    // A background still counting down can no longer be taken.
    AbandonBackgroundCapture();
    if (m_captureTimer != nullptr) {
        m_captureTimer->stop();
    }
    m_link.m_connectionState = ConnectionState::Connected;
    if (m_acquisition.m_2dHighResolution == 0) {
        refreshViewsAfterCapture();
    }
    if (auto* measure = m_pView != nullptr
                            ? dynamic_cast<CTabMeasure*>(m_pView->page(CLumetraView::kHome))
                            : nullptr) {
        for (int id : {kMeasureDefinitionBox, kMeasureCenterBox, kMeasureOrientationBox}) {
            if (QWidget* box = measure->item(id)) {
                box->setEnabled(true);
            }
        }
    }
}

std::intptr_t CMainFrame::OnRemoteCapture(std::uintptr_t wParam) {
    using lumetra::remote::RemoteCaptureAction;
    const auto action = lumetra::remote::remoteCaptureAction(
        wParam, m_acquisition.m_bCapturing != 0, m_link.m_bPipelineActive != 0,
        m_link.m_bMultiCamSlave != 0);
    if (action != RemoteCaptureAction::None) {
        OnStartStopCapture();
    }
    return 0;
}

void CMainFrame::ToggleExternalTrigger() {
    m_acquisition.m_bExternalTrigger = m_acquisition.m_bExternalTrigger != 0 ? 0 : 1;
    const bool on = m_acquisition.m_bExternalTrigger != 0;
    if (!cameraListed()) {
        return;
    }
    CCameraDevice* camera = GetCurrentCamera();
    camera->m_externalTrigger = on;
    {
        auto lock = camera->LockRegisters();
        camera->m_lpszRegisters[CameraControlBlock::kExternalExposure] = on ? 1 : 0;
    }
    if (!on) {
        auto& imageReady = lumetra::platform::NamedEvent::get("IMAGE_READY");
        camera->m_bytesAssembled = 0;
        camera->m_settingsDirty = true;
        camera->m_newFrame = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        camera->StopAcquisition();
        // The processing thread waits for this event without a time-out in trigger mode.
        imageReady.set();
    }
}

void CMainFrame::OnVideoTrigger() {
    m_acquisition.m_videoTrigger = !m_acquisition.m_videoTrigger;
    if (auto* setup = m_pView != nullptr
                          ? dynamic_cast<CTabCamSetup*>(m_pView->page(CLumetraView::kCamSetup))
                          : nullptr) {
        setup->SetVideoTrigger(m_acquisition.m_videoTrigger);
    }
}

void CMainFrame::disconnectFromCamera() {
    const CaptureControlScope scope;
    // After an unplug the grab thread may have ended already while capture is still on: the stop
    // is the same.
    if (m_acquisition.m_bCapturing != 0) {
        OnStartStopCapture();
    } else if (GetCurrentCamera()->m_running) {
        stopGrabbing();
    }
    // The processing thread may still be asking the lost camera for its next frame, which it
    // keeps doing for seconds: it ends, its boxes and calls served meanwhile, before the camera
    // is released below.
    m_acquisition.m_stopRequested = 1;
    m_acquisition.stopProcessingThread();
    if (m_acquisition.m_subtractBackground != 0) {
        m_acquisition.m_subtractBackground = 0;
        if (auto* setup = m_pView != nullptr
                              ? dynamic_cast<CTabCamSetup*>(m_pView->page(CLumetraView::kCamSetup))
                              : nullptr) {
            setup->setBackgroundSubtraction(false);
        }
    }
    // A grab thread still ending (a restart after an unplug) may show a box: served here until
    // it has ended, so that releasing the camera's joins cannot wait for the GUI thread.
    {
        CCameraDevice* camera = GetCurrentCamera();
        camera->m_grabStopRequest = true;
        waitServing([camera] { return camera->CaptureThreadEnded(); }, std::chrono::seconds(30));
    }
    // Capture and its threads have ended above, so the settings can be written at once.
    SaveLastSettings();
    lumetra::camera::ReleaseCameras(g_cameraList);
    m_files.m_strCameraSerial = QStringLiteral("000000");
    m_link.m_connectionState = ConnectionState::Disconnected;
    setButtonCaption(ID_RIBBON_CAPTURE, QStringLiteral("Start Capture \t (fps: 0.0)"));
    m_connectionButtonImage = kImageDisconnected;
    setButtonCaption(ID_RIBBON_CONNECTION, QStringLiteral("Connect"));
}

void CMainFrame::showConnectionState() {
    if (m_files.m_bBusy != 0) {
        return;
    }
    QString serial;
    {
        auto hold = LockCameraList();
        if (!cameraListed()) {
            m_connectionButtonImage = kImageDisconnected;
            setButtonCaption(ID_RIBBON_CONNECTION, QStringLiteral("Connect"));
            return;
        }
        serial = QString::fromStdString(GetCurrentCamera()->m_identity.serialChars());
    }
    const QString separator = QStringLiteral("  \t ");
    switch (m_link.m_connectionState) {
    case ConnectionState::Disconnected:
        m_connectionButtonImage = kImageDisconnected;
        setButtonCaption(ID_RIBBON_CONNECTION, QStringLiteral("Connect"));
        break;
    case ConnectionState::Connected:
        m_connectionButtonImage = kImageConnected;
        setButtonCaption(ID_RIBBON_CONNECTION, QStringLiteral("Connected") + separator + serial);
        break;
    case ConnectionState::Streaming:
        m_connectionButtonImage = kImageConnected;
        setButtonCaption(ID_RIBBON_CONNECTION, QStringLiteral("Streaming") + separator + serial);
        break;
    case ConnectionState::StreamingLit:
        m_connectionButtonImage = kImageStreamingLit;
        setButtonCaption(ID_RIBBON_CONNECTION, QStringLiteral("Streaming") + separator + serial);
        break;
    default:
        break;
    }
    unsetCursor();
}

// Until the frame has its processing thread these keep capture control whole: no frames are
// processed, and the timer only blinks the connection button.
void CMainFrame::startProcessing() {
    m_acquisition.startProcessingThread();
}

void CMainFrame::stopProcessing() {
    m_acquisition.stopProcessingThread();
}

void CMainFrame::refreshViewsAfterCapture() {
    RefreshViewsAfterStop();
}

void CMainFrame::startCaptureTimer() {
    if (m_captureTimer == nullptr) {
        m_captureTimer = new QTimer(this);
        connect(m_captureTimer, &QTimer::timeout, this, &CMainFrame::onCaptureTimer);
    }
    m_captureTimer->start(kCaptureTimerMs);
}

bool CMainFrame::captureTimerActive() const {
    return m_captureTimer != nullptr && m_captureTimer->isActive();
}

void CMainFrame::onCaptureTimer() {
    if (m_acquisition.m_bCapturing != 0) {
        OnStatusTimer();
    }
}
