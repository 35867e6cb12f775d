#pragma once

#include "camera/CImageBuffer.h"
#include "camera/CImageRecord.h"
#include "display/OverlayGeometry.h"
#include "files/DataLog.h"
#include "files/ImageFile.h"
#include "files/SettingsFile.h"
#include "platform/MessageCall.h"
#include "shell/AcquisitionSession.h"
#include "shell/CommandStateRules.h"
#include "shell/FilesSession.h"
#include "shell/FrameProcessingHost.h"
#include "shell/FrameState.h"
#include "shell/M2Session.h"
#include "shell/StartupConfig.h"

#include <QMainWindow>
#include <QPoint>
#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

class COutlookBar;
class CTab2D;
class CTab3D;
class CTabTracking;
class CTabXY;
struct CrosshairProfileSet;
class CLumetraView;
class CTabCamSetup;
class CTabMeasure;
class CTabAcquisition;
class CTabM2Measure;
namespace lumetra::platform {
class Archive;
}
class CCaptionDialog;
class CWaitDialog;
class CCustomReport;
class CPrintReport2D3D;
class CPrintReportM2;
class QPrinter;
class QPrintPreviewDialog;
class RibbonBar;
class QLabel;
class QTimer;
namespace lumetra::shell {
class FrameDisplayHost;
class FrameGraphHost;
class FrameM2SessionHost;
class FrameManualM2Session;
} // namespace lumetra::shell
class ManualM2Session;

// The one top-level window: the ribbon, the outlook pane of display pages on the left and the view
// with the settings pages. It owns the current image record, the image buffers and the program's
// shared flags; workers reach it only through the synchronous message call. The acquisition
// (working record, buffers, background, per-frame options, the processing thread and the data
// logging) is its AcquisitionSession.
class CMainFrame : public QMainWindow, public lumetra::platform::MessageReceiver {
    Q_OBJECT
public:
    enum DisplayPage { k3DPage = 0, k2DPage, kXYPage, kTrackingPage, kM2CurvePage, kM2Page };
    static constexpr int kDefaultLook = lumetra::shell::kDefaultApplicationLook;
    static constexpr int kForcedLook = 217;

    CMainFrame();
    ~CMainFrame() override;

    // The frame while it exists (theApp.m_pMainFrame once start-up has set it).
    static CMainFrame* instance();
    // What the manual M2 list works on.
    ManualM2Session& manualM2Session();
    // The M2 state the accessory modes, pages and lists work on.
    lumetra::shell::M2Session& m2Session() { return m_m2; }
    const lumetra::shell::M2Session& m2Session() const { return m_m2; }
    // The acquisition the frame runs: its state, processing thread and data logging.
    lumetra::shell::AcquisitionSession& acquisition() { return m_acquisition; }
    const lumetra::shell::AcquisitionSession& acquisition() const { return m_acquisition; }
    // Images, background, settings files and reports: what they leave for the rest.
    lumetra::shell::FilesSession& files() { return m_files; }
    const lumetra::shell::FilesSession& files() const { return m_files; }
    // The camera connection, the pipe's pipeline and the other instances.
    lumetra::shell::LinkState& link() { return m_link; }
    const lumetra::shell::LinkState& link() const { return m_link; }
    // The start-up options and look, and the optional settings pages.
    lumetra::shell::StartupState& startup() { return m_startup; }
    const lumetra::shell::StartupState& startup() const { return m_startup; }
    lumetra::shell::OptionPageFlags& optionPages() { return m_pageFlags; }
    const lumetra::shell::OptionPageFlags& optionPages() const { return m_pageFlags; }
    // The user turned the update check off: Check for Updates is no longer offered.
    void disableUpdateCheck() { m_startup.updateCheckDisabled = true; }

    // Builds the windows: title, look, ribbon, outlook pane, acquisition state, current record,
    // buffers, wait notice, disk check, M2 folder. Returns 0, or -1 when the pane cannot be made.
    int OnCreate();
    bool CreateOutlookBar();
    void OnApplicationLook(int id);

    RibbonBar* ribbon() const { return m_wndRibbonBar; }
    COutlookBar* outlookBar() const { return m_wndOutlookBar; }
    CLumetraView* GetActiveView() const { return m_pView; }
    QWidget* displayPage(int page) const;
    bool is3DPageShown() const;
    // The display pages of the outlook pane (null while the pane holds stand-ins), the wait
    // notice and the colour legend.
    CTab3D* tab3D() const { return m_pTab3D; }
    CTab2D* tab2D() const { return m_pTab2D; }
    CTabXY* tabXY() const { return m_pTabXY; }
    CTabTracking* tabTracking() const { return m_pTabTracking; }
    CWaitDialog* waitDialog() const { return m_pWaitDialog; }
    CCaptionDialog* colorLegend() const { return m_pColorLegend; }
    // The 2D page's overlay values as the measurement messages leave them (um, degrees).
    const lumetra::display::OverlayGeometry& overlay() const { return m_overlay; }
    bool is2DPageShown() const;
    bool ShowOptionTab(int page);

    // Commands (ribbon ids) and private messages reach the frame here. Subsystems register their
    // handlers; a command without one says so in the status bar.
    using CommandHandler = std::function<void()>;
    using MessageHandler = std::function<std::intptr_t(std::uintptr_t, std::intptr_t)>;
    void setCommandHandler(int id, CommandHandler handler);
    void setMessageHandler(unsigned message, MessageHandler handler);
    void OnCommand(int id);
    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;

    // --- Ribbon edits, commands and command state (CMainFrameCommands.cpp) ---------------------
    // GUI thread. The whole text of edit `id` as an integer; none when the edit is missing or its
    // text is anything else (a number too long for an int included).
    std::optional<int> GetRibbonEditInt(int id) const;
    void SetRibbonEditText(int id, const QString& text);
    // With an empty `replacement` the label becomes `text`; otherwise every `text` in the label
    // is replaced by `replacement`.
    void SetRibbonButtonText(int id, const QString& text, const QString& replacement = {});
    // The validators of the trigger-level, image-index, M2 image-index and buffer-size edits.
    void OnTriggerSensitivity();
    void OnImageIndex();
    void OnM2ImageIndex();
    // Commands 32950 and 32951: the previous or next image of the M2 image list; 32954 (an edit
    // that shows the list's size).
    void OnPreviousM2Image();
    void OnNextM2Image();
    void OnM2BufferSize();
    void stepM2Image(int step);
    void OnBufferSize();
    // UM_RELOAD_BUFFER_IMAGE: the shown buffer image again, filtered and measured with the
    // current options (an offset past the end of the ring wraps to its start).
    std::intptr_t OnReloadBufferImage();
    // A measurement option or display switch changed: the current image is shown and its record
    // brought up to date again.
    std::intptr_t OnRecompute();
    // --- Buffer navigation and animation (CMainFrameBuffer.cpp) -------------------------------
    // GUI thread, acquisition stopped. One slot back or on in the ring (wrapping), then that
    // image becomes the current record, measured and shown; nothing with an empty buffer.
    void OnPreviousImage();
    void OnNextImage();
    // Empties the ring (same capacity), the views and the results.
    void OnClearBuffer();
    // Starts the animation, or stops it and joins its thread.
    void OnAnimate();
    // UM_ANIMATE_NEXT: one animation step, then the thread is told it may pace the next one.
    std::intptr_t OnAnimateNext();
    // Command handlers, run by the commands installed on the frame (CommandsAssembly.cpp).
    void OnConnectionButton();
    void OnAutoExposure();
    void OnManualExposureEdit();
    void OnExposureSlider();
    void OnTurbo();
    void On2DHighResolution();
    void OnSmoothingFilter();
    void OnSpeckleFilter();
    void OnIRFilter();
    void OnM2Correction();
    void OnNormalize();
    void OnTrigger();
    void OnDivergence();
    void OnRelative();
    void OnLensCalibration();
    void OnFixedCrosshair();
    void OnContactSupport();
    void OnCheckForUpdates(); // 32973
    // CTabContactSupport::ResetFields of the page, when it exists.
    void resetContactSupportPage();
    void OnShowHideOptions();
    void OnShowAllOptions();
    void OnHideAllOptions();
    void OnColorLegend();
    void OnAbout();
    void OnStartupOption(int id);
    // Remote-control messages that end in the same actions.
    std::intptr_t OnSetDiameterMethod(std::uintptr_t item);
    std::intptr_t OnSetCenterMode(std::uintptr_t item);
    std::intptr_t OnSetOrientationMode(std::uintptr_t item);
    std::intptr_t OnSetExposureMode(std::uintptr_t mode);
    std::intptr_t OnSetExposure(std::uintptr_t millisecondBits);
    std::intptr_t OnToggle2DPalette();
    // UM_SET_FOCAL_LENGTH: the divergence page's focal length (wParam the bits of a float, mm),
    // whether the page is shown or not.
    std::intptr_t OnSetFocalLength(std::uintptr_t millimetreBits);
    // Brings the current record up to date with the measure and set-up pages (not while
    // capturing: then every frame's record is stamped by the processing thread).
    void RefreshCurrentRecord();
    // The one answer of a command whose part of the program is not there yet: a status-bar note.
    void commandNotAvailable(int id);
    bool hasCommandHandler(int id) const;
    // Whether a private message reaches a handler of its own (the frame's or one installed).
    bool handlesMessage(unsigned message) const;
    // Everything the command-state rules read, taken at once; and one refresh of every element.
    lumetra::shell::CommandStateSnapshot commandStateSnapshot() const;
    void refreshRibbon();
    // ------------------------------------------------------------------------------------------

    // Start-up options (PC-LumetraConfig.json in the data folder).
    void LoadStartupConfig();
    void SaveStartupConfig(bool pipelineOn, bool autoConnect, bool minimize);
    static std::filesystem::path dataFolder(); // .../Norvexa under the local data folder
    static std::filesystem::path m2TempFolder();
    // The program's folder in the user's documents ("Norvexa"; not created here).
    static std::filesystem::path userDataFolder();

    // UM_SAVE_IMAGE_LMT: the current image as a dated .lmt under userDataFolder(); returns 0.
    std::intptr_t OnQuickSaveImage();
    // UM_SAVE_IMAGE_BMP / UM_SAVE_IMAGE_JPG: the 2D page's picture as lumetra.bmp or lumetra.jpg
    // in userDataFolder(), overwritten each time; returns 0.
    std::intptr_t OnSaveImagePicture(bool jpeg);

    // --- Image files, exports, background and disk space (CMainFrameFiles.cpp,
    // CMainFrameBackground.cpp) -----------------------------------------------------------------
    // GUI thread. Command 32932: UM_SAVE_IMAGE_LMT to the frame itself.
    void OnSaveQuick();
    // Command 32850: the current image as .lmt, .txt or .bin (any other name: .lmt).
    void OnSaveCurrentData();
    // Command 32852: the whole buffer as one .lmt, or one numbered .txt or .bin per image.
    void OnSaveAllData();
    // Command 32822 and the opening of a dropped or command-line file. A file that cannot be
    // read whole is refused in one box naming it and the reason, and nothing changes.
    void OnOpenData();
    void OpenImageFile(const QString& path);
    // UM_SAVE_IMAGE_TXT and UM_EXPORT_PIXEL_MATRIX; return 0.
    std::intptr_t OnSaveImageText();
    std::intptr_t OnExportPixelMatrix();
    // The option states that saved records carry.
    lumetra::files::OptionStates optionStates() const;

    // Background commands 32824, 32921, 32922, 32923, 32882 and the pipe's start and stop.
    void OnSubtractBackground();
    void OnCaptureBackground();
    void OnLoadBackground();
    void OnSaveBackground();
    void OnToggleBackground();
    // "*ACTBACK": the capture of "Subtract Background" without its prompt.
    void StartBackgroundCapture();
    // "*DACTBACK" and the switch-off of the commands above.
    void SwitchBackgroundOff();
    // Ends a background capture that acquisition left unfinished (notice hidden, page unlocked).
    void AbandonBackgroundCapture();

    // Free disk space: both limits met; sets the enough-space byte the M2 code reads.
    bool CheckDiskSpace();
    void WarnDiskSpace();

    // M2 buffer images: the current image stamped and written to the run folder; the file of a
    // beam read back and shown. The image list maps beam numbers to their files.
    void SaveM2BufferImage(std::filesystem::path& path, int beam);
    void LoadM2BufferImage(int beam);
    void ClearM2RunTime();
    static void DeleteFolderTree(const std::filesystem::path& folder);
    static std::uint64_t GetFolderSize(const std::filesystem::path& folder);

    // DBT_DEVNODES_CHANGED: the event of any device arrival or departure.
    static constexpr unsigned kDevNodesChanged = 7;
    void OnDeviceChange(unsigned eventType);
    // While a capture start, stop or the disconnection waits, the GUI thread serves the workers'
    // calls; a device change met then is held back and handled once it is over, as the camera
    // the change may release is still in use.
    static bool captureControlBusy();
    static void deferDeviceChange();
    void OnMouseWheel(int delta, const QPoint& globalPos);

    // --- Settings files (CMainFrameSettings.cpp) -------------------------------------------------
    // GUI thread. The .nvx file: storing writes version 5; loading reads the whole file, checks it
    // to its version's end and only then applies it (a cut or corrupt file throws the archive's
    // exception and changes nothing).
    void Serialize(lumetra::platform::Archive& archive);
    // Commands 32927, 32928, 32929.
    void OnSaveSettings();
    void OnLoadSettings();
    void OnDefaultSettings();
    // The buffer size and the ten options of a checked file brought to their stored states.
    std::int32_t ReadOptionFlags(const lumetra::files::SettingsFile& file);
    void ResetToDefaultSettings();
    bool ResetM2MeasureCombo();
    // The ribbon's "Buffer Size" field; a size other than the buffer's capacity passes the
    // field's checks and becomes the capacity.
    void SetBufferSizeText(int size);
    // The bodies of SaveLastSettings and LoadLastSettings, installed as their hooks.
    void saveLastSettingsFile();
    void loadLastSettingsFile();
    // The last-settings file of the current camera; none while no real camera is current or for
    // a camera without a serial number (nothing is written then).
    static std::optional<std::filesystem::path> lastSettingsPath(bool forWriting);
    // The whole settings file as it would be stored now.
    std::vector<std::uint8_t> settingsBytes();
    // Empty when the file was written (through a temporary file renamed over it).
    std::string saveSettingsTo(const std::filesystem::path& path);
    // Empty when the file was applied; else why nothing changed.
    std::string loadSettingsFrom(const std::filesystem::path& path);
    // The relative-position page's "Save this data in the Acquisition file" (its block's last byte
    // while the page is a stand-in).
    bool saveRelativeData() const;

    // --- Data logging (CMainFrameLogging.cpp) ------------------------------------------------
    // Command 32884: starts logging with the Data Acquisition page's fields, or stops it.
    void OnStartStopDataAcquisition();
    CTabAcquisition* acquisitionPage() const;
    // GUI thread, after a stop made on the processing thread: the page editable again, the box.
    void stopLoggingOnGui(const std::string& message);

    // The camera's side of the frame and its settings file, through the frame's hosts.
    void UpdateConnectionButton();
    void LoadLastSettings();
    void SaveLastSettings();
    bool cameraIsOnUsb2() const;
    bool ShowUsbTwoWarning();
    void DisconnectCamera();

    // --- Capture control and camera connection (CMainFrameCapture.cpp) -------------------------
    // Command 32772: stops while capturing, else starts (with the too-fast, power and firmware
    // warnings). GUI thread; the connection and the remote message call it too.
    void OnStartStopCapture();
    // The factory calibration's start and stop: no ribbon change, no warnings.
    void StartAcquisition();
    void StopAcquisition();
    // UM_REMOTE_CAPTURE (wParam 0 end of acquisition, 1 start request, 2 stop request).
    std::intptr_t OnRemoteCapture(std::uintptr_t wParam);
    // Command 32857 and the pipe's trigger switch.
    void ToggleExternalTrigger();
    // Command 32975: the video trigger's lower limit on or off.
    void OnVideoTrigger();
    // The ribbon's exposure edit 32961 and slider 32962 (0..100).
    void SetExposureSlider(const QString& text, float milliseconds);
    static int exposureSliderPosition(float milliseconds);
    // The bodies of DisconnectCamera and UpdateConnectionButton, installed as their hooks.
    void disconnectFromCamera();
    void showConnectionState();
    // Image numbers of buttons 32772 and 32825 as last set.
    int captureButtonImage() const { return m_captureButtonImage; }
    int connectionButtonImage() const { return m_connectionButtonImage; }

    // The choice of commands 32885 / 32886.
    int twoWayChoice() const { return m_twoWayChoice; }
    void setTwoWayChoice(int choice) { m_twoWayChoice = choice; }
    // ------------------------------------------------------------------------------------------

    // The orderly close: stops acquisition, saves, writes the start-up file, ends every worker.
    // Returns false when the frame stays open (busy, printing).
    bool OnClose();

    // --- The acquisition's views (shell/CMainFrameProcessing.cpp) ----------------------------
    bool captureTimerActive() const;
    // GUI thread, after a stop: waits (serving calls) for the processing thread to end, then
    // redraws the 2D and 3D views with the working record.
    void RefreshViewsAfterStop();
    // The 500 ms status timer while acquisition runs: the "Streaming" look of the connection
    // button blinks (the frame rate is estimated by the processing thread, m_framesPerSecond).
    void OnStatusTimer();
    // Queues `work` to the GUI thread (from any thread, never run at once) through the message
    // dispatcher's queue, whose hand-over ThreadSanitizer can follow; false when shutdown has
    // begun and it was dropped.
    bool postToGuiThread(std::function<void()> work);
    // GUI thread (UM_TRACK_CENTRE): the centre, with the pixel size of the frame it was measured
    // in, into the tracking history.
    void AddTrackedCentre(float x, float y, float pixelSize);
    // GUI thread (UM_CROSSHAIR_PROFILES): a profile block for the crosshair page.
    void OnCrosshairProfiles(const CrosshairProfileSet& set);
    // The camera's pixel size for both crosshair graphs (the set-up page; any thread).
    void setProfileGraphPixelSize(float micrometres);
    // Remote crosshair display options: 0 Gaussian fit on. True when the option exists.
    bool SetXYDisplayOption(int option);
    // The crosshair graphs on the logarithmic or the linear scale (nothing when already).
    void SetXYLogScale(bool logarithmic);
    // The crosshair page's half-maximum (false: 1/e2) lines on (nothing when already).
    void ShowXYLevelLines(bool halfMaximum);
    // The toolbars of the crosshair and tracking pages for the capture, buffer and busy state.
    void refreshGraphToolbars();
    // The measured diameters shown in the corner of the crosshair graphs (um).
    void setProfileDiameters(float x, float y);
    // The record's bit depth to the two crosshair profile graphs (any thread).
    void setProfileBits(int bits);
    // Any thread: a background capture has ended; the notice goes on the GUI thread, the caller
    // does not wait for it.
    void postBackgroundCaptureEnded();
    // --- M2 accessory (CMainFrameM2.cpp) ------------------------------------------------------
    // The M2 session's step on the current image (any thread).
    void RunM2Step();
    // --- The M2 mode switches' windows and the M2 tools (CMainFrameM2Modes.cpp) ----------------
    // GUI thread. Commands 32934 and 32959 (the M2 tools and their advanced variant); the
    // accessory modes' commands are the M2 session's.
    void OnM2Tools();
    void OnM2Advanced();
    // False, with the reason shown, while the live camera reads a reduced area or bins its
    // pixels; otherwise the exposure becomes manual.
    bool PrepareM2Mode();
    // The normal layout of pages and tabs, or the M2 one of the mode (was on: leaving).
    void SetM2Layout(int wasOn, int stageCalibration, int savedResults);
    // While saved results are shown, those of the current image (buffer navigation).
    void showSavedResultsOfCurrentImage();
    CTabM2Measure* m2ResultsPage() const;
    // A buffer growth the M2 tools asked for while the processing thread owned the ring.
    void applyPendingBufferGrowth();
    // The beams page's detection area edits: the 2D view's region (rows from the top).
    void SetM2DetectionRegion(int left, int top, int bottom, int right);
    // The 2D view's drawn area stored for the mode in force and shown on the beams page.
    void StoreM2DetectionArea(const std::array<float, 4>& area, int top, int bottom, int left,
                              int right);

    // --- Printed reports (CMainFrameReports.cpp) -----------------------------------------------
    // GUI thread. Commands 32872 / 32931, 32930 and 32966, and UM_PRINT_PREPARE (returns 0): the
    // pictures are written by a timer sequence (timer 2 the beam report, timer 3 the M2 report),
    // then the report is previewed; "Print" on the report bar prints it.
    void OnPrintReport();
    void OnCustomReport();
    void OnPrintM2Report();
    std::intptr_t OnPrintPrepare();
    void OnTimer(int id);
    void SavePrint3dBitmap();
    void PrintPrepare2D();
    void PrintPrepareXY();
    void PrintPrepareM2Curve();
    void PrintPrepareM2();
    void PrintFromPreviewBar();
    // Command 57609: ends a shown preview.
    void OnPrintPreviewCommand();
    // Ends the preview when one is shown (true then); every end of it clears the busy and custom
    // flags and hides the report bars.
    bool EndPrintPreview();
    bool printPreviewShown() const;
    QPrintPreviewDialog* printPreview() const;
    CPrintReport2D3D* reportBar() const;
    CPrintReportM2* m2ReportBar() const;
    CCustomReport* customReportDialog() const;
    // The program's private folder of report pictures (made on first use).
    QString reportPictureFolder();
    // The print dialog: true when the user chose to print on `printer` (tests answer it with a
    // PDF printer).
    using PrintDialogRunner = std::function<bool(QPrinter& printer, int pageCount)>;
    static void setPrintDialogRunner(PrintDialogRunner runner);
    // ------------------------------------------------------------------------------------------

    // What the connection button shows (the link's state).
    using ConnectionState = lumetra::shell::ConnectionState;

signals:
    void commandReached(int id);
    // The window was closed and everything it ran has ended: the program ends (GUI thread).
    void closed();
    // A step's records, graph data and overlays were handed on (GUI thread).
    void m2StepShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void resetAcquisitionState();
    std::intptr_t OnFixedCrosshairToggle();
    // The measure page's centroid and peak to the relative-position and camera-lens pages.
    void OnCrosshairCenterForPages();
    void OnFixedCrosshairPos(std::uintptr_t wParam, std::intptr_t lParam);
    void OnFixedCrosshairAngle(std::uintptr_t wParam);
    // A record's divergence and relative values from its own results with the focal length and
    // origin in force (any thread: those are read as shared values).
    void fillOptionPageResults(CImageRecord& record) const;
    void toggleOptionalPage(int& flag, unsigned bit);
    // M2 switches' shared steps.
    friend class lumetra::shell::FrameM2SessionHost;
    void enableMeasureLists(bool enable, bool centreOnly = false);
    void reapplyPixelMultiplicationFactor();
    void putMeasurementIntoM2State();
    void growImageBufferForM2();
    int m_bufferGrowthPending = 0;
    // Buffer slot `slot` becomes the current record: filtered, measured and shown on both views
    // (an animation step draws as the per-frame pipeline does).
    void showStoredImage(int slot, bool animationStep = false);
    // The toolbars and set-up controls that follow the animation state.
    void refreshAnimationControls();

    RibbonBar* m_wndRibbonBar = nullptr;
    COutlookBar* m_wndOutlookBar = nullptr;
    CLumetraView* m_pView = nullptr;
    QLabel* m_statusText = nullptr;
    QTimer* m_ribbonRefresh = nullptr;
    std::map<int, CommandHandler> m_commands;
    std::map<unsigned, MessageHandler> m_messages;
    // The M2 state: modes, step, calibration, results, images, and the windows it shows them in.
    // Declared before the acquisition, whose processing thread runs the step, so that thread is
    // joined before these go; attached to the acquisition's state once that is made.
    std::unique_ptr<lumetra::shell::FrameM2SessionHost> m_m2Host;
    lumetra::shell::M2Session m_m2;
    std::unique_ptr<lumetra::shell::FrameDisplayHost> m_displayHost;
    std::unique_ptr<lumetra::shell::FrameGraphHost> m_graphHost;
    std::unique_ptr<lumetra::shell::FrameManualM2Session> m_manualM2Session;
    bool m_closed = false;
    lumetra::shell::FilesSession m_files;
    lumetra::shell::LinkState m_link;
    lumetra::shell::StartupState m_startup;
    lumetra::shell::OptionPageFlags m_pageFlags;
    int m_twoWayChoice = 1;
    CCaptionDialog* m_pColorLegend = nullptr;
    CTab3D* m_pTab3D = nullptr;
    CTab2D* m_pTab2D = nullptr;
    CTabXY* m_pTabXY = nullptr;
    CTabTracking* m_pTabTracking = nullptr;
    CWaitDialog* m_pWaitDialog = nullptr;
    lumetra::display::OverlayGeometry m_overlay;
    // The sensor's last column and row as the analysis reports them.
    struct SensorExtent {
        float lastColumnX = 0, lastRowY = 0;
    } m_sensorExtent;
    // Printed reports: their windows, timers and picture folder.
    struct ReportState;
    struct ReportStateDeleter {
        void operator()(ReportState* state) const;
    };
    std::unique_ptr<ReportState, ReportStateDeleter> m_report;
    ReportState& reportState();
    void startBeamReport();
    void startM2Report();
    void beamReportTick();
    void m2ReportTick();
    void placeReportBar(CPrintReport2D3D* bar);
    void openPrintPreview();
    void printPreviewEnded();
    void paintReport(QPrinter& printer);
    void deleteReportPictures();
    void reportPictureFailed(const char* name);
    void showM2ReportPages(bool curve);
    bool m2ToolsOpenForReport() const;
    // Closes the report windows and stops a running sequence (the frame goes).
    void closeReportWindows();

    // Capture control.
    void setButtonCaption(int id, const QString& caption);
    void finishCaptureToggle();
    bool startCapture();
    void stopCapture();
    void stopGrabbing();
    void startProcessing();
    void stopProcessing();
    void refreshViewsAfterCapture();
    void startCaptureTimer();
    void onCaptureTimer();
    QTimer* m_captureTimer = nullptr;
    // Image files and background.
    bool saveDialog(std::filesystem::path& chosen);
    void stampForSave(CImageRecord& record, bool options) const;
    bool showOpenedImages(const QString& fileName, lumetra::files::ImageFileContent& content);
    void lockSetupForBackground(bool lock);
    void switchToManualExposure();
    bool backgroundPreconditions();
    void showWaitNotice();
    void restoreTriggerLevel();
    // The notice goes and the video trigger's limit comes back (GUI thread).
    void backgroundCaptureEnded();
    // The video trigger's limit while a background is captured with the trigger on.
    std::optional<float> m_heldTriggerLevel;
    void applySettings(const lumetra::files::SettingsFile& file);
    int m_captureButtonImage = 7;
    int m_connectionButtonImage = 18;

    // Last member, so destroyed first: its processing thread, joined then, reaches the members
    // above and the pages.
    lumetra::shell::AcquisitionSession m_acquisition{*this};
};
