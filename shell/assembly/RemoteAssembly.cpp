#include "shell/assembly/RemoteAssembly.h"

#include "analysis/CTabMeasure.h"
#include "analysis/CTabTracking.h"
#include "analysis/CTabXY.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CImageRecord.h"
#include "platform/MessageCall.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/FramePages.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/remote/FramePipeContext.h"
#include "shell/remote/PipeResultBoard.h"
#include "shell/remote/RemoteControl.h"

#include <QObject>

#include <memory>

namespace lumetra::assembly {

namespace {

using lumetra::remote::FramePipeContext;
using lumetra::remote::PipeResultBoard;
using lumetra::remote::PipeResultSnapshot;
using lumetra::remote::RemoteControl;

CTabMeasure* measurePage(CMainFrame& frame) {
    CLumetraView* view = frame.GetActiveView();
    return view != nullptr ? qobject_cast<CTabMeasure*>(view->page(CLumetraView::kHome)) : nullptr;
}

// Read on a server thread: the camera list is held against a rebuild while its current camera's
// exposure (an atomic) is read.
double currentExposureSeconds() {
    const auto lock = LockCameraList(g_cameraList);
    return GetCurrentCamera()->m_exposure.load();
}

std::string currentCameraSerial() {
    const auto lock = LockCameraList(g_cameraList);
    return GetCurrentCamera()->m_identity.serialChars();
}

// The results of the current image as the measure page last computed them, in the form the
// image record keeps them (the orientation follows the page's orientation mode).
void publishMeasurement(CMainFrame& frame, PipeResultBoard& board) {
    CTabMeasure* page = measurePage(frame);
    if (page == nullptr) {
        return;
    }
    CImageRecord r;
    page->FillImageRecord(r);
    // The divergence as the record carries it: its own diameters, the focal length in force.
    const CTabDivergence* divergence = shell::divergencePageOf(frame.GetActiveView());
    if (divergence != nullptr) {
        analysis::DivergenceModel::FillImageRecord(r, divergence->model().focalLength().load());
    }
    board.update([&](PipeResultSnapshot& s) {
        s.divergencePagePublishes = divergence != nullptr;
        s.divergenceX = r.m_divergenceX;
        s.divergenceY = r.m_divergenceY;
        s.centroidX = r.m_centroidX;
        s.centroidY = r.m_centroidY;
        s.peakSaturation = r.m_peakSaturation;
        s.diameterX = r.m_diameterX;
        s.diameterY = r.m_diameterY;
        s.effectiveDiameter = r.m_effectiveDiameter;
        s.ellipticity = r.m_ellipticity;
        s.orientation = r.m_orientation;
        s.peakX = r.m_peakX;
        s.peakY = r.m_peakY;
        s.peakToAverageX = r.m_peakToAverageX;
        s.peakToAverageY = r.m_peakToAverageY;
        s.measureDiameterX = r.m_diameterX;
        s.measureDiameterY = r.m_diameterY;
    });
}

void publishProfile(const CXYGraph& g, const std::string& equation,
                    PipeResultSnapshot::Profile& p) {
    p.pointerValue = g.m_pointerValue.y;
    p.hasData = g.m_dataPresent != 0;
    p.logScale = g.m_logScale != 0 && g.m_logApplied != 0;
    p.pointerDistance = static_cast<double>(g.m_pointerValue.x * g.m_pixelSize);
    p.gaussianFit = g.m_fitPercent;
    p.roughness = g.m_roughnessPercent;
    p.fwhm = g.m_halfMaximumLevel;
    p.oneOverE2 = g.m_oneOverE2Level;
    p.gaussianEquation = equation;
}

// The crosshair graphs' figures and the tracking figures, as the pages hold them now, shown or
// not.
void publishGraphs(CMainFrame& frame, PipeResultBoard& board) {
    CTabXY* xy = frame.tabXY();
    CTabTracking* tracking = frame.tabTracking();
    board.update([&](PipeResultSnapshot& s) {
        s.crosshairPagePublishes = xy != nullptr;
        s.trackingPagePublishes = tracking != nullptr;
        if (xy != nullptr) {
            publishProfile(xy->graphX(), xy->GetGaussianEquationX(), s.profileX);
            publishProfile(xy->graphY(), xy->GetGaussianEquationY(), s.profileY);
        }
        if (tracking != nullptr) {
            const auto& f = tracking->graph().figures();
            s.trackMeanX = f.meanX;
            s.trackMeanY = f.meanY;
            s.trackLastX = f.lastX;
            s.trackLastY = f.lastY;
            s.trackAzimuth = f.azimuth;
            s.trackDelta = f.delta;
            s.trackDeltaX = f.deltaX;
            s.trackDeltaY = f.deltaY;
            s.trackRms = f.rms;
            s.trackSamples = f.samples;
        }
    });
}

void hideOptionPages(CMainFrame& frame) {
    const std::pair<int*, int> pages[] = {
        {&frame.optionPages().divergence, ID_BUTTON_DIVERGENCE},
        {&frame.optionPages().relative, ID_BUTTON_RELATIVE},
        {&frame.optionPages().lensCalibration, ID_BUTTON_CL_CALIBRATION},
        {&frame.optionPages().fixedCrosshair, ID_BUTTON_FIXED_CROSSHAIR}};
    for (auto [shown, command] : pages) {
        if (*shown != 0) {
            frame.OnCommand(command);
        }
    }
}

void resetM2MeasureCombo(CMainFrame& frame) {
    CTabMeasure* page = measurePage(frame);
    if (page != nullptr && page->model().definition() != 0) {
        page->SetDefinitionSelection(0);
        page->OnDefinitionChange();
    }
}

// The frame as the remote commands reach it.
class ProgramPipeFrameHost final : public lumetra::remote::PipeFrameHost {
public:
    ProgramPipeFrameHost(CMainFrame& frame, PipeResultBoard& board)
        : m_frame(frame), m_board(board) {}
    platform::MessageReceiver& receiver() override { return m_frame; }
    bool hasCamera() override { return shell::frameHosts().camera().hasCamera(); }
    bool connectionPending() override { return shell::frameHosts().camera().connectionPending(); }
    bool waitForConnection(std::chrono::milliseconds limit) override {
        return shell::frameHosts().camera().waitForConnection(limit);
    }
    std::string currentCameraSerial() override { return assembly::currentCameraSerial(); }
    bool isCapturing() override { return m_frame.acquisition().m_bCapturing != 0; }
    bool backgroundSubtractionOn() override {
        return m_frame.acquisition().m_subtractBackground != 0;
    }
    bool handlesMessage(unsigned message) override { return m_frame.handlesMessage(message); }
    void toggleExternalTrigger() override { m_frame.OnCommand(ID_BUTTON_TRIGGER); }
    bool showDisplayPage(int page) override { return m_frame.ShowOptionTab(page); }
    void showXYGaussianFit() override {
        m_frame.SetXYDisplayOption(0);
        publishGraphs(m_frame, m_board);
    }
    void setXYLogScale(bool logarithmic) override {
        m_frame.SetXYLogScale(logarithmic);
        publishGraphs(m_frame, m_board);
    }
    void showXYHalfMaximumMarks() override { m_frame.ShowXYLevelLines(true); }
    void showXYOneOverE2Marks() override { m_frame.ShowXYLevelLines(false); }
    void startBackgroundCapture() override { m_frame.StartBackgroundCapture(); }
    void stopBackgroundSubtraction() override { m_frame.SwitchBackgroundOff(); }
    double exposureSeconds() override { return currentExposureSeconds(); }

private:
    CMainFrame& m_frame;
    PipeResultBoard& m_board;
};

// The rest of the frame as the remote commands' switches reach it.
class ProgramRemoteControlHost final : public lumetra::remote::RemoteControlHost {
public:
    explicit ProgramRemoteControlHost(CMainFrame& frame) : m_frame(frame) {}
    void hideOptionPages() override { assembly::hideOptionPages(m_frame); }
    void resetM2MeasureCombo() override { assembly::resetM2MeasureCombo(m_frame); }
    bool pipelineOnAtStartup() const override { return m_frame.startup().pipelineOnStartup; }

private:
    CMainFrame& m_frame;
};

// What the remote control of one frame is made of; the servers go first when it is destroyed.
struct FrameRemote {
    explicit FrameRemote(CMainFrame& f)
        : frame(f), pipeFrame(f, board), context(pipeFrame, board), controlHost(f),
          control(context, controlHost) {}

    CMainFrame& frame;
    PipeResultBoard board;
    ProgramPipeFrameHost pipeFrame;
    FramePipeContext context;
    ProgramRemoteControlHost controlHost;
    RemoteControl control;
};

std::unique_ptr<FrameRemote> g_remote;

void copyFlags(CMainFrame& frame, const RemoteControl& control) {
    frame.link().m_bPipelineActive = control.m_bPipelineActive ? 1 : 0;
    frame.link().m_bPipelineToggleAllowed = control.m_bPipelineToggleAllowed;
    frame.m2Session().setSendsDiameter(control.m_bSendDiameterToM2);
    frame.link().m_bMultiCamSlave = control.m_bMultiCamSlave ? 1 : 0;
    frame.link().m_sharedMemory = control.m_bSharedMemory ? 1 : 0;
    frame.link().m_bMultiCamMasterOpen = control.m_bMultiCamMasterOpen ? 1 : 0;
}

// Ends the servers: from here on their handlers' calls to the frame return at once.
void endRemote() {
    if (g_remote) {
        platform::beginShutdown();
        g_remote.reset();
    }
}

} // namespace

lumetra::remote::RemoteControl* remoteControl() {
    return g_remote ? &g_remote->control : nullptr;
}

bool runRemoteCommand(CMainFrame& frame, int commandId) {
    RemoteControl* control = remoteControl();
    if (control == nullptr) {
        return false;
    }
    switch (commandId) {
    case ID_BUTTON_PIPELINE:
        control->OnPipeline();
        break;
    case ID_M2_SEND_DIAMETER:
        control->OnSendDiameterToM2();
        break;
    case ID_MULTI_CAM_SLAVE:
        control->OnMultiCamSlave();
        break;
    case ID_MULTI_CAM_MASTER:
        control->OnMultiCamMaster();
        break;
    case ID_SHARED_MEMORY:
        control->OnSharedMemory();
        break;
    default:
        return false;
    }
    copyFlags(frame, *control);
    return true;
}

// A notice that finds the slave gone closes the master client; the frame's flags follow, so the
// ribbon and the processing thread no longer take this instance for linked.
void notifyRemoteCaptureStarted() {
    if (g_remote) {
        g_remote->control.SendMultiCamStart();
        copyFlags(g_remote->frame, g_remote->control);
    }
}

void notifyRemoteCaptureStopped() {
    if (g_remote) {
        g_remote->control.SendMultiCamStop();
        copyFlags(g_remote->frame, g_remote->control);
    }
}

namespace {

// The links as the frame asks for them: before the frame's servers exist (and after the close)
// there is no link, and no peer to ask.
class ProgramRemoteLinksHost final : public shell::RemoteLinksHost {
public:
    void graphResultsChanged() override {
        if (g_remote) {
            publishGraphs(g_remote->frame, g_remote->board);
        }
    }
    void measurementChanged() override {
        if (g_remote) {
            publishMeasurement(g_remote->frame, g_remote->board);
        }
    }
    bool multiCamMasterOpen() const override {
        const RemoteControl* control = remoteControl();
        return control != nullptr && control->m_bMultiCamMasterOpen;
    }
    void sendMultiCamStart() override { notifyRemoteCaptureStarted(); }
    void sendMultiCamStop() override { notifyRemoteCaptureStopped(); }
    void closeInstanceLinks() override {
        if (g_remote) {
            g_remote->control.closeClients();
            copyFlags(g_remote->frame, g_remote->control);
        }
    }
    void startPipelineOnStartup() override {
        if (g_remote) {
            runRemoteCommand(g_remote->frame, ID_BUTTON_PIPELINE);
        }
    }
    // The M2 lens calibration asks the other instance for its diameters; its reset closes the
    // link. The flags follow, as a failed request closes the client too.
    double requestRemoteDiameterX() override {
        if (!g_remote) {
            return -1.0;
        }
        const double d = g_remote->control.RequestRemoteDiameterX();
        copyFlags(g_remote->frame, g_remote->control);
        return d;
    }
    double requestRemoteDiameterY() override {
        if (!g_remote) {
            return -1.0;
        }
        const double d = g_remote->control.RequestRemoteDiameterY();
        copyFlags(g_remote->frame, g_remote->control);
        return d;
    }
    void closeM2Client() override {
        if (g_remote) {
            g_remote->control.ClearM2Calibration();
            copyFlags(g_remote->frame, g_remote->control);
        }
    }
};

ProgramRemoteLinksHost g_remoteLinksHost;

} // namespace

void installRemoteBeforeFrame() {
    shell::frameHosts().install(g_remoteLinksHost);
}

void installRemoteOnFrame(CMainFrame& frame) {
    g_remote.reset(); // a frame before this one has already ended its servers
    CMainFrame* f = &frame;
    g_remote = std::make_unique<FrameRemote>(frame);

    installRemoteBeforeFrame();
    // The close joins the servers once the message call has begun shutting down.
    shell::frameHosts().joinAtShutdown().add([] { endRemote(); });
    // A frame destroyed without its close takes its servers with it.
    QObject::connect(&frame, &QObject::destroyed, [] { endRemote(); });
    // The pages answer from the start, with their empty graphs.
    publishGraphs(frame, g_remote->board);
    // Each measurement's messages leave the latest results where the value queries read them.
    for (unsigned message : {UM_BEAM_DIAMETERS, UM_BEAM_CENTROID, UM_BEAM_ORIENTATION}) {
        frame.setMessageHandler(message, [f](std::uintptr_t, std::intptr_t) {
            if (g_remote) {
                publishMeasurement(*f, g_remote->board);
            }
            return std::intptr_t{0};
        });
    }
}

} // namespace lumetra::assembly
