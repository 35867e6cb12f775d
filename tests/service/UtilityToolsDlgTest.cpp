// The Utility Tools and the register editor on cameras of the simulated bus; the jig scan of the
// dialog on simulated jigs.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedDevice.h"
#include "simulators/SimulatedJig.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CameraConnection.h"
#include "platform/FileDialog.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "service/CRegisterDlg.h"
#include "service/CUtilityToolsDlg.h"
#include "service/JigLink.h"
#include "shell/CLumetraView.h"
#include "shell/UserMessages.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

using lumetra::platform::BoxAnswer;
using lumetra::platform::BoxButtons;
using lumetra::platform::BoxIcon;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatedJig;
using lumetra::simulators::SimulatorScenario;
namespace fs = std::filesystem;

namespace {

// The simulated jig is a thread of this program: on a loaded machine it may answer after the
// real jig's probe wait.
[[maybe_unused]] const bool g_patientProbe = (lumetra::service::setJigProbeWaitMs(2000), true);

// The defaults are what the report tests build their paths from: folder 1.70 and serial 123456.
// The minor number is not padded, so major 2 and minor 5 appear as 2.5.
DeviceScenario camera(const std::string& serial = "123456", int major = 1, int minor = 70) {
    DeviceScenario d;
    d.serial = serial;
    d.firmwareMajor = static_cast<std::uint8_t>(major);
    d.firmwareMinor = static_cast<std::uint8_t>(minor);
    d.beam.noise = 0;
    return d;
}

// Binary mode keeps the line ends as they are in the file, which the comparison with the stored
// report depends on. A file that cannot be opened reads as empty text, so check that it exists
// first.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// 2026-03-04 05:06:00 UTC.
constexpr std::time_t kReportTime = 1772600760;

// Gives each test its own temporary home, settings, message responder and USB bus. Camera list,
// active backend, a few flags and the dialog's static members are global to the program, so
// whatever a test changes there has to be set back here. The usual order in a test is plug(),
// connect(), open(), then clicks on the dialog.
class UtilityTools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Report names and dates are local time: fixed to UTC here.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // Sends the settings into the temporary folder, away from those of the user who runs the
        // tests. This must come before the first QSettings object, since Qt applies a new path
        // just to objects created afterwards.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
        // The folder is named here but not created; tests that need the share call makeRoot().
        QSettings().setValue("Service/ProductionServer", home.filePath("share"));
        dispatcher = std::make_unique<lumetra::platform::GuiMessageDispatcher>();
        // Static, so it outlives the dialog: a test that left the dialog shrunk would change what
        // the first click does in the next.
        CUtilityToolsDlg::s_minMaxState = 0;
    }
    void TearDown() override {
        // The dialog goes first because it works on the current camera. The cameras are released
        // next, while their own bus is still the active backend, and the empty bus takes its place
        // afterwards.
        dialog.reset();
        ClearCameraList(g_cameraList);
        lumetra::usb::UsbBackend::setActive(SimulatedBus::createEmpty());
        dispatcher.reset();
        g_statusReadPending = false;
        g_fourMegapixelSensor = true;
        QSettings().clear();
        // A box nobody announced fails the test even if it looked at no box itself. The front()
        // call is evaluated just when this check fails, so the list then has an entry.
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }
    // Plugs the cameras, lists them as the service-mode search does and connects the first.
    void plug(std::vector<DeviceScenario> devices) {
        SimulatorScenario scenario;
        scenario.devices = std::move(devices);
        // A further call replaces the bus: the devices are new, with empty logs and fresh
        // identities.
        bus = SimulatedBus::create(scenario);
        lumetra::usb::UsbBackend::setActive(bus);
        EnumerateCameras(true, g_cameraList);
        // The size is taken from scenario because devices has been moved from. A failed ASSERT
        // leaves this helper but not the test that called it.
        ASSERT_EQ(g_cameraList.m_cameras.size(), scenario.devices.size());
    }
    void connect(int index) {
        // The index counts in the list that plug() filled. Tests that go on to another camera plug
        // the bus again before they connect it.
        ASSERT_NE(lumetra::camera::KeepOnlyCamera(g_cameraList, index), nullptr);
    }
    void open() {
        // When a test opens a second time, the new dialog is built before the old one is
        // destroyed.
        dialog = std::make_unique<CUtilityToolsDlg>(nullptr);
        dialog->m_eepromWaitMs = 0;
        // Reads the member on each call, so a test could move the time after opening. The fixed
        // value makes report names and ages predictable.
        dialog->m_clock = [this] { return now; };
        dialog->ensureInitialised();
    }
    QLineEdit* edit(int id) const { return dialog->itemAs<QLineEdit>(id); }
    QString text(int id) const { return edit(id)->text(); }
    void click(int id) const { dialog->itemAs<QAbstractButton>(id)->click(); }
    // Worked out from the setting at each call, so it follows a test that changes the server.
    fs::path root() const { return CUtilityToolsDlg::ProductionRoot(); }
    void makeRoot() const { fs::create_directories(root()); }
    // The date part is kReportTime in UTC. Version 1.70 and serial 123456 give
    // 1.70/123456_20260304_0506.txt below the root.
    fs::path reportPath(const std::string& version, const std::string& serial) const {
        return root() / version / (serial + "_20260304_0506.txt");
    }
    // Every request byte 129 took in the blocks the camera received, in order, repeats merged.
    std::vector<int> requestBytes(std::size_t device = 0) const {
        std::vector<int> values;
        for (const auto& block : bus->device(device).log().controlBlocks()) {
            // Merging makes a pulse visible however many blocks repeat a value: 0, 0, 2, 2, 0
            // becomes 0, 2, 0.
            if (values.empty() || values.back() != block[129]) {
                values.push_back(block[129]);
            }
        }
        return values;
    }

    // Members are destroyed from the bottom up, so a dialog left over from a failed set-up still
    // goes before the bus, the dispatcher and this folder.
    QTemporaryDir home;
    ScriptedResponder responder;
    std::unique_ptr<lumetra::platform::GuiMessageDispatcher> dispatcher;
    std::shared_ptr<SimulatedBus> bus;
    std::unique_ptr<CUtilityToolsDlg> dialog;
    std::time_t now = kReportTime;
};

TEST_F(UtilityTools, OpeningShowsTheCurrentCameraAndMirrorsItsIdentity) {
    plug({camera()});
    connect(0);
    GetCurrentCamera()->m_lpszRegisters[255] = 0; // Refresh writes it back
    open();
    EXPECT_EQ(dialog->windowTitle(), "Utility Tools");
    EXPECT_EQ(text(CUtilityToolsDlg::IDC_SERIAL_NUMBER), "123456");
    EXPECT_EQ(text(CUtilityToolsDlg::IDC_FIRMWARE_MAJOR), "1");
    EXPECT_EQ(text(CUtilityToolsDlg::IDC_FIRMWARE_MINOR), "70");
    EXPECT_FALSE(edit(CUtilityToolsDlg::IDC_FIRMWARE_MAJOR)->isEnabled());
    // The date of time 0, which stands for a camera that was never calibrated. It is a Thursday in
    // UTC; a zone west of it would show the day before.
    EXPECT_EQ(text(CUtilityToolsDlg::IDC_CALIBRATION_DATE), "Thursday, January 01, 1970");
    EXPECT_TRUE(dialog->itemAs<QCheckBox>(CUtilityToolsDlg::IDC_V3_SENSOR)->isChecked());
    const CCameraDevice* cam = GetCurrentCamera();
    // The identity lies backwards at the top of the register block: byte 0 in register 255, and
    // the serial number, bytes 17 to 22, in registers 238 down to 233.
    for (std::size_t k = 0; k < CameraIdentity::kSize; ++k) {
        EXPECT_EQ(cam->m_lpszRegisters[255 - k], cam->m_identity[k]) << k;
    }
    // The initial statistics and counters.
    EXPECT_EQ(dialog->m_statistics[0].noiseAverage, 100.0f);
    EXPECT_EQ(dialog->m_statistics[1].saturationMinimum, 50.0f);
    EXPECT_EQ(dialog->m_nHotPixels10 + dialog->m_nDustPixels12, 0);
    EXPECT_EQ(dialog->m_nCalibrationMethod, 1);
    // Every control of the dialog by its id.
    for (int id : {1058, 1105, 1164, 1103, 1104, 1171, 1106, 1102, 1101, 1059, 1108, 1107, 1109,
                   1155, 1157, 1169, 1170, 1158, 1159, 1173, 1110, 1111, 1112, 1113, 1156}) {
        EXPECT_NE(dialog->item(id), nullptr) << id;
    }
}

TEST_F(UtilityTools, WithoutACameraTheEditsStayEmpty) {
    lumetra::usb::UsbBackend::setActive(SimulatedBus::createEmpty());
    open();
    for (int id : {1110, 1111, 1112, 1113}) {
        EXPECT_TRUE(text(id).isEmpty()) << id;
    }
    // The V3 box is ticked even with no camera, and a click must change both the box and
    // m_bV3Sensor, from 1 to 0.
    EXPECT_TRUE(dialog->itemAs<QCheckBox>(CUtilityToolsDlg::IDC_V3_SENSOR)->isChecked());
    EXPECT_EQ(dialog->m_bV3Sensor, 1);
    click(CUtilityToolsDlg::IDC_V3_SENSOR);
    EXPECT_EQ(dialog->m_bV3Sensor, 0);
}

TEST_F(UtilityTools, EditsFollowTheCurrentCameraSoWriteStoresIntoTheRightOne) {
    plug({camera("123456"), camera("654321", 2, 5)});
    connect(0);
    open();
    ASSERT_EQ(text(CUtilityToolsDlg::IDC_SERIAL_NUMBER), "123456");
    // The second camera is connected in its place (as the selector does).
    plug({camera("123456"), camera("654321", 2, 5)});
    connect(1);
    // Without this call the edits would still show 123456, and Write would store that serial
    // number in the second camera.
    dialog->OnCurrentCameraChanged();
    EXPECT_EQ(text(CUtilityToolsDlg::IDC_SERIAL_NUMBER), "654321");
    EXPECT_EQ(text(CUtilityToolsDlg::IDC_FIRMWARE_MAJOR), "2");
    EXPECT_EQ(text(CUtilityToolsDlg::IDC_FIRMWARE_MINOR), "5");
    responder.expect("Done!", BoxAnswer::Ok);
    click(CUtilityToolsDlg::IDC_WRITE);
    const auto stored = bus->device(1).identity();
    // In the identity the serial number takes bytes 17 to 22, and the firmware's major and minor
    // number bytes 2 and 3.
    EXPECT_EQ(std::string(stored.begin() + 17, stored.begin() + 23), "654321");
    EXPECT_EQ(stored[2], 2);
    EXPECT_EQ(stored[3], 5);
}

TEST_F(UtilityTools, WriteStoresTheEditedIdentityWithTwoPulses) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    // A text of five characters is too short and leaves the old serial number; one of eight is cut
    // to its first six; letters are taken as they are.
    for (const Case c :
         {Case{"12345", "123456"}, Case{"65432178", "654321"}, Case{"AB12CD", "AB12CD"}}) {
        SCOPED_TRACE(c.typed);
        plug({camera()});
        connect(0);
        open();
        edit(CUtilityToolsDlg::IDC_SERIAL_NUMBER)->setText(QString::fromLatin1(c.typed));
        // Drops the boxes and expectations of the round before, so that the list compared below
        // holds this round's box alone.
        responder.clear();
        responder.expect("Done!", BoxAnswer::Ok);
        click(CUtilityToolsDlg::IDC_WRITE);
        EXPECT_EQ(responder.texts(), std::vector<std::string>{"Done!"});
        const auto stored = bus->device(0).identity();
        EXPECT_EQ(std::string(stored.begin() + 17, stored.begin() + 23), c.stored);
        EXPECT_EQ(stored[0], 1);
        EXPECT_EQ(stored[2], 1);
        EXPECT_EQ(stored[3], 70);
        // Bit 1 of byte 129 raised for one write, then lowered; the status read follows.
        const auto requests = requestBytes();
        // Bit 1 has the value 2, so the pulse is a 2 directly followed by a 0. It is searched for
        // in the whole list because other blocks come before and after it.
        const std::vector<int> pulse = {2, 0};
        EXPECT_NE(std::search(requests.begin(), requests.end(), pulse.begin(), pulse.end()),
                  requests.end());
        // The program's copy must match the EEPROM too, or the dialog would go on with the old
        // serial number.
        EXPECT_EQ(GetCurrentCamera()->m_identity.serialChars(), c.stored);
    }
}

TEST_F(UtilityTools, AWriteTheCameraDidNotTakeIsReported) {
    plug({camera()});
    connect(0);
    open();
    // The camera keeps its old bytes from here on, so success may not be reported just because the
    // request was sent.
    bus->device(0).setEepromWriteProtected(true);
    edit(CUtilityToolsDlg::IDC_SERIAL_NUMBER)->setText("777777");
    // Just the failure text is announced, so a "Done!" box would also be caught in TearDown.
    responder.expect("EEPROM write failed", BoxAnswer::Ok);
    click(CUtilityToolsDlg::IDC_WRITE);
    EXPECT_EQ(responder.texts(), std::vector<std::string>{"EEPROM write failed"});
    const auto stored = bus->device(0).identity();
    EXPECT_EQ(std::string(stored.begin() + 17, stored.begin() + 23), "123456");
}

TEST_F(UtilityTools, EraseAndReadPulseAndRenewTheIdentity) {
    plug({camera()});
    connect(0);
    open();
    responder.expect("Erase EEPROM", BoxAnswer::Ok);
    responder.expect("Read EEPROM", BoxAnswer::Ok);
    responder.expect("Done!", BoxAnswer::Ok);
    click(CUtilityToolsDlg::IDC_ERASE);
    const auto requests = requestBytes();
    // Erasing uses bit 2 of byte 129, with the value 4, where writing uses bit 1.
    const std::vector<int> pulse = {4, 0};
    EXPECT_NE(std::search(requests.begin(), requests.end(), pulse.begin(), pulse.end()),
              requests.end());
    for (auto b : bus->device(0).identity()) {
        EXPECT_EQ(b, 0xFF);
    }
    // Reading after the erase shows that the identity in memory comes from the camera: all six
    // characters of the serial number turn to 0xFF.
    click(CUtilityToolsDlg::IDC_READ);
    // Each click opens two boxes, one that names the action and one at its end. A single
    // expectation for "Done!" serves both clicks.
    EXPECT_EQ(responder.texts(),
              (std::vector<std::string>{"Erase EEPROM", "Done!", "Read EEPROM", "Done!"}));
    EXPECT_EQ(GetCurrentCamera()->m_identity.serialChars(), std::string(6, '\xFF'));
}

TEST_F(UtilityTools, IsUpToDateCountsOneYearFromTheCalibration) {
    plug({camera()});
    connect(0);
    open();
    struct Case {
        std::int64_t calibrated; // seconds before now; -1: never calibrated
        const char* answer;
    };
    for (const Case c :
         {Case{-1, "No"}, Case{364LL * 86400, "Yes"}, Case{0, "Yes"}, Case{365LL * 86400, "No"}}) {
        SCOPED_TRACE(c.calibrated);
        // A negative age becomes time 0, meaning never calibrated, while an age of 0 means
        // calibrated this very moment. The limit itself is out: 364 days still give Yes, but
        // exactly 365 days (31,536,000 seconds) give No.
        GetCurrentCamera()->m_identity.setCalibrationTime(c.calibrated < 0 ? 0
                                                                           : now - c.calibrated);
        responder.clear();
        responder.expect(c.answer, BoxAnswer::Ok);
        click(CUtilityToolsDlg::IDC_IS_UP_TO_DATE);
        EXPECT_EQ(responder.texts(), std::vector<std::string>{c.answer});
    }
}

TEST_F(UtilityTools, UsbSpeedAndTheButtonThatDoesNothing) {
    plug({camera()});
    connect(0);
    open();
    responder.expect("", BoxAnswer::Ok);
    click(CUtilityToolsDlg::IDC_IS_USB3);
    click(CUtilityToolsDlg::IDC_IS_USB2);
    click(CUtilityToolsDlg::IDC_RESET_IMG_STAT);
    // The simulated camera counts as USB 3, hence Oui for the first button and Non for the second.
    // The texts must come in the order of the clicks.
    EXPECT_EQ(responder.texts(),
              (std::vector<std::string>{"Oui", "Non", "This button does nothing"}));
}

TEST_F(UtilityTools, MinMaxTwiceReturnsToTheOpeningSizeWhereverTheDialogWent) {
    plug({camera()});
    connect(0);
    open();
    dialog->Create();
    // Wait for a real window, since its sizes are compared below and the window system may still
    // change them while it appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    const QSize opened = CUtilityToolsDlg::s_openRect.size();
    // Moved before shrinking, so that a way back which depended on the old position would show up
    // as a wrong size.
    dialog->move(dialog->x() + 40, dialog->y() + 30);
    click(CUtilityToolsDlg::IDC_MIN_MAX);
    EXPECT_EQ(dialog->size(), QSize(105, 75));
    click(CUtilityToolsDlg::IDC_MIN_MAX);
    EXPECT_EQ(dialog->size(), opened);
    click(CUtilityToolsDlg::IDC_SEND_FOREGROUND);
    // This button changes the height to 200 and leaves the width as it was.
    EXPECT_EQ(dialog->height(), 200);
    EXPECT_EQ(dialog->width(), opened.width());
}

TEST_F(UtilityTools, TheTimerShowsTheBytesOfTheLastConversion) {
    plug({camera()});
    connect(0);
    open();
    GetCurrentCamera()->m_bytesConverted = 4096;
    // The handler is called directly, so the test neither starts the timer nor waits for it.
    dialog->OnTimer(CUtilityToolsDlg::kTimerImgComplete);
    EXPECT_EQ(text(CUtilityToolsDlg::IDC_IMG_COMPLETE), "Xferred: 4096");
}

TEST_F(UtilityTools, TheViewOpensTheToolsOnceAndTellsThemOfEachConnection) {
    plug({camera("123456"), camera("654321")});
    connect(0);
    // The view opens a dialog of its own here and the fixture's stays unused. As a local it is
    // gone before TearDown clears the cameras.
    CLumetraView view;
    view.handleMessage(UM_OPEN_UTILITY_TOOLS, 0, 0);
    CUtilityToolsDlg* tools = view.m_pUtilityToolsDlg;
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->isVisible());
    EXPECT_EQ(tools->parentWidget(), nullptr);
    EXPECT_EQ(tools->owner(), &view);
    // Beside the frame, it must not keep the program running once the frame has closed.
    EXPECT_FALSE(tools->testAttribute(Qt::WA_QuitOnClose));
    // Hidden rather than destroyed: the second message must show the same dialog again, not build
    // another.
    tools->hide();
    view.handleMessage(UM_OPEN_UTILITY_TOOLS, 0, 0);
    EXPECT_EQ(view.m_pUtilityToolsDlg, tools);
    EXPECT_TRUE(tools->isVisible());
    EXPECT_TRUE(responder.texts().empty());
    plug({camera("123456"), camera("654321")});
    connect(1);
    // The view has to pass the connection on to the open dialog, or the edits would keep the first
    // camera's serial number.
    view.handleMessage(UM_CAMERA_CONNECTED, 0, 0);
    EXPECT_EQ(tools->itemAs<QLineEdit>(CUtilityToolsDlg::IDC_SERIAL_NUMBER)->text(), "654321");
}

// --- Register editor --------------------------------------------------------------------------

TEST_F(UtilityTools, RegisterEditorStoresLowBytesAndCancelKeepsTheBlock) {
    plug({camera()});
    connect(0);
    CCameraDevice* cam = GetCurrentCamera();
    // A copy of the bytes and not a reference, so later changes to the block cannot reach it.
    const auto before = cam->m_lpszRegisters.bytes();
    {
        CRegisterDlg editor(128);
        editor.ensureInitialised();
        EXPECT_EQ(editor.windowTitle(), "Registry");
        EXPECT_EQ(editor.itemAs<QLabel>(1000)->text(), "128");
        // One dialog shows 128 registers in eight rows of 16, each row labelled with its first
        // register: the last row starts at 128 + 7 x 16 = 240.
        EXPECT_EQ(editor.itemAs<QLabel>(1007)->text(), "240");
        // Edit ids count from 1272 within the half that is shown, so 1272 + 1 in the editor for
        // 128 is register 129.
        EXPECT_EQ(editor.itemAs<QLineEdit>(1272 + 1)->text(), QString::number(before[129]));
        editor.itemAs<QLineEdit>(1272 + 5)->setText("300");
        editor.reject();
    }
    EXPECT_EQ(cam->m_lpszRegisters.bytes(), before);
    struct Case {
        const char* typed;
        int stored;
    };
    // The text is read as a whole number from its start and the low byte is kept: 300 - 256 = 44,
    // and -1 becomes 255. Leading blanks are skipped, reading stops at the first other character,
    // and a text without digits gives 0.
    const Case cases[] = {{"300", 44}, {"-1", 255}, {"abc", 0}, {" 12", 12}, {"7x", 7}};
    CRegisterDlg editor(0);
    editor.ensureInitialised();
    EXPECT_EQ(editor.itemAs<QLabel>(1001)->text(), "16");
    for (int i = 0; i < 5; ++i) {
        editor.itemAs<QLineEdit>(1272 + 40 + i)->setText(cases[i].typed);
    }
    editor.OnBnClickedOk();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cam->m_lpszRegisters[40 + i], cases[i].stored) << cases[i].typed;
    }
    // The register just before the edited ones must not be touched.
    EXPECT_EQ(cam->m_lpszRegisters[39], before[39]);
}

TEST_F(UtilityTools, RegisterEditorNamesTheFocusedByte) {
    plug({camera()});
    connect(0);
    CRegisterDlg editor(128);
    editor.Create();
    editor.activateWindow();
    // A widget takes the keyboard focus just in the active window, and the label depends on the
    // focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.itemAs<QLineEdit>(1272 + 5)->setFocus();
    editor.OnTimer(CRegisterDlg::kFocusTimerId);
    // The offset 5 is added to the editor's first register: 128 + 5 = 133.
    EXPECT_EQ(editor.itemAs<QLabel>(1271)->text(), "Currently editition: 133");
    editor.itemAs<QPushButton>(IDOK)->setFocus();
    editor.OnTimer(CRegisterDlg::kFocusTimerId);
    // With the focus on a button, no register is being edited, and the label keeps the last one
    // named.
    EXPECT_EQ(editor.itemAs<QLabel>(1271)->text(), "Currently editition: 133");
}

// --- Production share and report --------------------------------------------------------------

// "Load Default" with a script of a million bad lines and one line of 200 MB: ten boxes and one
// that counts the bad lines, none of them waiting with the register lock that the grab thread
// needs, and the long line skipped without being kept. The good lines around them apply.
TEST_F(UtilityTools, AScriptOfManyBadLinesAsksLittleAndHoldsNoLockWhileItAsks) {
    plug({camera()});
    connect(0);
    open();
    const fs::path script = home.filePath("script.txt").toStdString();
    {
        // Binary mode, so that the line ends are written exactly as given.
        std::ofstream out(script, std::ios::binary);
        out << "m_lpszRegisters[42] = 7\r\n";
        for (int i = 0; i < 1'000'000; ++i) {
            out << "garbage\r\n";
        }
        out << std::string(200'000'000, 'x') << "\r\n";
        out << "m_lpszRegisters[43] = 8\r\n";
    }
    CCameraDevice* camera = GetCurrentCamera();
    // Each box tries the register lock from another thread, as the grab thread would.
    std::vector<std::future<void>> tries;
    int lockedOut = 0;
    const auto tryTheLock = [&] {
        // The first three boxes are enough to try the lock, and they bound how long a failing run
        // can take.
        if (tries.size() == 3) {
            return;
        }
        // The future is kept in the vector on purpose: one returned by std::async waits for its
        // thread when destroyed. If a box held the lock, a local future would hang the callback
        // inside that same box.
        tries.push_back(
            std::async(std::launch::async, [camera] { auto l = camera->LockRegisters(); }));
        // Ten seconds leave room for a slow machine; an attempt still not done by then is counted
        // as shut out.
        if (tries.back().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ++lockedOut;
        }
    };
    // This text is also contained in the closing "Error lines" box, so one expectation answers all
    // eleven boxes. The callback runs with each of them.
    responder.expect("Error line", BoxAnswer::Ok, tryTheLock);
    lumetra::platform::ScriptedFileDialog files;
    files.choose(script);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    click(CUtilityToolsDlg::IDC_LOAD_DEFAULT);
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // The threads use the camera, so they must have finished before the test ends and the camera
    // is released.
    for (auto& attempt : tries) {
        attempt.wait();
    }

    std::vector<std::string> expected;
    for (int k = 1; k <= 10; ++k) {
        expected.push_back("Error line : " + std::to_string(k));
    }
    // The million short lines and the long one make 1,000,001; the ten already shown are included
    // in that number.
    expected.push_back("Error lines : 1000001 lines of the script are not register assignments "
                       "(the first 10 were shown one by one)");
    EXPECT_EQ(responder.texts(), expected);
    EXPECT_EQ(lockedOut, 0) << "boxes waited with the register lock held";
    // Register 42 is set by the first line and 43 by the last, so the reading must have gone on
    // behind all the bad lines.
    EXPECT_EQ(camera->m_lpszRegisters[42], 7);
    EXPECT_EQ(camera->m_lpszRegisters[43], 8);
    // The 200 MB line was never held whole (peak resident size in kB).
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100'000);
}

TEST_F(UtilityTools, SaveTxtWritesTheGoldenReport) {
    plug({camera()});
    connect(0);
    open();
    makeRoot();
    responder.expect("Done!", BoxAnswer::Ok);
    click(CUtilityToolsDlg::IDC_SAVE_TXT);
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].icon, BoxIcon::Information);
    const fs::path report = reportPath("1.70", "123456");
    ASSERT_TRUE(fs::exists(report)) << report;
    // Compared byte for byte with the stored report, so a change in wording, order, line ends or a
    // default value shows here. The fixed clock and time zone make that possible.
    EXPECT_EQ(readFile(report), readFile(fs::path(LUMETRA_FIXTURES_DIR) / "report" /
                                         "production-report-default.txt"));
    EXPECT_EQ(root().filename(), "Lumetra-A30");
    EXPECT_EQ(root().parent_path().filename(), "Étalonnage");
}

TEST_F(UtilityTools, ReportsFileByFirmwareAndTheSameMinuteReplaces) {
    plug({camera("654321", 2, 5)});
    connect(0);
    open();
    makeRoot();
    // A folder of another firmware version already stands there; it must stay empty, while the
    // folder 2.5 is made by saving.
    fs::create_directories(root() / "1.70");
    responder.expect("Done!", BoxAnswer::Ok);
    click(CUtilityToolsDlg::IDC_SAVE_TXT);
    const fs::path report = reportPath("2.5", "654321");
    ASSERT_TRUE(fs::exists(report));
    const auto first = readFile(report);
    EXPECT_NE(first.find("Firmware: 2.5\r\n"), std::string::npos);
    dialog->m_nCalibrationMethod = 0; // the second report differs: no dust lines
    // The clock has not moved, so the second report gets the same file name.
    click(CUtilityToolsDlg::IDC_SAVE_TXT);
    const auto second = readFile(report);
    // The file has to be replaced as a whole: if the longer first text were just written over, its
    // end would remain and the size would not shrink.
    EXPECT_LT(second.size(), first.size());
    EXPECT_NE(second.find("Diode Laser"), std::string::npos);
    EXPECT_EQ(second.find("dusts"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "2.5"), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(root() / "1.70"));
}

TEST_F(UtilityTools, AReportThatCannotBeWrittenSaysWhichAndWhy) {
    plug({camera()});
    connect(0);
    open();
    makeRoot();
    // A folder stands where the report would go.
    fs::create_directories(reportPath("1.70", "123456"));
    responder.expect("could not be written", BoxAnswer::Ok);
    click(CUtilityToolsDlg::IDC_SAVE_TXT);
    ASSERT_EQ(responder.texts().size(), 1u);
    EXPECT_EQ(responder.texts()[0], "The calibration report " +
                                        reportPath("1.70", "123456").string() +
                                        " could not be written: Is a directory");
    // Without the share nothing is written either, and it is said.
    QSettings().setValue("Service/ProductionServer", home.filePath("nowhere"));
    responder.clear();
    responder.expect("could not be written", BoxAnswer::Ok);
    click(CUtilityToolsDlg::IDC_SAVE_TXT);
    EXPECT_EQ(responder.texts().size(), 1u);
    // Saving must not create the share itself, or a mistyped server would quietly collect reports
    // in a local folder.
    EXPECT_FALSE(fs::exists(home.filePath("nowhere").toStdString()));
}

TEST_F(UtilityTools, SerialTextsThatCouldNameOtherFilesAreRefused) {
    plug({camera()});
    connect(0);
    open();
    makeRoot();
    // Some have the right length of six but characters that would change the path; others have
    // five or seven characters. The last literal is written in two pieces because the digits after
    // \xE9 would otherwise be read as part of the escape.
    for (const char* serial : {"../../", "12/456", "12345", "1234567", "12 456",
                               "ABC\xE9"
                               "12"}) {
        SCOPED_TRACE(serial);
        EXPECT_FALSE(CUtilityToolsDlg::IsValidSerial(serial));
    }
    // Put straight into the identity in memory, as a camera could deliver it, so the check cannot
    // rely on what the edit accepts.
    GetCurrentCamera()->m_identity.setSerialChars("../../");
    responder.expect("Invalid serial number", BoxAnswer::Ok);
    click(CUtilityToolsDlg::IDC_SAVE_TXT);
    EXPECT_EQ(responder.texts(), std::vector<std::string>{"Invalid serial number"});
    EXPECT_TRUE(fs::is_empty(root()));
    // The existing-report search takes the typed text: refused the same way, and the calibration
    // must not go on.
    edit(CUtilityToolsDlg::IDC_SERIAL_NUMBER)->setText("*");
    // True means that the calibration must not go on. A "*" taken as a file pattern would match
    // the reports of any camera.
    EXPECT_TRUE(dialog->CheckExistingReport());
    EXPECT_EQ(responder.texts().size(), 2u);
}

TEST_F(UtilityTools, ShareCheckWithRetryAndCancel) {
    plug({camera()});
    connect(0);
    open();
    const std::string question =
        "You are not connected to Norvexa's internal server, please connect to server.";
    const std::string interrupted = "Calibration Error \n Not connected to Norvexa's internal "
                                    "server not foud \n Calibration interrupted!";
    // No server set: the check fails after the box.
    QSettings().setValue("Service/ProductionServer", QString());
    EXPECT_TRUE(CUtilityToolsDlg::ProductionRoot().empty());
    // Answers are used up in order, one for each box: the first for the question, the second for
    // the message that follows.
    responder.answer(BoxAnswer::Cancel);
    responder.answer(BoxAnswer::Ok);
    EXPECT_FALSE(dialog->CheckProductionShare());
    QSettings().setValue("Service/ProductionServer", home.filePath("share"));
    responder.answer(BoxAnswer::Retry);
    responder.answer(BoxAnswer::Ok);
    // Retry looks for the share once more. It is still not there, so the check ends with the
    // message instead of asking again.
    EXPECT_FALSE(dialog->CheckProductionShare());
    const auto shown = responder.shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].text, question);
    EXPECT_EQ(shown[0].buttons, BoxButtons::RetryCancel);
    EXPECT_EQ(shown[0].caption, "Calibration");
    EXPECT_EQ(shown[1].text, interrupted);
    EXPECT_EQ(shown[2].text, question);
    EXPECT_EQ(shown[3].text, interrupted);
    makeRoot();
    responder.clear();
    // With the folder in place the check passes without opening a box.
    EXPECT_TRUE(dialog->CheckProductionShare());
    EXPECT_TRUE(responder.texts().empty());
}

TEST_F(UtilityTools, AnExistingReportAsksBeforeGoingOn) {
    plug({camera()});
    connect(0);
    open();
    makeRoot();
    EXPECT_FALSE(dialog->CheckExistingReport());
    EXPECT_TRUE(responder.texts().empty());
    responder.expect("Done!", BoxAnswer::Ok);
    click(CUtilityToolsDlg::IDC_SAVE_TXT);
    responder.clear();
    responder.answer(BoxAnswer::Yes);
    // False lets the calibration go on, here because the user said Yes to the warning about the
    // earlier report.
    EXPECT_FALSE(dialog->CheckExistingReport());
    // No brings a second box, which tells of the interruption and needs an answer of its own.
    responder.answer(BoxAnswer::No);
    responder.answer(BoxAnswer::Ok);
    EXPECT_TRUE(dialog->CheckExistingReport());
    const auto shown = responder.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].icon, BoxIcon::Warning);
    EXPECT_EQ(shown[0].buttons, BoxButtons::YesNo);
    // Finding the text at position 0 checks how the message begins and leaves the rest of it open.
    EXPECT_EQ(shown[0].text.rfind("Avertissement \n Une calibration avec le même numéro", 0), 0u);
    EXPECT_EQ(shown[2].text, "Calibration Canceled by user \n Calibration interrupted!");
    // Another serial number has no report yet.
    edit(CUtilityToolsDlg::IDC_SERIAL_NUMBER)->setText("999999");
    // The search goes by the serial number in the edit and not by the one in the camera, so
    // retyping it is enough.
    EXPECT_FALSE(dialog->CheckExistingReport());
}

// --- Jig scan of the dialog ------------------------------------------------------------------

TEST_F(UtilityTools, FindJigKeepsTheJigPortOpen) {
    SimulatedJig silent(SimulatedJig::Fault::Silent);
    SimulatedJig jig;
    ASSERT_TRUE(silent.start());
    ASSERT_TRUE(jig.start());
    open();
    dialog->m_portLister = [&] {
        // The silent port is listed first, so the scan has to give up on it and go on to the next
        // one.
        return std::vector<std::string>{silent.portPath(), jig.portPath()};
    };
    EXPECT_EQ(dialog->FindJig(), 0);
    // The port that answered stays open, ready for the commands of the calibration.
    EXPECT_TRUE(dialog->m_serialPort.IsOpen());
    EXPECT_EQ(dialog->m_serialPort.PortName(), jig.portPath());
    EXPECT_TRUE(responder.texts().empty());
}

TEST_F(UtilityTools, NoJigAsksAndRetryScansAgain) {
    SimulatedJig silent(SimulatedJig::Fault::Silent);
    ASSERT_TRUE(silent.start());
    open();
    dialog->m_portLister = [&] { return std::vector<std::string>{silent.portPath()}; };
    responder.answer(BoxAnswer::Retry);
    // Retry is handed back to the caller, who has to scan again; FindJig() itself makes one pass
    // for each call.
    EXPECT_EQ(dialog->FindJig(), CUtilityToolsDlg::kAnswerRetry);
    responder.answer(BoxAnswer::Cancel);
    EXPECT_EQ(dialog->FindJig(), CUtilityToolsDlg::kAnswerCancel);
    EXPECT_EQ(responder.texts(),
              (std::vector<std::string>{"No DOR 258 found", "No DOR 258 found"}));
    EXPECT_EQ(responder.shown()[0].buttons, BoxButtons::RetryCancel);
    // The jig reads on a thread of its own, so its log may lag behind. Two calls send one probe
    // byte each, and the exact count shows that neither of them scanned twice.
    silent.waitForBytes(2);
    EXPECT_EQ(silent.log().size(), 2u);
    EXPECT_FALSE(dialog->m_serialPort.IsOpen());
}

} // namespace
