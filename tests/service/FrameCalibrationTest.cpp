// The sensor calibration in the program: the main frame's acquisition of the simulated
// 2-megapixel camera under the jig, the frame pipeline's settle flags and dark levels, the
// EEPROM written and read back, and the user's settings back afterwards.
// The simulated device first: it uses a name that Qt defines as a macro.
#include "simulators/SimulatedDevice.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "camera/usb/UsbBackend.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "service/FrameCalibrationHost.h"
#include "service/SensorCalibration.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameCalibrationProgram.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "simulators/SimulatedBus.h"
#include "support/NullCalibrationDialogHost.h"
#include "support/ProgramSurroundings.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
using lumetra::service::CalibrationHost;
using lumetra::service::CalibrationWaits;
using lumetra::service::FrameCalibrationHost;
using lumetra::service::SensorCalibration;
using lumetra::shell::FrameCalibrationProgram;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SensorKind;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;
using namespace std::chrono_literals;

class FrameCalibration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        surroundings.enter(home);
        jigState = home.filePath("jig-state").toStdString();
        DeviceScenario d;
        d.sensor = SensorKind::TwoMegapixel;
        d.jigFile = jigState;
        bus = lumetra::test::plugCameras({d});
        ASSERT_NO_FATAL_FAILURE(lumetra::test::openProgram(frame));
        lumetra::assembly::installAcquisitionOnFrame(*frame);
        theApp.m_bServiceMode = 1;
        ASSERT_NO_FATAL_FAILURE(lumetra::test::connectFirstCamera(*frame));
        theApp.m_bServiceMode = 0;
    }
    void TearDown() override {
        if (frame != nullptr) {
            frame->close();
        }
        surroundings.leave();
    }
    CTabCamSetup* setupPage() const {
        return dynamic_cast<CTabCamSetup*>(frame->GetActiveView()->page(CLumetraView::kCamSetup));
    }
    // A simulated jig: its lamp state goes to the file the simulated camera reads.
    struct JigDialog : lumetra::test::NullCalibrationDialogHost {
        explicit JigDialog(FrameCalibration& t) : test(t) {}
        CalibrationHost::JigScan findJig() override {
            test.jig += 'P';
            return CalibrationHost::JigScan::Found;
        }
        bool sendJig(char c) override {
            test.jig += c;
            std::ofstream(test.jigState) << (c == 'J' ? "lit" : "dark");
            return true;
        }
        void closeJig() override { ++test.jigCloses; }
        void finishCalibrationReport() override { ++test.reports; }
        FrameCalibration& test;
    };

    QTemporaryDir home;
    ScriptedResponder responder;
    lumetra::test::AcquisitionSurroundings surroundings;
    std::shared_ptr<SimulatedBus> bus;
    CMainFrame* frame = nullptr;
    std::string jigState;
    std::string jig; // calibration thread only, read after the join
    int jigCloses = 0;
    int reports = 0;
    JigDialog jigDialog{*this};
};

TEST_F(FrameCalibration, TheLampMethodCalibratesTheSimulatedCamera) {
    setupPage()->SetRotation(90);
    frame->acquisition().m_smoothing = 1;
    responder.expect("IR camera?", BoxAnswer::No);
    FrameCalibrationHost host(std::make_unique<FrameCalibrationProgram>(*frame), jigDialog);
    // The jig and the EEPROM need no time in the simulation; frames are still awaited.
    CalibrationWaits waits;
    for (auto* ms : {&waits.captureStart, &waits.initialRegisters, &waits.bitDepthChange,
                     &waits.jigLitLaser, &waits.bitDepthToStore, &waits.eepromHold, &waits.jigDark,
                     &waits.jigLit, &waits.lampSetup, &waits.lampSettle, &waits.exposureFound}) {
        *ms = 0ms;
    }
    waits.captureStart = 5000ms; // the frame rate needs a few frames, a loaded sanitized run longer
    // The program gives up after 10 s without settled frames; a sanitized run on a loaded
    // machine can take that long for them, and this test is about what the run finds.
    waits.settleLimit = 120s;
    SensorCalibration calibration(host, waits);
    std::atomic<int> result{-1};
    ASSERT_TRUE(
        calibration.start(SensorCalibration::Method::DiffuseLamp, [&](int r) { result = r; }));
    ASSERT_TRUE(
        surroundings.dispatcher().serveCallsUntil([&] { return !calibration.running(); }, 300s));
    calibration.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(responder.texts().back(), "Calibration done successfully!");
    const auto eeprom = bus->device(0).identity();
    EXPECT_EQ(eeprom[0], 1) << "identity version";
    EXPECT_EQ(eeprom[10], 58) << "10-bit ADC gain";
    EXPECT_EQ(eeprom[9], 1) << "10-bit PGA gain";
    EXPECT_EQ(eeprom[16], 58) << "12-bit ADC gain";
    std::int64_t time = 0;
    for (int i = 7; i >= 0; --i) {
        time = time * 256 + eeprom[24 + static_cast<std::size_t>(i)];
    }
    EXPECT_GT(time, 1'600'000'000);
    EXPECT_EQ(calibration.m_lampAttempts, (std::array<int, 2>{2, 2}));
    EXPECT_EQ(calibration.statistics().hotPixels, (std::array<int, 2>{12, 12}));
    EXPECT_EQ(calibration.statistics().dustPixels, (std::array<int, 2>{8, 8}));
    EXPECT_EQ(jig.substr(0, 2), "PG");
    EXPECT_EQ(jig.back(), 'G');
    EXPECT_EQ(jigCloses, 1);
    EXPECT_EQ(reports, 1);
    // The user's settings are back.
    EXPECT_EQ(GetCurrentCamera()->m_rotation, 90);
    EXPECT_EQ(frame->acquisition().m_smoothing, 1);
    EXPECT_EQ(GetCurrentCamera()->m_darkTest, 0);
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_TRUE(responder.unexpected().size() == 1) << "only the success box is unscripted";
}

TEST_F(FrameCalibration, TheLaserMethodCalibratesTheSimulatedCamera) {
    FrameCalibrationHost host(std::make_unique<FrameCalibrationProgram>(*frame), jigDialog);
    CalibrationWaits waits;
    for (auto* ms : {&waits.initialRegisters, &waits.bitDepthChange, &waits.jigLitLaser,
                     &waits.registerWrite, &waits.bitDepthToStore, &waits.eepromHold}) {
        *ms = 0ms;
    }
    waits.settleLimit = 120s; // as above
    SensorCalibration calibration(host, waits);
    std::atomic<int> result{-1};
    ASSERT_TRUE(
        calibration.start(SensorCalibration::Method::DiodeLaser, [&](int r) { result = r; }));
    ASSERT_TRUE(
        surroundings.dispatcher().serveCallsUntil([&] { return !calibration.running(); }, 600s));
    calibration.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(responder.texts().back(), "Calibration done successfully!");
    const auto eeprom = bus->device(0).identity();
    const std::vector<int> stored10(eeprom.begin() + 5, eeprom.begin() + 11);
    const std::vector<int> stored12(eeprom.begin() + 11, eeprom.begin() + 17);
    EXPECT_EQ(stored10, (std::vector<int>{108, 108, 119, 63, 3, 54}));
    EXPECT_EQ(stored12, (std::vector<int>{109, 109, 52, 62, 3, 54}));
    EXPECT_EQ(eeprom[32], 0);
    EXPECT_EQ(eeprom[33], 0);
    EXPECT_EQ(calibration.statistics().hotPixels, (std::array<int, 2>{6, 6}));
    EXPECT_EQ(jig, "PGGJG"); // the dark statistics already put the jig back in the dark
    EXPECT_EQ(reports, 1);
}

} // namespace
