#pragma once

#include <cstdint>
#include <string>

class StageSettingModel;

// What the stage scan needs of the page that hosts it (the manual M2 page) and, through it, of
// the frame: its controls, the camera, the beam level, the M2 list and the dialogs. Every call
// comes on the GUI thread; the workers reach it through the message call.
class StageHost {
public:
    virtual ~StageHost() = default;

    // Controls of the page by id (1101 START, 1102 STOP, 1103 SETTINGS, 1251 distance edit,
    // 1253 Add, 1264/1265 jogs, 1451 RUN M2 SETUP, 1059 START ISO SCAN, 1104 STOP of the
    // set-up row, 1465 CANCEL BACKGROUND).
    virtual void enableControl(int id, bool enabled) = 0;
    virtual void showControl(int id, bool shown) = 0;
    // Edit 1251 ("%.2f").
    virtual void showDistance(double distanceMm) = 0;
    virtual void enableListControls(bool enabled) = 0;
    // The page's own enable rules, over the controls the stage gave back: START and SETTINGS
    // stay disabled until a background has been taken.
    virtual void applyButtonRules() = 0;
    // The measure page's diameter-definition and crosshair-orientation lists.
    virtual void enableMeasureLists(bool enabled) = 0;
    // The outlook pane's 2D page, and the manual M2 curve repainted.
    virtual void showScanDisplay() = 0;

    virtual bool cameraOpen() = 0;
    virtual bool capturing() = 0;
    virtual void startCapture() = 0;
    virtual bool autoExposure() = 0;
    virtual bool m2AdvancedMode() = 0;
    // Camera flag, "Auto" checked, "Manual" cleared, exposure edit disabled.
    virtual void switchAutoExposureOn() = 0;
    virtual int averagingCount() = 0;
    virtual double exposureMs() = 0;
    virtual double frameRate() = 0; // frames per second
    // Frames processed so far; safe to read from any thread.
    virtual std::uint64_t framesProcessed() = 0;
    virtual double peakSaturation() = 0; // percent of full scale

    // The M2 list: one beam of the current image at a distance, CALCULATE M2, a new run.
    virtual void addCurrentBeam(double distanceMm) = 0;
    virtual void calculateM2() = 0;
    virtual void clearForNewRun() = 0;
    // The frame's two M2 scan flags.
    virtual void clearM2ScanFlags() = 0;

    // Modal dialogs. The Stage Settings dialog edits `model` and answers whether it ended
    // with OK (its OK or START button).
    virtual bool editStageSettings(StageSettingModel& model) = 0;
    virtual void showDoneDialog() = 0; // CM2DoneDlg
    // CWarningDialog with Cancel and Continue: true for Continue.
    virtual bool askContinue(const std::string& text) = 0;
    // CDialogInfoBkgd: the setup's end notice.
    virtual void showSetupNotice(const std::string& text, bool canceled) = 0;

    // The M2 Setup's needs.
    virtual int beamCount() = 0;
    virtual int imageListCount() = 0;
    // CDialogAutoScan: 0x0101, 0x0100, 0 or -1 for Cancel.
    virtual int chooseAutoScan() = 0;
    virtual void saveBeamFile() = 0;
    virtual void ensureImageBuffer(int images) = 0;
    // The larger of the last computation's two waist positions (mm of distance), and the
    // larger diameter of the last added beam (µm).
    virtual double largerWaistPosition() = 0;
    virtual double lastBeamDiameter() = 0;
    virtual double wavelengthNm() = 0;
    // "Subtract Background" (it asks to block the laser) and its state.
    virtual void subtractBackground() = 0;
    virtual bool backgroundSubtractionOn() = 0;
    virtual bool backgroundDeclined() = 0;
    virtual void clearBackgroundDeclined() = 0;
    // UnblockLaserDialog, centred on the main window.
    virtual void showUnblockLaser(bool shown) = 0;
    // The view shows its "Setup" page.
    virtual void showSetupPage() = 0;
};
