/*
 * Checks the rules that turn a snapshot of the program's state into what a command shows: enabled
 * or not, marked or not, and its label. Each test fills a plain snapshot, mostly starting from
 * connectedIdle(), changes some flags and asks CommandStateRules about command ids, so no window
 * or camera takes part and the tests share no state. The mark and the label are optional values,
 * and an empty one means that the ribbon leaves them as they are, which is not the same as false.
 * The capture label and the image index text are also asked for directly, because they do not
 * depend on whether their command is enabled.
 */
#include "shell/CommandStateRules.h"

#include "resources/CommandIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

using lumetra::shell::CommandState;
using lumetra::shell::CommandStateRules;
using lumetra::shell::CommandStateSnapshot;

namespace {

// A camera connected and idle, a few images in the buffer, nothing else going on.
CommandStateSnapshot connectedIdle() {
    CommandStateSnapshot s;
    s.hasCamera = true;
    s.cameraConnected = true;
    s.devicePresent = true;
    // Two conditions of the report command: it needs images in the buffer and a rendered 2D image,
    // so tests that take one away start from here.
    s.bufferCount = 3;
    s.rendered2DImage = true;
    s.look = 217;
    return s;
}

bool enabled(int id, const CommandStateSnapshot& s) {
    return CommandStateRules::evaluate(id, s).enabled;
}

// Covers only the commands that have a rule. A command without one is never in the result,
// although it counts as enabled, so it has to be checked on its own.
std::set<int> enabledAmongRuled(const CommandStateSnapshot& s) {
    std::set<int> on;
    for (int id : CommandStateRules::ruledIds()) {
        if (enabled(id, s)) {
            on.insert(id);
        }
    }
    return on;
}

} // namespace

TEST(CommandStateRules, NoCameraFoundAtStartUp) {
    CommandStateSnapshot s; // nothing connected, empty list, empty buffer
    for (int id : {ID_RIBBON_CAPTURE, ID_RIBBON_AUTO_EXPOSURE, ID_RIBBON_MAN,
                   ID_RIBBON_EXPOSURE_SLIDER, ID_BUTTON_TRIGGER}) {
        EXPECT_FALSE(enabled(id, s)) << id;
    }
    for (int id : {ID_EDIT_IMG_SIZE, ID_RIBBON_OPEN_FILE, ID_RIBBON_SAVE_SETTINGS,
                   ID_RIBBON_LOAD_SETTINGS, ID_RIBBON_DEFAULT_SETTINGS, ID_RIBBON_CONNECTION}) {
        EXPECT_TRUE(enabled(id, s)) << id;
    }
    // Without a connected camera the camera-bound checks are left alone.
    EXPECT_FALSE(CommandStateRules::evaluate(ID_RIBBON_AUTO_EXPOSURE, s).checked.has_value());
    EXPECT_FALSE(CommandStateRules::evaluate(ID_BUTTON_TRIGGER, s).checked.has_value());
}

TEST(CommandStateRules, CaptureNeedsEveryCondition) {
    const CommandStateSnapshot base = connectedIdle();
    // Proves that the starting point is enabled. Without this check each spoiled case would pass
    // even if the command were always disabled.
    EXPECT_TRUE(enabled(ID_RIBBON_CAPTURE, base));
    struct Case {
        const char* name;
        // Each case breaks one condition on a fresh copy of the base, so a failure points to a
        // single condition.
        void (*spoil)(CommandStateSnapshot&);
    } cases[] = {
        {"busy", [](CommandStateSnapshot& s) { s.busy = true; }},
        {"never connected", [](CommandStateSnapshot& s) { s.cameraConnected = false; }},
        {"settings file busy", [](CommandStateSnapshot& s) { s.settingsFileBusy = true; }},
        {"empty camera list", [](CommandStateSnapshot& s) { s.hasCamera = false; }},
        {"show saved M2", [](CommandStateSnapshot& s) { s.showSavedM2 = true; }},
        {"animating", [](CommandStateSnapshot& s) { s.animating = true; }},
        {"device gone", [](CommandStateSnapshot& s) { s.devicePresent = false; }},
    };
    for (const auto& c : cases) {
        CommandStateSnapshot s = base;
        c.spoil(s);
        EXPECT_FALSE(enabled(ID_RIBBON_CAPTURE, s)) << c.name;
    }
}

TEST(CommandStateRules, DuringCapture) {
    CommandStateSnapshot s = connectedIdle();
    s.capturing = true;
    // With a background in memory the toggle is offered, while loading and saving one are still
    // refused, so a missing background cannot be the reason for the refusal.
    s.haveBackground = true;
    for (int id : {ID_RIBBON_OPEN_FILE, ID_RIBBON_SAVE_SETTINGS, ID_RIBBON_LOAD_SETTINGS,
                   ID_RIBBON_DEFAULT_SETTINGS, ID_RIBBON_SAVE_QUICK, ID_RIBBON_SAVE_CURRENT,
                   ID_RIBBON_SAVE_ALL, ID_RIBBON_PREVIOUS_IMAGE, ID_RIBBON_NEXT_IMAGE,
                   ID_RIBBON_CLEAR_BUFFER, ID_EDIT_IMG_INDEX, ID_EDIT_IMG_SIZE, ID_BUTTON_TURBO,
                   ID_BUTTON_2D_HD, ID_RIBBON_LOAD_BG, ID_RIBBON_SAVE_BG, ID_RIBBON_ANIMATE,
                   ID_RIBBON_PRINT_REPORT}) {
        EXPECT_FALSE(enabled(id, s)) << id;
    }
    // The capture command has to stay enabled, or a running capture could not be stopped from the
    // ribbon.
    for (int id : {ID_RIBBON_CAPTURE_BG, ID_BUTTON_START_ACQUISITION, ID_RIBBON_CAPTURE,
                   ID_RIBBON_TOGGLE_BG, ID_BUTTON_FILTER}) {
        EXPECT_TRUE(enabled(id, s)) << id;
    }
    // While the background is being captured its own command is spent.
    s.subtractBackground = true;
    EXPECT_FALSE(enabled(ID_RIBBON_CAPTURE_BG, s));
}

TEST(CommandStateRules, BusyLeavesOnlyTheSurvivors) {
    CommandStateSnapshot s = connectedIdle();
    s.busy = true;
    // ID_RIBBON_VT is enabled only with the video trigger on; setting it here lets that command
    // show up among the survivors.
    s.videoTrigger = true;
    // The comparison is exact in both directions. A new ruled command that ignores the busy flag
    // has to be added here, and one that stops ignoring it has to be removed.
    std::set<int> expected = {ID_RIBBON_VIDEO_TRIGGER,
                              ID_RIBBON_VT,
                              ID_RIBBON_STARTUP_SETTINGS,
                              ID_RIBBON_PIPELINE_ON_STARTUP,
                              ID_RIBBON_AUTO_CONNECT,
                              ID_RIBBON_MINIMIZE,
                              ID_BUTTON_M2_TOOLS,
                              ID_BUTTON_M2_ADVANCED,
                              ID_BUTTON_CONTACT_SUPPORT,
                              ID_BUTTON_UPDATE,
                              ID_M2_MODE,
                              ID_M2_STAGE_CALIBRATION,
                              ID_M2_REAL_TIME,
                              ID_M2_CALIBRATION_AT_LENS,
                              ID_M2_SEND_DIAMETER,
                              ID_M2_SAVE_LENS_DIAMETER,
                              ID_M2_SHOW_SAVED,
                              ID_CHOICE_ONE,
                              ID_CHOICE_TWO};
    for (int look = ID_VIEW_APPLOOK_FIRST; look <= ID_VIEW_APPLOOK_LAST; ++look) {
        expected.insert(look);
    }
    EXPECT_EQ(enabledAmongRuled(s), expected);
    EXPECT_TRUE(enabled(ID_RIBBON_CONNECTION, s));

    // The filter switches are only disabled: their marks stay as they were.
    s.smoothing = true;
    for (int id : {ID_BUTTON_FILTER, ID_BUTTON_SPECKLE_FILTER, ID_BUTTON_IR,
                   ID_BUTTON_M2_CORRECTION, ID_BUTTON_NORMALIZE, ID_RIBBON_SUBTRACT_BG}) {
        EXPECT_FALSE(CommandStateRules::evaluate(id, s).checked.has_value()) << id;
    }
}

TEST(CommandStateRules, CameraControlsFollowConnectionAloneWithEmptyList) {
    // With an empty list the busy flag makes no difference: the four combinations give disabled,
    // enabled, disabled, enabled, following the connection.
    for (bool busy : {false, true}) {
        for (bool connected : {false, true}) {
            CommandStateSnapshot s;
            s.busy = busy;
            s.cameraConnected = connected;
            s.hasCamera = false;
            for (int id : {ID_RIBBON_AUTO_EXPOSURE, ID_RIBBON_MAN, ID_RIBBON_EXPOSURE_SLIDER,
                           ID_BUTTON_TRIGGER}) {
                EXPECT_EQ(enabled(id, s), connected) << id << " busy " << busy;
            }
        }
    }
    // With a camera in the list a report sequence disables them.
    CommandStateSnapshot s = connectedIdle();
    s.busy = true;
    EXPECT_FALSE(enabled(ID_RIBBON_AUTO_EXPOSURE, s));
    EXPECT_FALSE(enabled(ID_BUTTON_TRIGGER, s));
}

TEST(CommandStateRules, ExposureModesAndVideoTrigger) {
    CommandStateSnapshot s = connectedIdle();
    s.autoExposure = true;
    EXPECT_FALSE(enabled(ID_RIBBON_MAN, s));
    EXPECT_FALSE(enabled(ID_RIBBON_EXPOSURE_SLIDER, s));
    // The mark is an optional; comparing it with a bool fails for an empty one too, so this also
    // proves that a mark was given.
    EXPECT_EQ(CommandStateRules::evaluate(ID_RIBBON_AUTO_EXPOSURE, s).checked, true);
    s.autoExposure = false;
    EXPECT_TRUE(enabled(ID_RIBBON_MAN, s));
    EXPECT_EQ(CommandStateRules::evaluate(ID_RIBBON_AUTO_EXPOSURE, s).checked, false);

    // The command needs the video trigger. Once that is on, automatic exposure is locked out, and
    // opening the M2 tools then disables the trigger command itself, although its flag stays set.
    EXPECT_FALSE(enabled(ID_RIBBON_VT, s));
    s.videoTrigger = true;
    EXPECT_FALSE(enabled(ID_RIBBON_AUTO_EXPOSURE, s));
    EXPECT_TRUE(enabled(ID_RIBBON_VT, s));
    EXPECT_EQ(CommandStateRules::evaluate(ID_RIBBON_VIDEO_TRIGGER, s).checked, true);
    s.m2ToolsOpen = true;
    EXPECT_FALSE(enabled(ID_RIBBON_VIDEO_TRIGGER, s));
}

TEST(CommandStateRules, M2AccessoryMode) {
    CommandStateSnapshot s = connectedIdle();
    s.m2AccessoryMode = true;
    s.realTimeM2Mode = true;
    // Several of these, such as ID_BUTTON_M2_TOOLS and ID_M2_SHOW_SAVED, stay enabled while the
    // program is busy; the accessory mode blocks them nevertheless.
    for (int id : {ID_RIBBON_CUSTOM_REPORT, ID_BUTTON_DIVERGENCE, ID_BUTTON_RELATIVE,
                   ID_BUTTON_FIXED_CROSSHAIR, ID_BUTTON_CL_CALIBRATION, ID_BUTTON_SHOW_HIDE_OPTIONS,
                   ID_SHOW_ALL_OPTIONS, ID_HIDE_ALL_OPTIONS, ID_BUTTON_PIPELINE, ID_BUTTON_M2_TOOLS,
                   ID_M2_STAGE_CALIBRATION, ID_M2_CALIBRATION_AT_LENS, ID_M2_SAVE_LENS_DIAMETER,
                   ID_M2_SHOW_SAVED}) {
        EXPECT_FALSE(enabled(id, s)) << id;
    }
    // The mode that is on can be switched off again; the report still prints.
    EXPECT_TRUE(enabled(ID_M2_REAL_TIME, s));
    EXPECT_EQ(CommandStateRules::evaluate(ID_M2_REAL_TIME, s).checked, true);
    EXPECT_TRUE(enabled(ID_RIBBON_PRINT_REPORT, s));
    EXPECT_EQ(CommandStateRules::evaluate(ID_M2_MODE, s).checked, true);
}

TEST(CommandStateRules, ReportConditions) {
    CommandStateSnapshot s = connectedIdle();
    EXPECT_TRUE(enabled(ID_RIBBON_PRINT_REPORT, s));
    // Printing the report needs the rendered image, the custom report only a filled buffer, so the
    // two part here.
    s.rendered2DImage = false;
    EXPECT_FALSE(enabled(ID_RIBBON_PRINT_REPORT, s));
    EXPECT_TRUE(enabled(ID_RIBBON_CUSTOM_REPORT, s));
    s.bufferCount = 0;
    EXPECT_FALSE(enabled(ID_RIBBON_CUSTOM_REPORT, s));

    CommandStateSnapshot m2 = connectedIdle();
    m2.m2ToolsOpen = true;
    // The M2 report needs at least five images: 4 is one short, 5 is enough.
    m2.m2ImageCount = 4;
    EXPECT_FALSE(enabled(ID_BUTTON_M2_REPORT, m2));
    m2.m2ImageCount = 5;
    EXPECT_TRUE(enabled(ID_BUTTON_M2_REPORT, m2));
    EXPECT_FALSE(enabled(ID_RIBBON_PRINT_REPORT, m2)); // the M2 tools hold the display
}

TEST(CommandStateRules, ChecksFollowTheirFlags) {
    struct Case {
        int id;
        // A pointer to the snapshot's flag, so one loop can serve all rows. A command listed
        // twice, such as ID_RIBBON_FILTERS or ID_BUTTON_SHOW_HIDE_OPTIONS, is marked as soon as
        // any one of its listed flags is set.
        bool CommandStateSnapshot::*flag;
    } cases[] = {
        {ID_BUTTON_FILTER, &CommandStateSnapshot::smoothing},
        {ID_BUTTON_SPECKLE_FILTER, &CommandStateSnapshot::despeckle},
        {ID_BUTTON_IR, &CommandStateSnapshot::irFilter},
        {ID_BUTTON_M2_CORRECTION, &CommandStateSnapshot::m2Correction},
        {ID_BUTTON_NORMALIZE, &CommandStateSnapshot::normalize},
        {ID_RIBBON_FILTERS, &CommandStateSnapshot::despeckle},
        {ID_RIBBON_FILTERS, &CommandStateSnapshot::m2Correction},
        {ID_BUTTON_2D_HD, &CommandStateSnapshot::highResolution2D},
        {ID_BUTTON_TURBO, &CommandStateSnapshot::turbo},
        {ID_BUTTON_DIVERGENCE, &CommandStateSnapshot::divergencePage},
        {ID_BUTTON_RELATIVE, &CommandStateSnapshot::relativePage},
        {ID_BUTTON_FIXED_CROSSHAIR, &CommandStateSnapshot::fixedCrosshairPage},
        {ID_BUTTON_CL_CALIBRATION, &CommandStateSnapshot::lensCalibrationPage},
        {ID_BUTTON_SHOW_HIDE_OPTIONS, &CommandStateSnapshot::fixedCrosshairPage},
        {ID_BUTTON_SHOW_HIDE_OPTIONS, &CommandStateSnapshot::pipelineActive},
        {ID_BUTTON_PIPELINE, &CommandStateSnapshot::pipelineActive},
        {ID_BUTTON_CONTACT_SUPPORT, &CommandStateSnapshot::contactSupportPage},
        {ID_BUTTON_HELP, &CommandStateSnapshot::contactSupportPage},
        {ID_RIBBON_STARTUP_SETTINGS, &CommandStateSnapshot::autoConnect},
        {ID_RIBBON_MINIMIZE, &CommandStateSnapshot::minimizeOnStartup},
        {ID_RIBBON_SUBTRACT_BG, &CommandStateSnapshot::fileImageSubtracted},
        {ID_RIBBON_CAPTURE_BG, &CommandStateSnapshot::subtractBackground},
        {ID_BUTTON_TRIGGER, &CommandStateSnapshot::externalTrigger},
        {ID_BUTTON_M2_TOOLS, &CommandStateSnapshot::m2ToolsOpen},
        {ID_BUTTON_M2_ADVANCED, &CommandStateSnapshot::m2Advanced},
        {ID_M2_SHOW_SAVED, &CommandStateSnapshot::showSavedM2},
        {ID_MULTI_CAM, &CommandStateSnapshot::sharedMemory},
        {ID_MULTI_CAM_SLAVE, &CommandStateSnapshot::multiCamSlave},
        {ID_FILE_PRINT_PREVIEW, &CommandStateSnapshot::printPreviewShown},
        {ID_RIBBON_ANIMATE, &CommandStateSnapshot::animating},
    };
    for (const auto& c : cases) {
        CommandStateSnapshot s = connectedIdle();
        // The unmarked state is checked first and must be an explicit false, not an empty value.
        // The snapshot is new for each row, so the flag set next is the only thing that can have
        // caused the mark.
        EXPECT_EQ(CommandStateRules::evaluate(c.id, s).checked, false) << c.id;
        s.*c.flag = true;
        EXPECT_EQ(CommandStateRules::evaluate(c.id, s).checked, true) << c.id;
    }
}

TEST(CommandStateRules, FixedStatesAndRadioLooks) {
    CommandStateSnapshot s = connectedIdle();
    EXPECT_FALSE(enabled(ID_EDIT_IMG_SIZE_M2, s));
    EXPECT_FALSE(enabled(ID_FILE_PRINT, s));
    s.updateCheckDisabled = true;
    EXPECT_FALSE(enabled(ID_BUTTON_UPDATE, s));
    // The choice that is not taken gets an explicit false, so its mark is cleared when the other
    // one is picked.
    s.twoWayChoice = 2;
    EXPECT_EQ(CommandStateRules::evaluate(ID_CHOICE_ONE, s).checked, false);
    EXPECT_EQ(CommandStateRules::evaluate(ID_CHOICE_TWO, s).checked, true);

    // The look is stored as the command id itself, so evaluating 215 finds its own look chosen and
    // 216 does not. The radio flag sets such a command apart from a plain check mark.
    s.look = 215;
    const CommandState on = CommandStateRules::evaluate(215, s);
    EXPECT_TRUE(on.radio);
    EXPECT_EQ(on.checked, true);
    EXPECT_EQ(CommandStateRules::evaluate(216, s).checked, false);

    // Commands without a rule stay enabled and untouched.
    const CommandState free = CommandStateRules::evaluate(ID_RIBBON_CONNECTION, s);
    EXPECT_TRUE(free.enabled);
    EXPECT_FALSE(free.checked.has_value());
    EXPECT_FALSE(free.label.has_value());
}

TEST(CommandStateRules, M2BufferCommands) {
    CommandStateSnapshot s = connectedIdle();
    s.m2ToolsOpen = true;
    s.m2ImageCount = 2;
    EXPECT_TRUE(enabled(ID_EDIT_IMG_INDEX_M2, s));
    EXPECT_TRUE(enabled(ID_BUTTON_M2_NEXT, s));
    s.animating = true; // Previous stays usable during an animation, Next and the index do not
    EXPECT_FALSE(enabled(ID_EDIT_IMG_INDEX_M2, s));
    EXPECT_FALSE(enabled(ID_BUTTON_M2_NEXT, s));
    EXPECT_TRUE(enabled(ID_BUTTON_M2_PREVIOUS, s));

    // Saving needs two flags at once, m2SaveEnabled and m2ToolsOpen; each is missing once here.
    EXPECT_FALSE(enabled(ID_BUTTON_M2_SAVE, s));
    s.m2SaveEnabled = true;
    EXPECT_TRUE(enabled(ID_BUTTON_M2_SAVE, s));
    s.m2ToolsOpen = false;
    EXPECT_FALSE(enabled(ID_BUTTON_M2_SAVE, s));
}

TEST(CommandStateRules, CaptureButtonLabel) {
    CommandStateSnapshot s = connectedIdle();
    EXPECT_EQ(CommandStateRules::captureLabel(s), "Start Capture \t (fps: 0.0)");
    s.capturing = true;
    // The rate is shown rounded to one decimal: 27.46 becomes 27.5. While capture is off the label
    // says 0.0.
    s.framesPerSecond = 27.46;
    EXPECT_EQ(CommandStateRules::captureLabel(s), "Stop Capture \t (fps: 27.5)");
    EXPECT_EQ(CommandStateRules::evaluate(ID_RIBBON_CAPTURE, s).label,
              "Stop Capture \t (fps: 27.5)");
    // The label is kept up even while an animation disables the button.
    s.animating = true;
    EXPECT_FALSE(enabled(ID_RIBBON_CAPTURE, s));
    EXPECT_TRUE(CommandStateRules::captureLabel(s).has_value());
    // The animation is taken back first so that busy alone, and then showSavedM2 alone, accounts
    // for the missing label. Empty means that the button keeps the text it has.
    s.animating = false;
    s.busy = true;
    EXPECT_FALSE(CommandStateRules::captureLabel(s).has_value());
    s.busy = false;
    s.showSavedM2 = true;
    EXPECT_FALSE(CommandStateRules::captureLabel(s).has_value());
}

TEST(CommandStateRules, DataAcquisitionLabelAndCheck) {
    CommandStateSnapshot s = connectedIdle();
    s.capturing = true;
    EXPECT_EQ(CommandStateRules::evaluate(ID_BUTTON_START_ACQUISITION, s).label,
              "Start Data \t Acquisition");
    s.logging = true;
    CommandState state = CommandStateRules::evaluate(ID_BUTTON_START_ACQUISITION, s);
    EXPECT_EQ(state.label, "Stop Data \t Acquisition");
    EXPECT_EQ(state.checked, true);
    // Unlike the capture label, this one is still given while busy; only the mark is withheld and
    // the command disabled.
    s.busy = true;
    state = CommandStateRules::evaluate(ID_BUTTON_START_ACQUISITION, s);
    EXPECT_FALSE(state.enabled);
    EXPECT_FALSE(state.checked.has_value());
    EXPECT_EQ(state.label, "Stop Data \t Acquisition");
}

TEST(CommandStateRules, ImageIndexDisplay) {
    CommandStateSnapshot s = connectedIdle();
    s.bufferOffset = -2;
    s.bufferIndex = 4;
    // Until bufferDisplayDirty is set there is no text, which tells the caller to leave the field
    // alone.
    EXPECT_FALSE(CommandStateRules::imageIndexText(s).has_value());
    s.bufferDisplayDirty = true;
    EXPECT_EQ(CommandStateRules::imageIndexText(s), "3");
    s.busy = true; // shown whatever the enable state
    EXPECT_EQ(CommandStateRules::imageIndexText(s), "3");
    // An empty buffer shows 0 whatever index and offset say; here they are still 4 and -2.
    s.bufferCount = 0;
    EXPECT_EQ(CommandStateRules::imageIndexText(s), "0");
}
