#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumetra::shell {

// Everything the ribbon's enable, check and label rules read, taken from the frame and the camera
// list once per ribbon refresh so that every command is judged on the same state.
struct CommandStateSnapshot {
    bool busy = false;             // a report print sequence runs
    bool capturing = false;        //
    bool animating = false;        // the buffer animation runs
    int bufferCount = 0;           // images held by the main image buffer
    bool hasCamera = false;        // the camera list holds at least one camera
    bool cameraConnected = false;  // a camera has been connected since start
    bool settingsFileBusy = false; // a settings file is being read or written
    bool devicePresent = false;    // the current camera's device is open and on the bus
    bool m2AccessoryMode = false;
    bool showSavedM2 = false;
    bool m2ToolsOpen = false;
    bool sendDiameterToM2 = false; // the M2 diameter server runs
    bool videoTrigger = false;
    bool autoExposure = false;    // of the current camera
    bool externalTrigger = false; // of the current camera
    int m2ImageCount = 0;

    bool fileImageSubtracted = false;
    bool subtractBackground = false;
    bool haveBackground = false;
    bool smoothing = false;
    bool despeckle = false;
    bool irFilter = false;
    bool m2Correction = false;
    bool normalize = false;
    bool logging = false;
    bool turbo = false;
    bool highResolution2D = false;
    bool rendered2DImage = false; // the 2D display holds a rendered image

    bool pipelineOnStartup = false;
    bool autoConnect = false;
    bool minimizeOnStartup = false;

    bool divergencePage = false;
    bool relativePage = false;
    bool lensCalibrationPage = false;
    bool fixedCrosshairPage = false;
    bool contactSupportPage = false;
    bool pipelineActive = false;
    bool pipelineToggleAllowed = true;

    bool m2Advanced = false;
    bool realTimeM2Mode = false;
    bool stageCalibrationMode = false;
    bool calibrationAtLensMode = false;
    // The M2 list page's own buttons ("Clear All", "Load", "Export", "Save").
    bool m2ClearAllEnabled = false;
    bool m2LoadEnabled = false;
    bool m2ExportEnabled = false;
    bool m2SaveEnabled = false;

    bool multiCamSlave = false;
    bool multiCamMasterOpen = false;
    bool sharedMemory = false;
    int twoWayChoice = 0; // 1 or 2 once chosen

    bool updateCheckDisabled = false;
    bool printPreviewShown = false;
    int look = 0; // the application look in use (205..219)

    double framesPerSecond = 0.0;
    // The image-index edit's display work.
    bool bufferDisplayDirty = false;
    int bufferOffset = 0;
    int bufferIndex = 0; // ring position: slot of the record added last
};

// What the update handler of one command sets. An empty optional leaves that part of the element
// as it is.
struct CommandState {
    bool enabled = true;
    std::optional<bool> checked;
    bool radio = false; // the check is a radio mark (the looks)
    std::optional<std::string> label;
};

// The enable, check and label rule of every ribbon command. Commands without a rule stay enabled
// and are otherwise left alone.
class CommandStateRules {
public:
    static CommandState evaluate(int id, const CommandStateSnapshot& s);
    // The ids that have a rule of their own.
    static const std::vector<int>& ruledIds();

    // The capture button's label, or none when the rules leave it alone.
    static std::optional<std::string> captureLabel(const CommandStateSnapshot& s);
    // The number the image-index edit shows when the buffer display is dirty, else none.
    static std::optional<std::string> imageIndexText(const CommandStateSnapshot& s);
};

} // namespace lumetra::shell
