// The camera list, the camera search and connection, capture control and the two acquisition
// pages joined to the frame and the view.
#include "analysis/CTabMeasure.h"
#include "analysis/MeasureModel.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CCameraSelector.h"
#include "camera/CTabCamSetup.h"
#include "camera/CameraConnection.h"
#include "camera/CameraListSetupHost.h"
#include "camera/CameraSearch.h"
#include "camera/usb/UsbBackend.h"
#include "display/CTab2D.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageCall.h"
#include "resources/CommandIds.h"
#include "resources/TabCamSetupIds.h"
#include "shell/CAboutCamera.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/CameraDeviceStartup.h"
#include "shell/FrameHosts.h"
#include "shell/FramePages.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"

#include <QPointer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace lumetra::assembly {

namespace {

// The measure page's view of the frame. The measurement may run on the processing thread: what
// it reads here are plain flags.
class FrameMeasureHost : public analysis::MeasureHost {
public:
    platform::MessageReceiver* mainWindow() override { return CMainFrame::instance(); }
    bool capturing() const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->acquisition().m_bCapturing != 0;
    }
    bool videoTriggerHolds(float peakSaturation) const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->acquisition().videoTriggerHolds(peakSaturation);
    }
    bool centreEntersTracking(float peakSaturation) const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->acquisition().centreEntersTracking(peakSaturation);
    }
    int currentCameraBits() const override { return GetCurrentCamera()->m_bits; }
    bool fourMegapixelSensor() const override { return g_fourMegapixelSensor; }
    bool twoDPageShown() const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->is2DPageShown();
    }
    // Delivered on the GUI thread after a change of the crosshair centre.
    void refresh2DToolbar() override {
        const CMainFrame* frame = CMainFrame::instance();
        if (frame != nullptr && frame->tab2D() != nullptr) {
            frame->tab2D()->UpdateToolbarImages(0);
        }
    }
    // After an option of the page changed (GUI thread): the keys go to the frame again, not to
    // the list that was changed.
    void focusMainFrame() override {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->setFocus(Qt::OtherFocusReason);
        }
    }
    // The custom level in force (GUI thread): the current record, which the quick save, the
    // report and the data log read, carries it from now on.
    void setCurrentRecordCustomPercent(float percent) override {
        if (CMainFrame* frame = CMainFrame::instance()) {
            const auto lock = frame->acquisition().lockCurrentImage();
            frame->acquisition().m_currentImage.m_customPercent = percent;
        }
    }
    bool backgroundSubtraction() const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->acquisition().m_subtractBackground != 0;
    }
};

// The set-up page's view of the program: the camera list, and the frame's capture, IR filter, M2
// tools, ribbon and pages.
class FrameSetupHost : public camera::CameraListSetupHost {
public:
    FrameSetupHost() : CameraListSetupHost(g_cameraList) {}

    bool capturing() const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->acquisition().m_bCapturing != 0;
    }
    bool irFilterOn() const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->acquisition().m_irFilter != 0;
    }
    bool m2ToolsOpen() const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->m2Session().toolsOpen() != 0;
    }
    void reapplyFixedCrosshairOrigin() override;
    void setProfileGraphPixelSize(float micrometres) override {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->setProfileGraphPixelSize(micrometres);
        }
    }
    void showRibbonExposure(const std::string& text, int sliderPosition) override;
    // The acquisition threads take a moved area over at their next frame.
    void settleAfterOffset() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    void showLensCalibration() override;
};

// From the moment a search lists the cameras it found until it has connected one (and so loaded
// its settings) or given up. A remote command that acts on the camera in between waits for the
// end, or its effect would be undone by the settings the connection loads.
class PendingConnection {
public:
    void begin() {
        std::lock_guard lock(m_mutex);
        m_pending = true;
    }
    void end() {
        {
            std::lock_guard lock(m_mutex);
            m_pending = false;
        }
        m_ended.notify_all();
    }
    bool pending() const {
        std::lock_guard lock(m_mutex);
        return m_pending;
    }
    bool waitForEnd(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_ended.wait_for(lock, limit, [this] { return !m_pending; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_pending = false;
};

struct Acquisition {
    PendingConnection connection;
    FrameMeasureHost measureHost;
    FrameSetupHost setupHost;
    shell::CameraDeviceStartup startup{g_cameraList};
    QPointer<CTabCamSetup> setupPage;
    // The search's host outlives it: the search goes first.
    std::unique_ptr<camera::CameraSearchHost> searchHost;
    std::unique_ptr<camera::CameraSearch> search;
    usb::HotplugSubscription hotplug;
};

Acquisition& acquisition() {
    static Acquisition state;
    return state;
}

CTabCamSetup* setupPage() {
    return acquisition().setupPage.data();
}

void FrameSetupHost::reapplyFixedCrosshairOrigin() {
    CMainFrame* frame = CMainFrame::instance();
    if (CTabFixedCrosshair* page =
            frame != nullptr ? shell::fixedCrosshairPageOf(frame->GetActiveView()) : nullptr) {
        page->ApplyOriginX();
        page->ApplyOriginY();
    }
}

void FrameSetupHost::showRibbonExposure(const std::string& text, int /*sliderPosition*/) {
    CMainFrame* frame = CMainFrame::instance();
    CTabCamSetup* page = setupPage();
    if (frame != nullptr && page != nullptr) {
        frame->SetExposureSlider(QString::fromStdString(text), page->model().m_exposureMs);
    }
}

void FrameSetupHost::showLensCalibration() {
    CMainFrame* frame = CMainFrame::instance();
    if (frame == nullptr) {
        return;
    }
    if (frame->optionPages().lensCalibration == 0) {
        frame->OnCommand(ID_BUTTON_CL_CALIBRATION);
    } else if (CLumetraView* view = frame->GetActiveView()) {
        view->setActiveTab(3 + (frame->optionPages().divergence != 0 ? 1 : 0) +
                           (frame->optionPages().relative != 0 ? 1 : 0));
    }
}

// Runs `work` on the GUI thread and waits for it (directly when already there).
void onGui(const std::function<void()>& work) {
    if (auto* dispatcher = platform::GuiMessageDispatcher::instance()) {
        dispatcher->runOnGuiThread(work);
    } else {
        work();
    }
}

// The cameras found by a search replace the listed ones on the GUI thread, where the pages read
// the list; the enumeration itself runs on the search thread in a list of its own.
void enumerateInto(bool serviceMode) {
    CCameraList found;
    EnumerateCameras(serviceMode, found);
    onGui([&found] {
        camera::ReleaseCameras(g_cameraList);
        {
            std::unique_lock rebuild(g_cameraList.m_rebuildMutex);
            std::lock_guard fields(g_cameraList.m_fieldsMutex);
            g_cameraList.m_cameras = std::move(found.m_cameras);
            g_cameraList.m_index = 0;
        }
        std::lock_guard fields(g_cameraList.m_fieldsMutex);
        if (!g_cameraList.m_cameras.empty()) {
            // Listed now, connected later in this search: on the GUI thread, as the remote
            // commands' camera check, so that none falls between the two.
            acquisition().connection.begin();
            DestroyStandbyCamera(g_cameraList);
            g_fourMegapixelSensor = g_cameraList.m_cameras.front()->m_fourMegapixel;
        }
    });
}

void sendToView(unsigned message) {
    if (CMainFrame* frame = CMainFrame::instance()) {
        platform::sendMessage(frame->GetActiveView(), message);
    }
}

// The search in the program, with the options as they stood when it began.
class ProgramCameraSearchHost final : public camera::CameraSearchHost {
public:
    ProgramCameraSearchHost(bool commandLineDone, bool service, bool autoConnect, bool minimize)
        : m_commandLineDone(commandLineDone), m_service(service), m_autoConnect(autoConnect),
          m_minimize(minimize) {}
    bool commandLineDone() override { return m_commandLineDone; }
    bool serviceMode() override { return m_service; }
    bool autoConnect() override { return m_autoConnect; }
    bool minimizeOnStartup() override { return m_minimize; }
    void showSearchNotice(bool shown) override {
        sendToView(shown ? UM_SHOW_SEARCH_DEVICE : UM_HIDE_SEARCH_DEVICE);
    }
    void enumerate(bool serviceMode) override { enumerateInto(serviceMode); }
    std::optional<int> selectCamera(int current) override {
        std::optional<int> chosen;
        onGui([&] {
            CCameraSelector selector(CMainFrame::instance());
            selector.m_selected = current;
            if (selector.DoModal() == IDOK) {
                chosen = selector.m_selected;
            }
        });
        return chosen;
    }
    void connect(int index) override {
        if (CMainFrame* f = CMainFrame::instance()) {
            f->GetActiveView()->ConnectCamera(index);
        }
        acquisition().connection.end();
    }
    void releaseCameras() override {
        onGui([] {
            camera::ReleaseCameras(g_cameraList);
            if (CMainFrame* f = CMainFrame::instance()) {
                f->files().m_strCameraSerial = QStringLiteral("000000");
                f->UpdateConnectionButton();
            }
        });
        acquisition().connection.end();
    }
    void openUtilityTools() override { sendToView(UM_OPEN_UTILITY_TOOLS); }
    void checkForUpdates() override { theApp.CheckForUpdates(); }
    void minimize() override {
        onGui([] {
            if (CMainFrame* f = CMainFrame::instance()) {
                f->showMinimized();
            }
        });
    }
    void finished() override { acquisition().connection.end(); }

private:
    const bool m_commandLineDone;
    const bool m_service;
    const bool m_autoConnect;
    const bool m_minimize;
};

void startCameraSearch() {
    auto& state = acquisition();
    if (state.search && state.search->running()) {
        return;
    }
    CMainFrame* frame = CMainFrame::instance();
    if (frame == nullptr) {
        return;
    }
    camera::ReleaseCameras(g_cameraList);
    // The options are read here, on the GUI thread, as they stand when the search begins.
    const bool commandLineDone = theApp.m_bCommandLineDone != 0;
    const bool service = theApp.m_bServiceMode != 0;
    const bool autoConnect = frame->startup().autoConnect;
    const bool minimize = frame->startup().minimizeOnStartup;

    if (state.search) {
        state.search->join();
        state.search.reset();
    }
    state.searchHost =
        std::make_unique<ProgramCameraSearchHost>(commandLineDone, service, autoConnect, minimize);
    state.search = std::make_unique<camera::CameraSearch>(g_cameraList, *state.searchHost);
    state.search->start();
}

// Start-up step: the current camera's state copied into the set-up page.
void copyCameraToSetupPage() {
    CTabCamSetup* page = setupPage();
    if (page == nullptr) {
        return;
    }
    CCameraDevice* camera = GetCurrentCamera();
    auto& model = page->model();
    const int factor = camera->m_pixelFactor;
    const bool area = camera->m_areaActive;
    model.m_areaWidth = (area ? camera->m_area.width() : camera->m_width) * factor;
    model.m_areaHeight = (area ? camera->m_area.height() : camera->m_height) * factor;
    model.m_areaLeft = 0;
    model.m_areaTop = 0;
    model.m_exposureMs = camera->m_exposure * 1000.0f;
    model.m_gain = camera->m_gain;
    model.m_gainMax = 10.0f;
    model.m_gainMin = 1.0f;
    page->SetAutoExposure(true);
    camera->m_autoExposure = true;
    model.setEditText(res::camsetup::kExposureEdit,
                      QString::asprintf("%2f", model.m_exposureMs).toStdString());
    page->ApplyExposureTime(true);
    page->ApplyGain();
    model.WriteControls();
    page->refresh();
}

void applySetupDefaults(const shell::CamSetupDefaults& defaults) {
    CTabCamSetup* page = setupPage();
    if (page == nullptr) {
        return;
    }
    auto& model = page->model();
    model.m_areaWidth = defaults.width;
    model.m_areaHeight = defaults.height;
    model.m_areaLeft = defaults.left;
    model.m_areaTop = defaults.top;
    model.m_exposureMs = static_cast<float>(defaults.exposureMs);
    model.m_gain = static_cast<float>(defaults.gain);
    model.WriteControls();
    page->refresh();
}

// What the about box shows of the current camera, when the driver reports one.
std::optional<AboutCameraInfo> currentCameraInfo() {
    if (GetCameraCount() < 1) {
        return std::nullopt;
    }
    const auto hold = LockCameraList();
    const CameraIdentity& identity = GetCurrentCamera()->m_identity;
    AboutCameraInfo info;
    info.model = GetCameraModelName();
    info.serial = identity.serialChars();
    info.firmware = std::to_string(identity[CameraIdentity::kFirmwareMajor]) + "." +
                    std::to_string(identity[CameraIdentity::kFirmwareMinor]);
    info.description = GetCameraDescription();
    return info;
}

// Stops capture and every acquisition thread before the frame saves and closes.
void stopAcquisitionForClose() {
    CMainFrame* frame = CMainFrame::instance();
    if (frame != nullptr) {
        if (frame->acquisition().m_bCapturing != 0) {
            frame->OnStartStopCapture();
        }
        frame->acquisition().stopProcessingThread();
    }
    auto hold = LockCameraList();
    CCameraDevice* camera = GetCurrentCamera();
    camera->m_grabStopRequest = true;
    camera->JoinCaptureThread();
}

// The camera list, the current camera and its connection, as the frame asks for them.
class ProgramCameraHost final : public shell::CameraHost {
public:
    bool hasCamera() const override {
        std::lock_guard lock(g_cameraList.m_fieldsMutex);
        return !g_cameraList.m_cameras.empty();
    }
    bool currentCameraPresent() const override {
        auto hold = LockCameraList();
        {
            std::lock_guard lock(g_cameraList.m_fieldsMutex);
            if (g_cameraList.m_cameras.empty()) {
                return true; // the stand-by camera cannot go away
            }
        }
        return GetCurrentCamera()->IsConnected();
    }
    bool currentCameraOnUsb2() const override { return !GetCurrentCamera()->m_superSpeed; }
    bool fourMegapixelSensor() const override { return g_fourMegapixelSensor.load(); }
    void disconnectCamera() override {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->disconnectFromCamera();
        }
    }
    void updateConnectionButton() override {
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->showConnectionState();
        }
    }
    bool connectionPending() const override { return acquisition().connection.pending(); }
    bool waitForConnection(std::chrono::milliseconds limit) override {
        return acquisition().connection.waitForEnd(limit);
    }
    void stopAcquisition() override { stopAcquisitionForClose(); }
};

class ProgramStartupHost final : public shell::StartupHost {
public:
    shell::StartupCamera* startupCamera() override { return &acquisition().startup; }
    void applySetupDefaults(const shell::CamSetupDefaults& defaults) override {
        assembly::applySetupDefaults(defaults);
    }
    void copyCameraToSetupPage() override { assembly::copyCameraToSetupPage(); }
};

// The frame's background subtraction colours the dialogs' results; the About box describes the
// current camera.
class ProgramDialogsHost final : public shell::DialogsHost {
public:
    bool resultsInRed() const override {
        const CMainFrame* frame = CMainFrame::instance();
        return frame != nullptr && frame->acquisition().m_subtractBackground == 0;
    }
    std::optional<AboutCameraInfo> aboutCameraInfo() const override { return currentCameraInfo(); }
};

ProgramCameraHost g_cameraHost;
ProgramStartupHost g_startupHost;
ProgramDialogsHost g_dialogsHost;

} // namespace

void installAcquisitionBeforeFrame() {
    CLumetraView::setPageFactory(CLumetraView::kHome,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     return new CTabMeasure(acquisition().measureHost, parent);
                                 });
    CLumetraView::setPageFactory(CLumetraView::kCamSetup,
                                 [](const CLumetraView::PageInfo&, QWidget* parent) -> QWidget* {
                                     auto* page = new CTabCamSetup(acquisition().setupHost, parent);
                                     acquisition().setupPage = page;
                                     return page;
                                 });
    CLumetraView::setCameraSearchStarter(startCameraSearch);
    auto& hosts = shell::frameHosts();
    hosts.install(g_cameraHost);
    hosts.install(g_startupHost);
    hosts.install(g_dialogsHost);
    hosts.joinAtShutdown().add([] {
        if (auto& search = acquisition().search) {
            search->join();
        }
    });
}

void installDeviceChangeOnFrame(CMainFrame& frame) {
    auto& state = acquisition();
    state.hotplug = usb::UsbBackend::active()->subscribe([](const usb::HotplugEvent&) {
        // Called on the bus's own thread, which must not wait: the frame hears of the change on
        // the GUI thread, as of any change of the device nodes.
        platform::postWork([] {
            if (CMainFrame* frame = CMainFrame::instance()) {
                frame->OnDeviceChange(CMainFrame::kDevNodesChanged);
            }
        });
    });
    QObject::connect(&frame, &QObject::destroyed, [] { acquisition().hotplug.reset(); });
}

void installAcquisitionOnFrame(CMainFrame& frame) {
    frame.setMessageHandler(UM_REMOTE_CAPTURE, [&frame](std::uintptr_t wParam, std::intptr_t) {
        return frame.OnRemoteCapture(wParam);
    });
}

} // namespace lumetra::assembly
