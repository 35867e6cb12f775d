// The ribbon's commands and the remote messages that end in the same actions, joined to the frame.
// Commands of parts that are not in the program yet are left out: the frame answers them with its
// one "not available" note.
#include "resources/CommandIds.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/assembly/RemoteAssembly.h"

namespace lumetra::assembly {

namespace {

// A file dropped on a view or named on the command line, opened by the frame there is.
class ProgramDocumentHost final : public shell::DocumentHost {
public:
    void openImageFile(const std::string& path) override {
        // Without a frame the path is dropped silently; it is not kept for a frame made later.
        if (CMainFrame* frame = CMainFrame::instance()) {
            frame->OpenImageFile(QString::fromStdString(path));
        }
    }
};

ProgramDocumentHost g_documentHost;

} // namespace

void installCommandsBeforeFrame() {
    shell::frameHosts().install(g_documentHost);
}

// Fills the frame's command and message tables. Every handler holds the frame as a plain pointer,
// so none may run after that frame is destroyed.
void installCommandsOnFrame(CMainFrame& frame) {
    CMainFrame* f = &frame;
    using Member = void (CMainFrame::*)();
    // A row fits here only if its member takes no argument and returns nothing. Commands that need
    // their id, a fixed value or a fallback are bound one by one further down.
    const std::pair<int, Member> commands[] = {
        {ID_RIBBON_CONNECTION, &CMainFrame::OnConnectionButton},
        {ID_RIBBON_CAPTURE, &CMainFrame::OnStartStopCapture},
        {ID_RIBBON_VIDEO_TRIGGER, &CMainFrame::OnVideoTrigger},
        {ID_RIBBON_AUTO_EXPOSURE, &CMainFrame::OnAutoExposure},
        {ID_RIBBON_MAN, &CMainFrame::OnManualExposureEdit},
        {ID_RIBBON_EXPOSURE_SLIDER, &CMainFrame::OnExposureSlider},
        {ID_RIBBON_VT, &CMainFrame::OnTriggerSensitivity},
        {ID_EDIT_IMG_INDEX, &CMainFrame::OnImageIndex},
        {ID_RIBBON_PREVIOUS_IMAGE, &CMainFrame::OnPreviousImage},
        {ID_RIBBON_NEXT_IMAGE, &CMainFrame::OnNextImage},
        {ID_RIBBON_CLEAR_BUFFER, &CMainFrame::OnClearBuffer},
        {ID_RIBBON_ANIMATE, &CMainFrame::OnAnimate},
        {ID_EDIT_IMG_SIZE, &CMainFrame::OnBufferSize},
        {ID_EDIT_IMG_INDEX_M2, &CMainFrame::OnM2ImageIndex},
        {ID_BUTTON_M2_PREVIOUS, &CMainFrame::OnPreviousM2Image},
        {ID_BUTTON_M2_NEXT, &CMainFrame::OnNextM2Image},
        {ID_EDIT_IMG_SIZE_M2, &CMainFrame::OnM2BufferSize},
        {ID_BUTTON_TURBO, &CMainFrame::OnTurbo},
        {ID_BUTTON_2D_HD, &CMainFrame::On2DHighResolution},
        {ID_BUTTON_FILTER, &CMainFrame::OnSmoothingFilter},
        {ID_BUTTON_SPECKLE_FILTER, &CMainFrame::OnSpeckleFilter},
        {ID_BUTTON_IR, &CMainFrame::OnIRFilter},
        {ID_BUTTON_M2_CORRECTION, &CMainFrame::OnM2Correction},
        {ID_BUTTON_NORMALIZE, &CMainFrame::OnNormalize},
        {ID_BUTTON_TRIGGER, &CMainFrame::OnTrigger},
        {ID_BUTTON_DIVERGENCE, &CMainFrame::OnDivergence},
        {ID_BUTTON_RELATIVE, &CMainFrame::OnRelative},
        {ID_BUTTON_CL_CALIBRATION, &CMainFrame::OnLensCalibration},
        {ID_BUTTON_FIXED_CROSSHAIR, &CMainFrame::OnFixedCrosshair},
        {ID_BUTTON_CONTACT_SUPPORT, &CMainFrame::OnContactSupport},
        {ID_BUTTON_SHOW_HIDE_OPTIONS, &CMainFrame::OnShowHideOptions},
        {ID_SHOW_ALL_OPTIONS, &CMainFrame::OnShowAllOptions},
        {ID_HIDE_ALL_OPTIONS, &CMainFrame::OnHideAllOptions},
        {ID_BUTTON_CAPTION, &CMainFrame::OnColorLegend},
        {ID_RIBBON_ABOUT, &CMainFrame::OnAbout},
        {ID_RIBBON_OPEN_FILE, &CMainFrame::OnOpenData},
        {ID_RIBBON_SAVE_QUICK, &CMainFrame::OnSaveQuick},
        {ID_RIBBON_SAVE_CURRENT, &CMainFrame::OnSaveCurrentData},
        {ID_RIBBON_SAVE_ALL, &CMainFrame::OnSaveAllData},
        {ID_RIBBON_SUBTRACT_BG, &CMainFrame::OnSubtractBackground},
        {ID_RIBBON_CAPTURE_BG, &CMainFrame::OnCaptureBackground},
        {ID_RIBBON_LOAD_BG, &CMainFrame::OnLoadBackground},
        {ID_RIBBON_SAVE_BG, &CMainFrame::OnSaveBackground},
        {ID_RIBBON_TOGGLE_BG, &CMainFrame::OnToggleBackground},
    };
    // The member pointer is captured by value because the table is a local that is gone when this
    // function returns, long before a command arrives.
    for (const auto& [id, member] : commands) {
        frame.setCommandHandler(id, [f, member] { (f->*member)(); });
    }
    // The two-way choice: only its own check marks show it.
    frame.setCommandHandler(ID_CHOICE_ONE, [f] { f->setTwoWayChoice(1); });
    frame.setCommandHandler(ID_CHOICE_TWO, [f] { f->setTwoWayChoice(2); });
    // Three commands share one member, so the id goes along to tell them apart: ID_RIBBON_MINIMIZE
    // ends in OnStartupOption(ID_RIBBON_MINIMIZE).
    for (int id : {ID_RIBBON_PIPELINE_ON_STARTUP, ID_RIBBON_AUTO_CONNECT, ID_RIBBON_MINIMIZE}) {
        frame.setCommandHandler(id, [f, id] { f->OnStartupOption(id); });
    }

    // The pipe servers and the multi-camera link belong to the remote control.
    for (int id : {ID_BUTTON_PIPELINE, ID_M2_SEND_DIAMETER, ID_MULTI_CAM_MASTER, ID_MULTI_CAM_SLAVE,
                   ID_SHARED_MEMORY}) {
        // The remote control is looked up when the command arrives, not here, so these handlers
        // may be set before or after it is created and still work once it has been closed.
        frame.setCommandHandler(id, [f, id] {
            // runRemoteCommand has a case for each of these five ids, so false here means that no
            // remote control exists, and the user gets the note. An id added to the list above
            // also needs a case there, or it will always end in the note.
            if (!runRemoteCommand(*f, id)) {
                f->commandNotAvailable(id);
            }
        });
    }

    using Handler = std::intptr_t (CMainFrame::*)(std::uintptr_t);
    // These members take the message's first parameter as their argument, and what they return
    // becomes the answer to the message. The second parameter is ignored.
    const std::pair<unsigned, Handler> messages[] = {
        {UM_SET_DIAMETER_METHOD, &CMainFrame::OnSetDiameterMethod},
        {UM_SET_CENTER_MODE, &CMainFrame::OnSetCenterMode},
        {UM_SET_ORIENTATION_MODE, &CMainFrame::OnSetOrientationMode},
        {UM_SET_EXPOSURE_MODE, &CMainFrame::OnSetExposureMode},
        {UM_SET_EXPOSURE, &CMainFrame::OnSetExposure},
    };
    for (const auto& [message, member] : messages) {
        frame.setMessageHandler(message, [f, member](std::uintptr_t wParam, std::intptr_t) {
            return (f->*member)(wParam);
        });
    }
    // The same members serve the ribbon, so a remote toggle and a button press take one path:
    // UM_TOGGLE_IR_FILTER and ID_BUTTON_IR both end in OnIRFilter. Neither message parameter is
    // read, so a sender cannot name the state it wants.
    const std::pair<unsigned, Member> toggles[] = {
        {UM_TOGGLE_DIVERGENCE, &CMainFrame::OnDivergence},
        {UM_TOGGLE_IR_FILTER, &CMainFrame::OnIRFilter},
        {UM_TOGGLE_SMOOTHING, &CMainFrame::OnSmoothingFilter},
        {UM_TOGGLE_DESPECKLE, &CMainFrame::OnSpeckleFilter},
        {UM_TOGGLE_NORMALIZE, &CMainFrame::OnNormalize},
    };
    for (const auto& [message, member] : toggles) {
        frame.setMessageHandler(message, [f, member](std::uintptr_t, std::intptr_t) {
            (f->*member)();
            // The members return nothing while a message handler must answer with a number, so the
            // answer is 0 whatever the member did.
            return std::intptr_t{0};
        });
    }
    // Unlike the toggles above, this member has a result of its own, which is passed back as the
    // answer; it therefore cannot be a row of that table.
    frame.setMessageHandler(UM_TOGGLE_2D_PALETTE,
                            [f](std::uintptr_t, std::intptr_t) { return f->OnToggle2DPalette(); });
    frame.setMessageHandler(UM_RELOAD_BUFFER_IMAGE, [f](std::uintptr_t, std::intptr_t) {
        return f->OnReloadBufferImage();
    });
    frame.setMessageHandler(UM_ANIMATE_NEXT,
                            [f](std::uintptr_t, std::intptr_t) { return f->OnAnimateNext(); });
    // The first parameter carries the beam number, narrowed to int: a message sent with 3 loads
    // beam 3. The answer is 0 whether or not an image was loaded.
    frame.setMessageHandler(UM_LOAD_M2_BUFFER_IMAGE, [f](std::uintptr_t beam, std::intptr_t) {
        f->LoadM2BufferImage(static_cast<int>(beam));
        return std::intptr_t{0};
    });
    installCommandsBeforeFrame();
}

} // namespace lumetra::assembly
