/*
 * Judges ribbon commands from a snapshot of the program's state and touches nothing else, so the
 * same snapshot gives the same answer. evaluate picks the rule by command id and builds its result
 * with the small helpers below; it takes the capture button's label from captureLabel, while
 * imageIndexText stands apart from it. An empty check or label means "leave the element as it is",
 * which differs from a check of false, which clears the mark. ruledIds repeats the ids of
 * evaluate's cases by hand, so a new case needs an entry there too.
 */
#include "shell/CommandStateRules.h"

#include "resources/CommandIds.h"

#include <charconv>
#include <cmath>

namespace lumetra::shell {

namespace {

// Sets the enable state alone; check and label stay empty, so what the element shows is kept.
CommandState enabledIf(bool enabled) {
    CommandState state;
    state.enabled = enabled;
    return state;
}

// Passing std::nullopt as the check leaves the mark alone, while false removes it.
CommandState enabledChecked(bool enabled, std::optional<bool> checked) {
    CommandState state;
    state.enabled = enabled;
    state.checked = checked;
    return state;
}

// A filter-like switch: while busy it is only disabled, otherwise enabled with its flag.
CommandState switchUnlessBusy(const CommandStateSnapshot& s, bool flag) {
    if (s.busy) {
        return enabledIf(false);
    }
    return enabledChecked(true, flag);
}

// Check mark that follows the camera only when there is one and it has been connected.
std::optional<bool> cameraCheck(const CommandStateSnapshot& s, bool flag) {
    // Both are needed because cameraConnected stays set once a camera has been connected, even
    // when the list is empty now.
    if (s.hasCamera && s.cameraConnected) {
        return flag;
    }
    return std::nullopt;
}

// Fixed-point text in the C locale whatever locale the process runs in.
std::string formatFixed(double value, int decimals) {
    // A NaN or an infinity is shown as zero, so the label never reads "nan" or "inf".
    if (!std::isfinite(value)) {
        value = 0.0;
    }
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // std::to_chars writes no terminating zero, so the end of the text comes from result.ptr.
    return std::string(text, result.ptr);
}

// Looser than the capture button's enable rule: animation and an absent device disable the button
// but do not stop its label from being refreshed.
bool captureLabelApplies(const CommandStateSnapshot& s) {
    return !s.busy && s.cameraConnected && !s.settingsFileBusy && s.hasCamera && !s.showSavedM2;
}

} // namespace

CommandState CommandStateRules::evaluate(int id, const CommandStateSnapshot& s) {
    // Short names for the snapshot fields that many rules share. N is the only one computed here:
    // it is true from one buffered image upwards.
    const bool B = s.busy, C = s.capturing, A = s.animating, N = s.bufferCount > 0;
    const bool K = s.hasCamera, P = s.cameraConnected, M = s.m2AccessoryMode;
    const bool T = s.m2ToolsOpen, Q = s.sendDiameterToM2;
    const bool unlessB = !B; // for checks that are left alone while busy
    // Gives the flag while idle and an empty check while busy, so a running report sequence leaves
    // the mark as it was.
    auto checkUnlessBusy = [&](bool flag) {
        return unlessB ? std::optional<bool>(flag) : std::nullopt;
    };

    switch (id) {
    case ID_RIBBON_CAPTURE: {
        // The label is set apart from the enable state. During an animation, for example, the
        // button is disabled while captureLabel may still supply a text.
        CommandState state = enabledIf(!B && P && !s.settingsFileBusy && K && !s.showSavedM2 &&
                                       !A && s.devicePresent);
        state.label = captureLabel(s);
        return state;
    }
    case ID_RIBBON_SUBTRACT_BG:
        // Checked for either source of subtraction: images saved with the background already
        // removed, or subtraction switched on now.
        return enabledChecked(!B, checkUnlessBusy(s.fileImageSubtracted || s.subtractBackground));
    case ID_RIBBON_CAPTURE_BG:
        // Needs a running capture and subtraction still off. Once subtraction is on, the button is
        // disabled and checked at the same time.
        return enabledChecked(!B && C && !s.subtractBackground,
                              checkUnlessBusy(s.subtractBackground));
    case ID_RIBBON_LOAD_BG:
        // The constant false clears the mark at each refresh, busy or not, so loading, saving and
        // toggling the background never stay checked.
        return enabledChecked(!B && !C, false);
    case ID_RIBBON_SAVE_BG:
        return enabledChecked(!B && !C && s.haveBackground, false);
    case ID_RIBBON_TOGGLE_BG:
        return enabledChecked(!B && s.haveBackground, false);
    case ID_RIBBON_AUTO_EXPOSURE:
        // Busy blocks this only while a camera is listed. With busy set, no camera listed, an
        // earlier connection and no video trigger, the command stays enabled and cameraCheck
        // leaves its mark alone.
        return enabledChecked(!(B && K) && P && !s.videoTrigger, cameraCheck(s, s.autoExposure));
    case ID_RIBBON_MAN:
    case ID_RIBBON_EXPOSURE_SLIDER:
        // The manual exposure controls give way to automatic exposure; the video trigger does not
        // matter to them here.
        return enabledIf(!(B && K) && P && !s.autoExposure);
    case ID_RIBBON_VIDEO_TRIGGER:
        // Open M2 tools lock the switch, but its mark goes on following the flag.
        return enabledChecked(!T, s.videoTrigger);
    case ID_RIBBON_VT:
        return enabledIf(s.videoTrigger);
    case ID_EDIT_IMG_INDEX:
    case ID_RIBBON_PREVIOUS_IMAGE:
    case ID_RIBBON_NEXT_IMAGE:
    case ID_RIBBON_CLEAR_BUFFER:
        // Moving through the buffer or clearing it needs at least one image and neither a capture
        // nor an animation changing what is shown.
        return enabledIf(!B && !C && !A && N);
    case ID_RIBBON_ANIMATE:
        // A is left out of the enable rule on purpose of use: a running animation must stay
        // switchable from its own button, which A also marks as checked.
        return enabledChecked(!B && !C && N, A);
    case ID_EDIT_IMG_SIZE:
        return enabledIf(!B && !C && !A);
    case ID_RIBBON_FILTERS:
        // The group is marked when at least one of these four is on; normalize does not count.
        // Unlike the single switches below, the group's mark is also set while busy.
        return enabledChecked(!B, s.despeckle || s.smoothing || s.irFilter || s.m2Correction);
    case ID_BUTTON_FILTER:
        return switchUnlessBusy(s, s.smoothing);
    case ID_BUTTON_SPECKLE_FILTER:
        return switchUnlessBusy(s, s.despeckle);
    case ID_BUTTON_IR:
        return switchUnlessBusy(s, s.irFilter);
    case ID_BUTTON_M2_CORRECTION:
        return switchUnlessBusy(s, s.m2Correction);
    case ID_BUTTON_NORMALIZE:
        return switchUnlessBusy(s, s.normalize);
    case ID_BUTTON_TRIGGER:
        // The same busy and camera condition as automatic exposure, but without regard to the
        // video trigger.
        return enabledChecked(!(B && K) && P, cameraCheck(s, s.externalTrigger));
    case ID_RIBBON_OPEN_FILE:
    case ID_RIBBON_SAVE_SETTINGS:
    case ID_RIBBON_LOAD_SETTINGS:
    case ID_RIBBON_DEFAULT_SETTINGS:
        // Settings and image files are exchanged only while idle, though an empty buffer is no
        // obstacle, unlike for the image saving commands that follow.
        return enabledIf(!B && !C && !A);
    case ID_RIBBON_SAVE_QUICK:
    case ID_RIBBON_SAVE_CURRENT:
    case ID_RIBBON_SAVE_ALL:
        return enabledIf(!B && !C && N && !A);
    case ID_BUTTON_START_ACQUISITION: {
        CommandState state =
            enabledChecked(!B && C && N && !A, checkUnlessBusy(s.logging && C && N && !A));
        state.label = s.logging ? "Stop Data \t Acquisition" : "Start Data \t Acquisition";
        return state;
    }
    case ID_RIBBON_PRINT_REPORT:
    case ID_PRINT_REPORT_INFO:
        // Printing needs a rendered 2D image, whereas the custom report below asks for accessory
        // mode to be off instead. Both are closed while the M2 tools are open.
        return enabledIf(!B && !C && !A && N && !T && s.rendered2DImage);
    case ID_RIBBON_CUSTOM_REPORT:
        return enabledIf(!B && !C && !A && N && !M && !T);
    case ID_BUTTON_M2_REPORT:
        // The M2 report needs at least five images: a count of 4 keeps it disabled, 5 enables it.
        return enabledIf(!B && s.m2ImageCount > 4 && !C && T);
    case ID_RIBBON_STARTUP_SETTINGS:
        // The group's mark shows that at least one of the three start-up options is set; these
        // commands stay enabled even while busy.
        return enabledChecked(true, s.pipelineOnStartup || s.autoConnect || s.minimizeOnStartup);
    case ID_RIBBON_PIPELINE_ON_STARTUP:
        return enabledChecked(true, s.pipelineOnStartup);
    case ID_RIBBON_AUTO_CONNECT:
        return enabledChecked(true, s.autoConnect);
    case ID_RIBBON_MINIMIZE:
        return enabledChecked(true, s.minimizeOnStartup);
    case ID_BUTTON_SHOW_HIDE_OPTIONS:
        // The mark sums up the optional pages and the pipeline, and is set even while the button
        // itself is disabled.
        return enabledChecked(!B && !M, s.divergencePage || s.relativePage ||
                                            s.lensCalibrationPage || s.fixedCrosshairPage ||
                                            s.pipelineActive);
    case ID_SHOW_ALL_OPTIONS:
    case ID_HIDE_ALL_OPTIONS:
        // These two are actions without a state, so their mark is cleared, but only while they are
        // enabled; otherwise it is left alone.
        return enabledChecked(!B && !M, (B || M) ? std::nullopt : std::optional<bool>(false));
    case ID_BUTTON_DIVERGENCE:
        return enabledChecked(!B && !M, s.divergencePage);
    case ID_BUTTON_RELATIVE:
        return enabledChecked(!B && !M, s.relativePage);
    case ID_BUTTON_FIXED_CROSSHAIR:
        return enabledChecked(!B && !M, s.fixedCrosshairPage);
    case ID_BUTTON_CL_CALIBRATION:
        return enabledChecked(!B && !M, s.lensCalibrationPage);
    case ID_BUTTON_PIPELINE:
        // The pipeline has a further gate of its own besides the two that the option pages share.
        return enabledChecked(!B && !M && s.pipelineToggleAllowed, s.pipelineActive);
    case ID_BUTTON_2D_HD:
        // The 2D resolution and turbo can be switched only between captures, while their marks
        // always follow the flags.
        return enabledChecked(!B && !C, s.highResolution2D);
    case ID_BUTTON_TURBO:
        return enabledChecked(!B && !C, s.turbo);
    case ID_BUTTON_M2_TOOLS:
        // The tools cannot be toggled in accessory mode or while the diameter server runs; being
        // busy does not matter here.
        return enabledChecked(!M && !Q, T);
    case ID_BUTTON_M2_ADVANCED:
        return enabledChecked(!Q, s.m2Advanced);
    case ID_EDIT_IMG_INDEX_M2:
    case ID_BUTTON_M2_NEXT:
        return enabledIf(!B && T && !C && !A && s.m2ImageCount > 0);
    case ID_BUTTON_M2_PREVIOUS:
        return enabledIf(!B && T && !C && s.m2ImageCount > 0);
    case ID_BUTTON_M2_CLEAR:
        // This and the next three rules mirror the M2 list page's own buttons, and also need the
        // tools open and no report sequence running.
        return enabledIf(!B && T && s.m2ClearAllEnabled);
    case ID_BUTTON_M2_OPEN_FILE:
        return enabledIf(!B && T && s.m2LoadEnabled);
    case ID_BUTTON_M2_EXPORT:
        return enabledIf(!B && T && s.m2ExportEnabled);
    case ID_BUTTON_M2_SAVE:
        return enabledIf(!B && T && s.m2SaveEnabled);
    case ID_EDIT_IMG_SIZE_M2:
        return enabledIf(false);
    case ID_BUTTON_CAPTION:
    case ID_RIBBON_ABOUT:
        return enabledIf(!B);
    case ID_BUTTON_HELP:
        return enabledChecked(!B, s.contactSupportPage);
    case ID_BUTTON_CONTACT_SUPPORT:
        // Stays available while busy, unlike the help button, which shows the same mark.
        return enabledChecked(true, s.contactSupportPage);
    case ID_BUTTON_UPDATE:
        return enabledIf(!s.updateCheckDisabled);
    case ID_M2_MODE:
        // Sending the diameter counts as an M2 mode for the mark, even when m2AccessoryMode is
        // off.
        return enabledChecked(!T, M || Q);
    case ID_M2_STAGE_CALIBRATION:
        // The pattern of the M2 modes: while an accessory mode is on, a mode's command stays
        // enabled only if its own flag is set, so it can still be switched off. With M and only
        // realTimeM2Mode set, real time stays enabled and stage calibration is disabled.
        return enabledChecked(N && (!M || s.stageCalibrationMode), s.stageCalibrationMode);
    case ID_M2_REAL_TIME:
        return enabledChecked(N && (!M || s.realTimeM2Mode), s.realTimeM2Mode);
    case ID_M2_CALIBRATION_AT_LENS:
        return enabledChecked(N && (!M || s.calibrationAtLensMode), s.calibrationAtLensMode);
    case ID_M2_SEND_DIAMETER:
        return enabledChecked(N && (!M || Q), Q);
    case ID_M2_SAVE_LENS_DIAMETER:
        // No flag of its own keeps this one enabled, so accessory mode always disables it.
        return enabledChecked(N && !M, false);
    case ID_M2_SHOW_SAVED:
        return enabledChecked(N && (!M || s.showSavedM2), s.showSavedM2);
    case ID_MULTI_CAM:
        // The group is marked when the slave, the master or the shared memory is in use.
        return enabledChecked(!B, s.multiCamSlave || s.multiCamMasterOpen || s.sharedMemory);
    case ID_MULTI_CAM_MASTER:
        return enabledChecked(!B, s.multiCamMasterOpen);
    case ID_MULTI_CAM_SLAVE:
        return enabledChecked(!B, s.multiCamSlave);
    case ID_SHARED_MEMORY:
        return enabledChecked(!B, s.sharedMemory);
    case ID_CHOICE_ONE:
        // Before a choice is made twoWayChoice is 0, which leaves both commands unchecked.
        return enabledChecked(true, s.twoWayChoice == 1);
    case ID_CHOICE_TWO:
        return enabledChecked(true, s.twoWayChoice == 2);
    case ID_FILE_PRINT:
        return enabledIf(false);
    case ID_FILE_PRINT_PREVIEW:
        return enabledChecked(!B, s.printPreviewShown);
    default:
        break;
    }
    // The looks form one unbroken id range. s.look is compared with the id itself, so it must hold
    // a command id and not an index counted from zero; a value outside the range leaves all looks
    // unchecked.
    if (id >= ID_VIEW_APPLOOK_FIRST && id <= ID_VIEW_APPLOOK_LAST) {
        CommandState state = enabledChecked(true, id == s.look);
        state.radio = true;
        return state;
    }
    return CommandState{};
}

const std::vector<int>& CommandStateRules::ruledIds() {
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the returned reference.
    static const std::vector<int> ids = [] {
        std::vector<int> list = {ID_RIBBON_CAPTURE,
                                 ID_RIBBON_SUBTRACT_BG,
                                 ID_RIBBON_CAPTURE_BG,
                                 ID_RIBBON_LOAD_BG,
                                 ID_RIBBON_SAVE_BG,
                                 ID_RIBBON_TOGGLE_BG,
                                 ID_RIBBON_AUTO_EXPOSURE,
                                 ID_RIBBON_MAN,
                                 ID_RIBBON_EXPOSURE_SLIDER,
                                 ID_RIBBON_VIDEO_TRIGGER,
                                 ID_RIBBON_VT,
                                 ID_EDIT_IMG_INDEX,
                                 ID_RIBBON_PREVIOUS_IMAGE,
                                 ID_RIBBON_NEXT_IMAGE,
                                 ID_RIBBON_CLEAR_BUFFER,
                                 ID_RIBBON_ANIMATE,
                                 ID_EDIT_IMG_SIZE,
                                 ID_RIBBON_FILTERS,
                                 ID_BUTTON_FILTER,
                                 ID_BUTTON_SPECKLE_FILTER,
                                 ID_BUTTON_IR,
                                 ID_BUTTON_M2_CORRECTION,
                                 ID_BUTTON_NORMALIZE,
                                 ID_BUTTON_TRIGGER,
                                 ID_RIBBON_OPEN_FILE,
                                 ID_RIBBON_SAVE_SETTINGS,
                                 ID_RIBBON_LOAD_SETTINGS,
                                 ID_RIBBON_DEFAULT_SETTINGS,
                                 ID_RIBBON_SAVE_QUICK,
                                 ID_RIBBON_SAVE_CURRENT,
                                 ID_RIBBON_SAVE_ALL,
                                 ID_BUTTON_START_ACQUISITION,
                                 ID_RIBBON_PRINT_REPORT,
                                 ID_PRINT_REPORT_INFO,
                                 ID_RIBBON_CUSTOM_REPORT,
                                 ID_BUTTON_M2_REPORT,
                                 ID_RIBBON_STARTUP_SETTINGS,
                                 ID_RIBBON_PIPELINE_ON_STARTUP,
                                 ID_RIBBON_AUTO_CONNECT,
                                 ID_RIBBON_MINIMIZE,
                                 ID_BUTTON_SHOW_HIDE_OPTIONS,
                                 ID_SHOW_ALL_OPTIONS,
                                 ID_HIDE_ALL_OPTIONS,
                                 ID_BUTTON_DIVERGENCE,
                                 ID_BUTTON_RELATIVE,
                                 ID_BUTTON_FIXED_CROSSHAIR,
                                 ID_BUTTON_CL_CALIBRATION,
                                 ID_BUTTON_PIPELINE,
                                 ID_BUTTON_2D_HD,
                                 ID_BUTTON_TURBO,
                                 ID_BUTTON_M2_TOOLS,
                                 ID_BUTTON_M2_ADVANCED,
                                 ID_EDIT_IMG_INDEX_M2,
                                 ID_BUTTON_M2_NEXT,
                                 ID_BUTTON_M2_PREVIOUS,
                                 ID_BUTTON_M2_CLEAR,
                                 ID_BUTTON_M2_OPEN_FILE,
                                 ID_BUTTON_M2_EXPORT,
                                 ID_BUTTON_M2_SAVE,
                                 ID_EDIT_IMG_SIZE_M2,
                                 ID_BUTTON_CAPTION,
                                 ID_RIBBON_ABOUT,
                                 ID_BUTTON_HELP,
                                 ID_BUTTON_CONTACT_SUPPORT,
                                 ID_BUTTON_UPDATE,
                                 ID_M2_MODE,
                                 ID_M2_STAGE_CALIBRATION,
                                 ID_M2_REAL_TIME,
                                 ID_M2_CALIBRATION_AT_LENS,
                                 ID_M2_SEND_DIAMETER,
                                 ID_M2_SAVE_LENS_DIAMETER,
                                 ID_M2_SHOW_SAVED,
                                 ID_MULTI_CAM,
                                 ID_MULTI_CAM_MASTER,
                                 ID_MULTI_CAM_SLAVE,
                                 ID_SHARED_MEMORY,
                                 ID_CHOICE_ONE,
                                 ID_CHOICE_TWO,
                                 ID_FILE_PRINT,
                                 ID_FILE_PRINT_PREVIEW};
        // Both ends belong to the range, as in evaluate's test for the looks.
        for (int look = ID_VIEW_APPLOOK_FIRST; look <= ID_VIEW_APPLOOK_LAST; ++look) {
            list.push_back(look);
        }
        return list;
    }();
    return ids;
}

std::optional<std::string> CommandStateRules::captureLabel(const CommandStateSnapshot& s) {
    if (!captureLabelApplies(s)) {
        return std::nullopt;
    }
    if (!s.capturing) {
        // The fixed "0.0" has the one decimal that the running label uses.
        return std::string("Start Capture \t (fps: 0.0)");
    }
    // A rate of 12.34 gives "(fps: 12.3)" after the tab.
    return "Stop Capture \t (fps: " + formatFixed(s.framesPerSecond, 1) + ")";
}

std::optional<std::string> CommandStateRules::imageIndexText(const CommandStateSnapshot& s) {
    if (!s.bufferDisplayDirty) {
        return std::nullopt;
    }
    // An empty buffer shows 0, a number that the one-based count below does not give for its first
    // image.
    if (s.bufferCount <= 0) {
        return std::string("0");
    }
    // Turns the zero-based position into a one-based number: offset 10 and index 4 show 15.
    return std::to_string(s.bufferOffset + s.bufferIndex + 1);
}

} // namespace lumetra::shell
