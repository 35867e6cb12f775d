#pragma once

#include "service/CSerialPort.h"
#include "service/CalibrationHost.h"
#include "service/FrameCalibrationHost.h"
#include "shell/CColoredDialog.h"

#include <QRect>

#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCameraDevice;
class CameraIdentity;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;
namespace lumetra::service {
class FrameCalibrationHost;
class SensorCalibration;
} // namespace lumetra::service

// The factory "Utility Tools" of service mode: the current camera's identity (serial number,
// firmware, calibration date) read from and written to its EEPROM, the control block's editor,
// the sensor calibration with the jig and the production report. Created once by the view,
// modeless and without a parent window, and kept for the rest of the run.
//
// Thread context: every handler runs on the GUI thread. The EEPROM buttons wait for the camera
// on a worker while the GUI thread keeps serving events (the dialog is disabled meanwhile). The
// calibration runs on a worker of its own and reaches the jig through m_serialPort; FindJig runs
// on that worker.
class CUtilityToolsDlg : public CColoredDialog, private lumetra::service::CalibrationDialogHost {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 389;
    // Control ids of dialog 389.
    static constexpr int IDC_CALIBRATION = 1058;
    static constexpr int IDC_IS_UP_TO_DATE = 1105;
    static constexpr int IDC_V3_SENSOR = 1164;
    static constexpr int IDC_REGISTERS_1 = 1103;
    static constexpr int IDC_REGISTERS_129 = 1104;
    static constexpr int IDC_SEND_REGISTER = 1171;
    static constexpr int IDC_LOAD_DEFAULT = 1106;
    static constexpr int IDC_READ = 1102;
    static constexpr int IDC_WRITE = 1101;
    static constexpr int IDC_ERASE = 1059;
    static constexpr int IDC_REFRESH = 1108;
    static constexpr int IDC_SAVE_TXT = 1107;
    static constexpr int IDC_LOAD_TXT = 1109;
    static constexpr int IDC_START = 1155;
    static constexpr int IDC_RESET_IMG_STAT = 1157;
    static constexpr int IDC_IS_USB3 = 1169;
    static constexpr int IDC_IS_USB2 = 1170;
    static constexpr int IDC_SEND_BACKGROUND = 1158;
    static constexpr int IDC_SEND_FOREGROUND = 1159;
    static constexpr int IDC_MIN_MAX = 1173;
    static constexpr int IDC_CALIBRATION_DATE = 1110;
    static constexpr int IDC_SERIAL_NUMBER = 1111;
    static constexpr int IDC_FIRMWARE_MAJOR = 1112;
    static constexpr int IDC_FIRMWARE_MINOR = 1113;
    static constexpr int IDC_IMG_COMPLETE = 1156;
    // Box answers as the callers of FindJig read them.
    static constexpr int kAnswerRetry = 4;
    static constexpr int kAnswerCancel = IDCANCEL;
    static constexpr int kTimerImgComplete = 1;
    static constexpr int kTimerImgCompleteMs = 500;
    // One year: a calibration older than this is out of date.
    static constexpr std::int64_t kCalibrationLifetime = 31536000;
    // The EEPROM's write and erase time, held after each of the two block writes.
    static constexpr int kEepromWaitMs = 4000;
    // The minimised size of "Min/Max".
    static constexpr int kMinimisedWidth = 105;
    static constexpr int kMinimisedHeight = 75;

    // `owner` is the view that keeps the dialog; the window itself has no parent.
    explicit CUtilityToolsDlg(QObject* owner);
    ~CUtilityToolsDlg() override;

    bool OnInitDialog() override;
    // The current camera of the list changed (a connection): the identity edits follow it.
    void OnCurrentCameraChanged();

    // --- Handlers of the dialog's controls ----------------------------------------------------
    void OnBnClickedCalibration();
    void OnBnClickedIsUpToDate();
    void OnBnClickedV3Sensor();
    void OnBnClickedRegisters1();
    void OnBnClickedRegisters129();
    void OnBnClickedSendRegister();
    void OnBnClickedLoadDefault();
    void ReadEeprom();
    void WriteEeprom();
    void EraseEeprom();
    void OnBnClickedRefresh();
    void OnBnClickedSaveTxt();
    void OnBnClickedLoadTxt();
    void OnBnClickedStart();
    void OnBnClickedResetImgStat();
    void OnBnClickedIsUsb3();
    void OnBnClickedIsUsb2();
    void OnBnClickedSendBackground();
    void OnBnClickedSendForeground();
    void OnBnClickedMinMax();
    void OnTimer(int id);

    // --- Jig link -----------------------------------------------------------------------------
    // Probes the serial ports for the jig: 0 when found (its port left open in m_serialPort),
    // else the answer to "No DOR 258 found" (kAnswerRetry or kAnswerCancel). Any thread.
    int FindJig();
    // The ports the jig scan tries (listSerialPorts() unless a test replaces it).
    std::function<std::vector<std::string>()> m_portLister;

    // --- EEPROM -------------------------------------------------------------------------------
    // Firmware version and serial number of the edits into `identity` (GUI thread): the serial
    // only when the text has at least six characters, the first six then.
    void TakeIdentityFromEdits(CameraIdentity& identity) const;
    // Stores the camera's identity (version set to 1) with `waitMs` held after each write and
    // reads the status back: true when the camera now reports the identity written.
    bool StoreIdentityAndVerify(CCameraDevice& camera, int waitMs);

    // --- Production share and report ----------------------------------------------------------
    // The production root: the setting Service/ProductionServer followed by the folder of the
    // camera model's reports; empty when the setting is empty.
    static std::filesystem::path ProductionRoot();
    bool CheckProductionShare();
    bool CheckExistingReport();
    // Writes one report named after `serial`; false after telling the user why it failed.
    bool WriteCalibrationReport(const std::string& serial);
    void FinishCalibrationReport();
    // The report's text after the register file, as written (line ends "\n").
    std::string ReportStatisticsText() const;

    // --- Calibration state, read and written by the sensor calibration ------------------------
    CSerialPort m_serialPort;
    int m_bV3Sensor = 1;
    int m_nCalibrationMethod = 1; // 1 diffuse lamp, 0 diode laser
    int m_bIRCoating = 0;
    int m_nLaserAttempts = 0;
    // Statistics in percent of full scale, per bit depth (index 0: 10 bit, 1: 12 bit).
    struct CalibrationStatistics {
        float noiseAverage = 100.0f;
        float noiseMaximum = 0.0f; // without hot pixels
        float noiseMinimum = 100.0f;
        float nonUniformity = 100.0f;
        float saturationAverage = 0.0f;
        float saturationMaximum = 0.0f;
        float saturationMinimum = 50.0f;
    };
    std::array<CalibrationStatistics, 2> m_statistics{};
    int m_nHotPixels10 = 0; // over 80 %
    int m_nHotPixels12 = 0;
    int m_nDustPixels10 = 0; // under 20 %
    int m_nDustPixels12 = 0;

    // The EEPROM hold of the buttons (tests shorten it).
    int m_eepromWaitMs = kEepromWaitMs;
    // Where "now" comes from (tests fix it).
    std::function<std::time_t()> m_clock;

    // Process-wide: the window rectangle at opening and the Min/Max state.
    static QRect s_openRect;
    static int s_minMaxState;

    // The calibration date of an identity time, as edit 1110 shows it.
    static QString CalibrationDateText(std::int64_t calibrationTime);
    // The serial text of edit 1111 when it can name files: exactly six ASCII letters or digits.
    static bool IsValidSerial(const std::string& serial);

    QObject* owner() const { return m_pOwner; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QPushButton* addButton(int id, const char* caption, void (CUtilityToolsDlg::*handler)());
    // Identity fields of the current camera into the edits (empty without a camera).
    void ShowIdentity();
    void ShowCalibrationDate();
    // Runs `work` on a worker while the GUI thread keeps serving events; the dialog is disabled
    // meanwhile so that no second camera action starts.
    bool RunWithoutFreezing(const std::function<bool()>& work);

    QObject* m_pOwner;
    QLineEdit* m_editCalibrationDate;
    QLineEdit* m_editSerial;
    QLineEdit* m_editFirmwareMajor;
    QLineEdit* m_editFirmwareMinor;
    QLineEdit* m_editImgComplete;
    QCheckBox* m_checkV3;
    int m_timerImgComplete = 0;

public:
    // --- Sensor calibration (CUtilityToolsDlgCalibration.cpp) ---------------------------------
    // Firmware and serial from the edits into the current camera's identity (GUI thread).
    void IdentityFromEdits();
    bool CalibrationRunning() const;
    // Stops a running calibration and joins it, serving its calls meanwhile (GUI thread).
    void StopCalibration();
    // The calibration's waits (tests shorten them before the first run).
    lumetra::service::CalibrationWaits m_calibrationWaits;
    // Called on the calibration's worker once a jig command has been written; a test of a
    // simulated jig waits there until the jig has acted on it (set before the first run).
    std::function<void(char)> m_jigCommandWritten;

private:
    // What the calibration takes from this dialog.
    QWidget* progressOwner() override { return this; }
    bool checkProductionShare() override { return CheckProductionShare(); }
    bool checkExistingReport() override { return CheckExistingReport(); }
    lumetra::service::CalibrationHost::JigScan findJig() override;
    bool sendJig(char command) override;
    void closeJig() override;
    void finishCalibrationReport() override;
    void identityFromEdits() override { IdentityFromEdits(); }

    void OnCalibrationEnded();
    void TakeCalibrationResults();
    void EnableCameraButtons(bool enable);
    std::unique_ptr<lumetra::service::FrameCalibrationHost> m_calibrationHost;
    std::unique_ptr<lumetra::service::SensorCalibration> m_calibration;
};
