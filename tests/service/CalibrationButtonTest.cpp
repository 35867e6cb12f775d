// The Utility Tools' "Calibration " button in the program: the main frame on the simulated
// 2-megapixel camera under a simulated jig, the dialog opened by the view as service mode opens
// it. One run at a time, the camera buttons held while it goes, and a close that ends it.
// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedDevice.h"
#include "simulators/SimulatedJig.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "camera/usb/UsbBackend.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "service/CUtilityToolsDlg.h"
#include "service/JigLink.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/CProgressDialog.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "support/ProgramSurroundings.h"

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace {

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SensorKind;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatedJig;
using lumetra::simulators::SimulatorScenario;
using namespace std::chrono_literals;

// The simulated jig is a thread of this program: on a loaded machine it may answer after the
// real jig's probe wait.
[[maybe_unused]] const bool g_patientProbe = (lumetra::service::setJigProbeWaitMs(2000), true);

// The buttons that reach the camera: none may start beside a calibration.
constexpr int kCameraButtons[] = {
    CUtilityToolsDlg::IDC_CALIBRATION,  CUtilityToolsDlg::IDC_READ,
    CUtilityToolsDlg::IDC_WRITE,        CUtilityToolsDlg::IDC_ERASE,
    CUtilityToolsDlg::IDC_REFRESH,      CUtilityToolsDlg::IDC_SEND_REGISTER,
    CUtilityToolsDlg::IDC_LOAD_DEFAULT, CUtilityToolsDlg::IDC_LOAD_TXT,
    CUtilityToolsDlg::IDC_REGISTERS_1,  CUtilityToolsDlg::IDC_REGISTERS_129};

class CalibrationButton : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        surroundings.enter(home);
        QSettings().setValue("Service/ProductionServer", home.filePath("share"));
        std::filesystem::create_directories(CUtilityToolsDlg::ProductionRoot());
        const std::string state = home.filePath("jig-state").toStdString();
        jig = std::make_unique<SimulatedJig>(SimulatedJig::Fault::None, state);
        ASSERT_TRUE(jig->start()) << jig->error();
        DeviceScenario d;
        d.sensor = SensorKind::TwoMegapixel;
        d.jigFile = state;
        bus = lumetra::test::plugCameras({d});
        ASSERT_NO_FATAL_FAILURE(lumetra::test::openProgram(frame));
        lumetra::assembly::installAcquisitionOnFrame(*frame);
        theApp.m_bServiceMode = 1;
        ASSERT_NO_FATAL_FAILURE(lumetra::test::connectFirstCamera(*frame));
        theApp.m_bServiceMode = 0;
        frame->GetActiveView()->handleMessage(UM_OPEN_UTILITY_TOOLS, 0, 0);
        tools = frame->GetActiveView()->m_pUtilityToolsDlg;
        ASSERT_NE(tools, nullptr);
        tools->m_portLister = [this] { return std::vector<std::string>{jig->portPath()}; };
        // The run's results do not matter here, only that it goes.
        lumetra::service::CalibrationWaits& waits = tools->m_calibrationWaits;
        for (auto* ms : {&waits.initialRegisters, &waits.jigDark, &waits.jigLit, &waits.lampSetup,
                         &waits.lampSettle}) {
            *ms = 0ms;
        }
        // The frame rate is read once this wait is over: a sanitized run on a loaded machine
        // needs a few seconds for its first frames.
        waits.captureStart = 5000ms;
        // The program gives up after 10 s without settled frames, which a sanitized run on a
        // loaded machine can take.
        waits.settleLimit = 120s;
        tools->m_jigCommandWritten = [this](char command) {
            const std::lock_guard lock(sentMutex);
            sent += command;
        };
    }
    void TearDown() override {
        if (frame != nullptr) {
            frame->close();
        }
        surroundings.leave();
        jig.reset();
        QSettings().clear();
    }
    CTabCamSetup* setupPage() const {
        return dynamic_cast<CTabCamSetup*>(frame->GetActiveView()->page(CLumetraView::kCamSetup));
    }
    QPushButton* button(int id) const { return tools->itemAs<QPushButton>(id); }
    static CProgressDialog* progressWindow() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* progress = qobject_cast<CProgressDialog*>(window);
                progress != nullptr && progress->isVisible()) {
                return progress;
            }
        }
        return nullptr;
    }
    std::string sentToJig() {
        const std::lock_guard lock(sentMutex);
        return sent;
    }

    QTemporaryDir home;
    ScriptedResponder responder;
    lumetra::test::AcquisitionSurroundings surroundings;
    std::unique_ptr<SimulatedJig> jig;
    std::shared_ptr<SimulatedBus> bus;
    CMainFrame* frame = nullptr;
    CUtilityToolsDlg* tools = nullptr;
    std::mutex sentMutex;
    std::string sent; // what the calibration wrote to the jig after its probe
};

TEST_F(CalibrationButton, OneRunAtATimeHoldsTheCameraButtonsAndClosingTheProgramEndsIt) {
    setupPage()->SetRotation(90);
    frame->acquisition().m_smoothing = 1;
    responder.expect("Did you put a box over your setup?", BoxAnswer::Yes);
    responder.expect("with a diffuse light source?", BoxAnswer::Yes);
    responder.expect("IR camera?", BoxAnswer::No);
    ASSERT_EQ(button(CUtilityToolsDlg::IDC_CALIBRATION)->text(), "Calibration ");
    button(CUtilityToolsDlg::IDC_CALIBRATION)->click();
    ASSERT_TRUE(tools->CalibrationRunning());
    for (int id : kCameraButtons) {
        EXPECT_FALSE(button(id)->isEnabled()) << id;
    }
    // The lamp method is underway once its progress window is up over a disabled main window.
    ASSERT_TRUE(surroundings.dispatcher().serveCallsUntil(
        [&] {
            return (progressWindow() != nullptr && !frame->isEnabled()) ||
                   !tools->CalibrationRunning();
        },
        120s));
    ASSERT_TRUE(tools->CalibrationRunning())
        << "the run ended before its progress window showed: "
        << (responder.texts().empty() ? std::string("no box") : responder.texts().back());
    EXPECT_EQ(progressWindow()->windowTitle(), "Calibration");
    EXPECT_EQ(GetCurrentCamera()->m_darkTest, 1);
    // A second press, were the button reachable, starts nothing: no question is asked again.
    const std::size_t boxes = responder.shown().size();
    tools->OnBnClickedCalibration();
    EXPECT_EQ(responder.shown().size(), boxes);

    // Closing the program ends the run before the frame stops and saves anything.
    frame->close();
    EXPECT_FALSE(tools->CalibrationRunning());
    EXPECT_FALSE(tools->m_serialPort.IsOpen());
    const std::string commands = sentToJig();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), 'G') << commands;
    jig->waitForBytes(1 + commands.size());
    EXPECT_EQ(jig->log().back().byte, 'G');
    EXPECT_EQ(jig->light(), SimulatedJig::Light::Dark);
    EXPECT_EQ(GetCurrentCamera()->m_darkTest, 0);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_TRUE(frame->isEnabled());
    // The user's processing is back, and is what the close kept.
    EXPECT_EQ(GetCurrentCamera()->m_rotation, 90);
    EXPECT_EQ(frame->acquisition().m_smoothing, 1);
    EXPECT_TRUE(responder.unexpected().empty()) << responder.unexpected().front();
}

TEST_F(CalibrationButton, ARunThatEndsGivesTheButtonsBack) {
    // No jig answers: the run ends at its pre-checks.
    tools->m_portLister = [] { return std::vector<std::string>{}; };
    responder.expect("Did you put a box over your setup?", BoxAnswer::Yes);
    responder.expect("with a diffuse light source?", BoxAnswer::No);
    responder.expect("No DOR 258 found", BoxAnswer::Cancel);
    responder.expect("DOR 258 Not foud", BoxAnswer::Ok);
    button(CUtilityToolsDlg::IDC_CALIBRATION)->click();
    ASSERT_TRUE(surroundings.dispatcher().serveCallsUntil(
        [&] {
            return !tools->CalibrationRunning() &&
                   button(CUtilityToolsDlg::IDC_CALIBRATION)->isEnabled();
        },
        60s));
    for (int id : kCameraButtons) {
        EXPECT_TRUE(button(id)->isEnabled()) << id;
    }
    EXPECT_EQ(responder.texts().back(),
              "Calibration Error \n DOR 258 Not foud \n Calibration interrupted!");
    EXPECT_EQ(tools->m_nCalibrationMethod, 0) << "diode laser";
    EXPECT_EQ(sentToJig(), "");
    EXPECT_TRUE(responder.unexpected().empty()) << responder.unexpected().front();
}

// The jig disappears after the run's first command: the next one finds the port gone, the run
// ends there with a box that names the link, and neither the EEPROM nor the share is written.
TEST_F(CalibrationButton, AJigThatGoesMidRunIsNamedAndNothingIsStored) {
    const auto eepromBefore = bus->device(0).identity();
    tools->m_jigCommandWritten = [this](char command) {
        const std::lock_guard lock(sentMutex);
        sent += command;
        if (sent.size() == 1) {
            jig->stop(); // the jig's end of the line closes, as when its program is killed
        }
    };
    responder.expect("Did you put a box over your setup?", BoxAnswer::Yes);
    responder.expect("with a diffuse light source?", BoxAnswer::No);
    responder.expect("The serial link to the DOR 258 failed", BoxAnswer::Ok);
    button(CUtilityToolsDlg::IDC_CALIBRATION)->click();
    ASSERT_TRUE(tools->CalibrationRunning());
    ASSERT_TRUE(surroundings.dispatcher().serveCallsUntil(
        [&] {
            return !tools->CalibrationRunning() &&
                   button(CUtilityToolsDlg::IDC_CALIBRATION)->isEnabled();
        },
        180s));
    ASSERT_FALSE(responder.texts().empty());
    EXPECT_EQ(responder.texts().back(),
              "Calibration Error \n The serial link to the DOR 258 failed \n Calibration "
              "interrupted!");
    EXPECT_TRUE(responder.unexpected().empty()) << responder.unexpected().front();
    // The run stopped at the command that failed: "G", then the "G" the port did not take (and
    // the closing "G", which fails as well).
    EXPECT_EQ(sentToJig().substr(0, 2), "GG") << sentToJig();
    EXPECT_EQ(sentToJig().find('J'), std::string::npos) << sentToJig();
    EXPECT_EQ(bus->device(0).identity(), eepromBefore);
    EXPECT_TRUE(std::filesystem::is_empty(CUtilityToolsDlg::ProductionRoot()));
    EXPECT_EQ(frame->acquisition().m_bCapturing, 0);
    EXPECT_FALSE(tools->m_serialPort.IsOpen());
    for (int id : kCameraButtons) {
        EXPECT_TRUE(button(id)->isEnabled()) << id;
    }
}

} // namespace
