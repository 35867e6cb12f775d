/*
 * Runs the service window that shows a camera's identity and stores it, and gives access to its
 * registers and EEPROM. Handlers act on the current camera under the camera-list lock, and EEPROM
 * transfers run on a worker thread through RunWithoutFreezing while the window is disabled.
 * Refresh copies the identity from the camera object into the edits and the register block; Write
 * goes the other way, from the edits into the object and on to the EEPROM, then reads it back to
 * compare.
 */
#include "service/CUtilityToolsDlg.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/SerialPortList.h"
#include "platform/ThreadName.h"
#include "service/CRegisterDlg.h"
#include "service/FrameCalibrationHost.h"
#include "service/JigLink.h"
#include "service/SensorCalibration.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <locale>
#include <sstream>
#include <thread>

using lumetra::platform::BoxButtons;
using lumetra::platform::BoxIcon;
using lumetra::platform::messageBox;

// Static, like the state below, so both outlive a single dialog object: this is the geometry taken
// at opening, and the state tells whether the next Min/Max click shrinks (0) or restores (1).
QRect CUtilityToolsDlg::s_openRect;
int CUtilityToolsDlg::s_minMaxState = 0;

namespace {

// "%i" of an edit: a leading decimal number, 0 when there is none.
int leadingNumber(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    std::size_t used = 0;
    try {
        // stol stops at the first character that is not a digit, so "12b" gives 12. It throws for
        // a text without a number and for one too large for a long, and both end as 0 below.
        return static_cast<int>(std::stol(s, &used, 10));
    } catch (const std::exception&) {
        return 0;
    }
}

bool cameraListed() {
    auto hold = LockCameraList();
    return !g_cameraList.m_cameras.empty();
}

} // namespace

CUtilityToolsDlg::CUtilityToolsDlg(QObject* owner)
    : CColoredDialog(kTemplateId, nullptr), m_pOwner(owner) {
    setWindowTitle(QStringLiteral("Utility Tools"));
    // FindJig and OnBnClickedIsUpToDate ask these two functions instead of the system, so
    // replacing a member changes the ports or the time they see.
    m_portLister = [] { return lumetra::platform::listSerialPorts(); };
    m_clock = [] { return std::time(nullptr); };

    auto* calibration = new QGroupBox(QStringLiteral("Calibration"), this);
    auto* calibrationGrid = new QGridLayout(calibration);
    m_editCalibrationDate = addItem(IDC_CALIBRATION_DATE, new QLineEdit(calibration));
    m_editCalibrationDate->setMinimumWidth(220);
    m_editSerial = addItem(IDC_SERIAL_NUMBER, new QLineEdit(calibration));
    m_editFirmwareMajor = addItem(IDC_FIRMWARE_MAJOR, new QLineEdit(calibration));
    m_editFirmwareMinor = addItem(IDC_FIRMWARE_MINOR, new QLineEdit(calibration));
    // Disabled for typing only: TakeIdentityFromEdits still reads both firmware edits, so their
    // texts must stay the numbers ShowIdentity puts there.
    m_editFirmwareMajor->setEnabled(false);
    m_editFirmwareMinor->setEnabled(false);
    m_editFirmwareMajor->setMaximumWidth(48);
    m_editFirmwareMinor->setMaximumWidth(48);
    auto* firmware = new QHBoxLayout;
    firmware->addWidget(m_editFirmwareMajor);
    firmware->addWidget(new QLabel(QStringLiteral("."), calibration));
    firmware->addWidget(m_editFirmwareMinor);
    firmware->addStretch();
    calibrationGrid->addWidget(new QLabel(QStringLiteral("Calibration Date:"), calibration), 0, 0);
    calibrationGrid->addWidget(m_editCalibrationDate, 0, 1, 1, 3);
    calibrationGrid->addWidget(new QLabel(QStringLiteral("Serial Number:"), calibration), 1, 0);
    calibrationGrid->addWidget(m_editSerial, 1, 1, 1, 3);
    calibrationGrid->addWidget(new QLabel(QStringLiteral("Firmware:"), calibration), 2, 0);
    calibrationGrid->addLayout(firmware, 2, 1, 1, 3);
    auto place = [&](QGridLayout* grid, int id, const char* caption,
                     void (CUtilityToolsDlg::*handler)(), int row, int column) {
        // addButton makes the dialog the parent; adding the button to a group box's grid then
        // moves it to that box.
        QPushButton* button = addButton(id, caption, handler);
        grid->addWidget(button, row, column);
        return button;
    };
    place(calibrationGrid, IDC_CALIBRATION, "Calibration ",
          &CUtilityToolsDlg::OnBnClickedCalibration, 3, 0);
    place(calibrationGrid, IDC_IS_UP_TO_DATE, "Is UpToDate",
          &CUtilityToolsDlg::OnBnClickedIsUpToDate, 3, 1);
    m_checkV3 = addItem(IDC_V3_SENSOR, new QCheckBox(QStringLiteral("V3 Sensor"), calibration));
    // clicked fires for the user's own clicks and not for setChecked, which is why OnInitDialog
    // sets m_bV3Sensor itself.
    connect(m_checkV3, &QCheckBox::clicked, this, [this] { OnBnClickedV3Sensor(); });
    calibrationGrid->addWidget(m_checkV3, 3, 2);
    place(calibrationGrid, IDC_READ, "Read", &CUtilityToolsDlg::ReadEeprom, 4, 0);
    place(calibrationGrid, IDC_WRITE, "Write", &CUtilityToolsDlg::WriteEeprom, 4, 1);
    place(calibrationGrid, IDC_ERASE, "Erease", &CUtilityToolsDlg::EraseEeprom, 4, 2);
    place(calibrationGrid, IDC_REFRESH, "Refresh", &CUtilityToolsDlg::OnBnClickedRefresh, 5, 0);
    place(calibrationGrid, IDC_SAVE_TXT, "Save TXT", &CUtilityToolsDlg::OnBnClickedSaveTxt, 5, 1);
    place(calibrationGrid, IDC_LOAD_TXT, "Load TXT", &CUtilityToolsDlg::OnBnClickedLoadTxt, 5, 2);

    auto* registers = new QGroupBox(QStringLiteral("Registers"), this);
    auto* registersGrid = new QGridLayout(registers);
    place(registersGrid, IDC_REGISTERS_1, "Register 1..128",
          &CUtilityToolsDlg::OnBnClickedRegisters1, 0, 0);
    place(registersGrid, IDC_REGISTERS_129, "Register 129.256",
          &CUtilityToolsDlg::OnBnClickedRegisters129, 0, 1);
    place(registersGrid, IDC_SEND_REGISTER, "Send Register",
          &CUtilityToolsDlg::OnBnClickedSendRegister, 1, 0);
    place(registersGrid, IDC_LOAD_DEFAULT, "Load Default",
          &CUtilityToolsDlg::OnBnClickedLoadDefault, 1, 1);

    // Has no parent until it is added to the dialog's layout below, which then owns it.
    auto* tools = new QGridLayout;
    place(tools, IDC_START, "Start", &CUtilityToolsDlg::OnBnClickedStart, 0, 0);
    tools->addWidget(new QLabel(QStringLiteral("Img complete:"), this), 0, 1);
    m_editImgComplete = addItem(IDC_IMG_COMPLETE, new QLineEdit(this));
    tools->addWidget(m_editImgComplete, 0, 2);
    place(tools, IDC_RESET_IMG_STAT, "Reset Img Stat", &CUtilityToolsDlg::OnBnClickedResetImgStat,
          1, 0);
    place(tools, IDC_IS_USB3, "Is USB 3.0", &CUtilityToolsDlg::OnBnClickedIsUsb3, 1, 1);
    place(tools, IDC_IS_USB2, "Is USB 2.0", &CUtilityToolsDlg::OnBnClickedIsUsb2, 1, 2);
    place(tools, IDC_SEND_BACKGROUND, "Send background",
          &CUtilityToolsDlg::OnBnClickedSendBackground, 2, 0);
    place(tools, IDC_SEND_FOREGROUND, "Send Foreground",
          &CUtilityToolsDlg::OnBnClickedSendForeground, 2, 1);
    place(tools, IDC_MIN_MAX, "Min/Max", &CUtilityToolsDlg::OnBnClickedMinMax, 2, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(calibration);
    layout->addWidget(registers);
    layout->addLayout(tools);
    // "Min/Max" shrinks the window below what its controls need.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // A window beside the frame: closing the frame still ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
}

CUtilityToolsDlg::~CUtilityToolsDlg() {
    // No calibration outlives the dialog whose jig port and statistics it uses.
    StopCalibration();
}

QPushButton* CUtilityToolsDlg::addButton(int id, const char* caption,
                                         void (CUtilityToolsDlg::*handler)()) {
    auto* button = addItem(id, new QPushButton(QString::fromUtf8(caption), this));
    // In a dialog, push buttons are auto-default unless told otherwise, and Enter in an edit would
    // then press one of them, possibly Write or Erase.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    return button;
}

// Fills the edits only when a camera is listed, because ShowIdentity uses the current camera
// without a test.
bool CUtilityToolsDlg::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    if (cameraListed()) {
        ShowIdentity();
        OnBnClickedRefresh();
    }
    adjustSize();
    // Must follow adjustSize: this is the size Min/Max goes back to.
    s_openRect = geometry();
    m_checkV3->setChecked(true);
    m_bV3Sensor = 1;
    return true;
}

void CUtilityToolsDlg::OnCurrentCameraChanged() {
    // The edits must never show one camera while Write stores into another.
    if (cameraListed()) {
        ShowIdentity();
        OnBnClickedRefresh();
    } else {
        // Without a camera nothing may stay in the edits that looks like the identity of one.
        m_editSerial->clear();
        m_editFirmwareMajor->clear();
        m_editFirmwareMinor->clear();
        m_editCalibrationDate->clear();
    }
}

// Formats a time in the local time zone; a value localtime_r cannot convert gives an empty text.
QString CUtilityToolsDlg::CalibrationDateText(std::int64_t calibrationTime) {
    const std::time_t t = static_cast<std::time_t>(calibrationTime);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return {};
    }
    std::ostringstream text;
    // The classic locale keeps the day and month names English whatever the system language: time
    // 0 in UTC reads "Thursday, January 01, 1970".
    text.imbue(std::locale::classic());
    text << std::put_time(&local, "%A, %B %d, %Y");
    return QString::fromStdString(text.str());
}

void CUtilityToolsDlg::ShowIdentity() {
    auto hold = LockCameraList();
    // A copy, so the four edits below are filled from one state of the identity.
    const CameraIdentity identity = GetCurrentCamera()->m_identity;
    m_editSerial->setText(QString::fromLatin1(identity.serialChars().c_str()));
    m_editFirmwareMajor->setText(QString::number(identity[CameraIdentity::kFirmwareMajor]));
    m_editFirmwareMinor->setText(QString::number(identity[CameraIdentity::kFirmwareMinor]));
    m_editCalibrationDate->setText(CalibrationDateText(identity.calibrationTime()));
}

// Updates the date alone. ReadEeprom uses it, so the serial number and firmware edits keep their
// texts until Refresh or a camera change.
void CUtilityToolsDlg::ShowCalibrationDate() {
    auto hold = LockCameraList();
    m_editCalibrationDate->setText(
        CalibrationDateText(GetCurrentCamera()->m_identity.calibrationTime()));
}

void CUtilityToolsDlg::OnBnClickedIsUpToDate() {
    // Copied out in the inner block so that the camera list is not held while the message box
    // waits for the user.
    std::int64_t calibrated = 0;
    {
        auto hold = LockCameraList();
        calibrated = GetCurrentCamera()->m_identity.calibrationTime();
    }
    // A time of 0 counts as not calibrated and gives "No". The end is exclusive: at exactly
    // calibrated + kCalibrationLifetime the answer is already "No".
    const bool upToDate =
        calibrated != 0 && static_cast<std::int64_t>(m_clock()) < calibrated + kCalibrationLifetime;
    messageBox(upToDate ? "Yes" : "No");
}

void CUtilityToolsDlg::OnBnClickedV3Sensor() {
    m_bV3Sensor = m_checkV3->isChecked() ? 1 : 0;
}

void CUtilityToolsDlg::OnBnClickedRegisters1() {
    // Page 0 covers bytes 0 to 127, which the button's caption counts from 1.
    CRegisterDlg dialog(0, this);
    dialog.DoModal();
}

void CUtilityToolsDlg::OnBnClickedRegisters129() {
    // Page 128 covers bytes 128 to 255, captioned as 129 to 256.
    CRegisterDlg dialog(128, this);
    dialog.DoModal();
}

// Works on the register block in memory, so values confirmed in CRegisterDlg take part only once
// this has run.
void CUtilityToolsDlg::OnBnClickedSendRegister() {
    auto hold = LockCameraList();
    if (!GetCurrentCamera()->SendRegisters()) {
        messageBox("The registers could not be sent to the camera.", BoxButtons::Ok,
                   BoxIcon::Error);
    }
}

void CUtilityToolsDlg::OnBnClickedLoadDefault() {
    lumetra::platform::FileDialogRequest request;
    request.promptOverwrite = true;
    // The dialog runs before the lock is taken, which leaves the camera list free while the user
    // chooses. Without a path nothing is loaded.
    if (const auto path = lumetra::platform::fileDialog(request)) {
        auto hold = LockCameraList();
        GetCurrentCamera()->LoadRegisterScript(*path);
    }
}

void CUtilityToolsDlg::OnBnClickedLoadTxt() {
    lumetra::platform::FileDialogRequest request;
    request.promptOverwrite = true;
    // Same order as in OnBnClickedLoadDefault, choosing first and locking afterwards, but the path
    // goes to LoadRegisterFile instead of LoadRegisterScript.
    if (const auto path = lumetra::platform::fileDialog(request)) {
        auto hold = LockCameraList();
        GetCurrentCamera()->LoadRegisterFile(*path);
    }
}

// Brings the edits and the register block in line with the camera's m_identity. Nothing is read
// from the EEPROM here; ReadEeprom does that.
void CUtilityToolsDlg::OnBnClickedRefresh() {
    if (cameraListed()) {
        ShowIdentity();
    }
    auto hold = LockCameraList();
    CCameraDevice* camera = GetCurrentCamera();
    // Taken after the camera list, the same order as in CRegisterDlg; taking the two in opposite
    // orders on two threads could leave each waiting for the other.
    auto lock = camera->LockRegisters();
    camera->m_lpszRegisters.setIdentity(camera->m_identity);
}

// Returns the result of work only once it has finished, while the window keeps repainting. Since
// work runs on another thread, it must not touch widgets, and it must not throw, because an
// exception that leaves a thread's function ends the program. The caller must not hold a lock that
// work takes, or the two would wait for each other.
bool CUtilityToolsDlg::RunWithoutFreezing(const std::function<bool()>& work) {
    std::atomic<bool> done{false};
    bool result = false;
    // Stops the user from starting a second job or changing the edits while the event loop below
    // handles input.
    setEnabled(false);
    std::jthread worker([&] {
        lumetra::platform::nameThisThread("utility");
        // A plain bool is enough: it is written before done is set and read only after the join.
        result = work();
        done = true;
    });
    // The worker only raises its flag; the GUI thread looks at it between its own events, so
    // nothing of Qt is touched from the worker.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done) {
            loop.quit();
        }
    });
    poll.start(10);
    // Skips the loop when the work is already over. If it ends between this test and exec, nothing
    // is lost: done stays true and the next 10 ms tick quits the loop.
    if (!done) {
        loop.exec();
    }
    // Must come before the return, since the worker refers to local variables of this function.
    worker.join();
    setEnabled(true);
    return result;
}

void CUtilityToolsDlg::ReadEeprom() {
    messageBox("Read EEPROM");
    const bool ok = RunWithoutFreezing([] {
        // Locked on the worker, which uses the camera, and held until ReadStatus has returned.
        auto hold = LockCameraList();
        return GetCurrentCamera()->ReadStatus();
    });
    ShowCalibrationDate();
    messageBox(ok ? "Done!" : "EEPROM read failed", BoxButtons::Ok,
               ok ? BoxIcon::None : BoxIcon::Error);
}

// Returns true only if the store and the read-back succeed and each identity byte comes back as it
// was sent.
bool CUtilityToolsDlg::StoreIdentityAndVerify(CCameraDevice& camera, int waitMs) {
    // Set before the copy is made, so the version byte is part of the comparison too.
    camera.m_identity[CameraIdentity::kVersion] = 1;
    // Kept apart so that the check compares with what was sent, whatever the calls below do to
    // m_identity.
    const CameraIdentity written = camera.m_identity;
    if (!camera.StoreIdentity(waitMs) || !camera.ReadStatus()) {
        return false;
    }
    // The status carries the identity as the EEPROM now holds it, reversed at its top.
    for (std::size_t k = 0; k < CameraIdentity::kSize; ++k) {
        // The identity sits backwards at the end of the block: byte 0 is compared with the last
        // status byte, byte 1 with the one before it.
        if (camera.m_statusBlock[CameraStatusBlock::kSize - 1 - k] != written[k]) {
            return false;
        }
    }
    return true;
}

// Reads widgets, so it belongs on the GUI thread. The calibration date edit is not taken over; the
// identity keeps its stored time.
void CUtilityToolsDlg::TakeIdentityFromEdits(CameraIdentity& identity) const {
    // The cast keeps the low 8 bits, so 256 would be stored as 0, and a text without a number also
    // gives 0.
    identity[CameraIdentity::kFirmwareMajor] =
        static_cast<std::uint8_t>(leadingNumber(m_editFirmwareMajor->text()));
    identity[CameraIdentity::kFirmwareMinor] =
        static_cast<std::uint8_t>(leadingNumber(m_editFirmwareMinor->text()));
    // A shorter text leaves the stored serial number as it is.
    const QString serial = m_editSerial->text();
    // Of a longer text only the first kSerialLength characters are used.
    if (serial.size() >= static_cast<int>(CameraIdentity::kSerialLength)) {
        for (std::size_t i = 0; i < CameraIdentity::kSerialLength; ++i) {
            // The low byte of each character is its Latin-1 code, matching the fromLatin1 with
            // which ShowIdentity displays the number.
            identity[CameraIdentity::kSerial + i] =
                static_cast<std::uint8_t>(serial[static_cast<int>(i)].unicode() & 0xFF);
        }
    }
}

void CUtilityToolsDlg::IdentityFromEdits() {
    auto hold = LockCameraList();
    TakeIdentityFromEdits(GetCurrentCamera()->m_identity);
}

void CUtilityToolsDlg::WriteEeprom() {
    // Done here, before the worker starts, because the worker must not read the edits. The camera
    // object therefore holds the new values even if the EEPROM write fails afterwards.
    IdentityFromEdits();
    const int waitMs = m_eepromWaitMs;
    const bool ok = RunWithoutFreezing([this, waitMs] {
        auto hold = LockCameraList();
        return StoreIdentityAndVerify(*GetCurrentCamera(), waitMs);
    });
    if (ok) {
        messageBox("Done!");
    } else {
        messageBox("EEPROM write failed", BoxButtons::Ok, BoxIcon::Error);
    }
}

void CUtilityToolsDlg::EraseEeprom() {
    // The answer is not looked at: the erase starts once this box is closed.
    messageBox("Erase EEPROM");
    const int waitMs = m_eepromWaitMs;
    // The edits are not refreshed afterwards and go on showing the identity from before the erase.
    const bool ok = RunWithoutFreezing([waitMs] {
        auto hold = LockCameraList();
        return GetCurrentCamera()->EraseEeprom(waitMs);
    });
    if (ok) {
        messageBox("Done!");
    } else {
        messageBox("EEPROM erase failed", BoxButtons::Ok, BoxIcon::Error);
    }
}

void CUtilityToolsDlg::OnBnClickedSaveTxt() {
    std::string serial;
    {
        auto hold = LockCameraList();
        // Only the serial number is copied under the lock, so writing the report does not hold the
        // camera list through this function.
        serial = GetCurrentCamera()->m_identity.serialChars();
    }
    // A false result shows no message here.
    if (WriteCalibrationReport(serial)) {
        messageBox("Done!", BoxButtons::Ok, BoxIcon::Information);
    }
}

void CUtilityToolsDlg::OnBnClickedStart() {
    // 0 means that no timer runs yet, so further clicks on Start do not add a second one.
    if (m_timerImgComplete == 0) {
        m_timerImgComplete = startTimer(kTimerImgCompleteMs);
    }
}

void CUtilityToolsDlg::timerEvent(QTimerEvent* event) {
    // Qt chooses the timer's id at run time; OnTimer gets the fixed one instead. Other timers go
    // to the base class.
    if (event->timerId() == m_timerImgComplete) {
        OnTimer(kTimerImgComplete);
        return;
    }
    CColoredDialog::timerEvent(event);
}

void CUtilityToolsDlg::OnTimer(int id) {
    if (id != kTimerImgComplete) {
        return;
    }
    // The count is fetched under the lock and shown after its release. Each tick replaces the
    // text, so it is the latest value and not a sum.
    int bytes = 0;
    {
        auto hold = LockCameraList();
        bytes = GetCurrentCamera()->m_bytesConverted;
    }
    m_editImgComplete->setText(QStringLiteral("Xferred: %1").arg(bytes));
}

void CUtilityToolsDlg::OnBnClickedResetImgStat() {
    messageBox("This button does nothing");
}

void CUtilityToolsDlg::OnBnClickedIsUsb3() {
    auto hold = LockCameraList();
    messageBox(GetCurrentCamera()->m_superSpeed ? "Oui" : "Non");
}

void CUtilityToolsDlg::OnBnClickedIsUsb2() {
    auto hold = LockCameraList();
    // Reads the same flag as OnBnClickedIsUsb3 with the answers swapped, so a camera that is not
    // SuperSpeed counts as USB 2.0.
    messageBox(GetCurrentCamera()->m_superSpeed ? "Non" : "Oui");
}

void CUtilityToolsDlg::OnBnClickedSendBackground() {
    // Moves the window to a fixed place as well as putting it behind the others.
    move(100, 300);
    lower();
}

void CUtilityToolsDlg::OnBnClickedSendForeground() {
    // Sets the height to 200 and keeps the width; s_minMaxState is not changed by this.
    resize(width(), 200);
    raise();
    activateWindow();
}

void CUtilityToolsDlg::OnBnClickedMinMax() {
    if (s_minMaxState == 0) {
        resize(kMinimisedWidth, kMinimisedHeight);
        s_minMaxState = 1;
    } else {
        // Restores the size only; the window stays where the user has moved it.
        resize(s_openRect.size());
        s_minMaxState = 0;
    }
}

// Makes one scan per call and returns 0 when the jig is found on m_serialPort. Otherwise the
// user's choice comes back as kAnswerRetry or kAnswerCancel, and repeating the scan is up to the
// caller.
int CUtilityToolsDlg::FindJig() {
    // With no lister set, the scan gets an empty list instead of calling an empty function, which
    // would throw.
    const std::vector<std::string> ports =
        m_portLister ? m_portLister() : std::vector<std::string>{};
    if (lumetra::service::ScanForJig(m_serialPort, ports)) {
        return 0;
    }
    const auto answer = messageBox("No DOR 258 found", BoxButtons::RetryCancel);
    // Whatever is not Retry counts as Cancel.
    return answer == lumetra::platform::BoxAnswer::Retry ? kAnswerRetry : kAnswerCancel;
}
