// Capture control and the camera connection of the frame, with cameras of the simulated bus and
// the program's own acquisition pages.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedCamera.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CCameraSelector.h"
#include "camera/CSearchDeviceDlg.h"
#include "camera/CTabCamSetup.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "platform/ProgressSink.h"
#include "resources/CommandIds.h"
#include "resources/TabCamSetupIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/CProgressDialog.h"
#include "shell/ProgressDialogSink.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/ribbon/RibbonBar.h"
#include "support/ProgramSurroundings.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;
namespace camsetup = lumetra::res::camsetup;

namespace {

// A noiseless camera for the tests to plug in. The default firmware 1.70 is the lowest that
// connects without the firmware warning, so only tests that pass an older version have to expect
// that box. Major and minor are narrowed to eight bits and must stay within 0 to 255.
DeviceScenario camera(const std::string& serial = "123456", int major = 1, int minor = 70) {
    DeviceScenario d;
    d.serial = serial;
    d.firmwareMajor = static_cast<std::uint8_t>(major);
    d.firmwareMinor = static_cast<std::uint8_t>(minor);
    d.beam.noise = 0;
    return d;
}

// Each test gets a temporary home, a responder that answers message boxes from a script, and a
// frame that open() creates on request. The usual order is plug, open, connectFirst: the cameras
// have to be on the bus before they are listed, and connectFirst() works on the frame.
class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        surroundings.enter(home);
    }
    // Closes the frame while the bus and the surroundings still exist, and only then leaves the
    // surroundings. A test that never called open() has a null frame and skips the close. A box
    // the script did not expect fails the test here, even if its body passed.
    void TearDown() override {
        if (frame != nullptr) {
            frame->close();
        }
        surroundings.leave();
        // The streamed message is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }
    void plug(std::vector<DeviceScenario> devices) {
        bus = lumetra::test::plugCameras(std::move(devices));
    }
    // A fatal failure while opening returns from here before the frame is used, but it does not
    // end the calling test body. The acquisition part is installed on the frame, so it comes after
    // the frame exists.
    void open() {
        ASSERT_NO_FATAL_FAILURE(lumetra::test::openProgram(frame));
        lumetra::assembly::installAcquisitionOnFrame(*frame);
    }
    // Lists the plugged cameras and connects the first, as the search does.
    void connectFirst() { lumetra::test::connectFirstCamera(*frame); }
    QString caption(int id) const { return frame->ribbon()->element(id)->caption(); }
    // Null when the view has no setup page or holds a page of another type.
    CTabCamSetup* setupPage() const {
        return dynamic_cast<CTabCamSetup*>(frame->GetActiveView()->page(CLumetraView::kCamSetup));
    }

    QTemporaryDir home;
    ScriptedResponder responder;
    lumetra::test::AcquisitionSurroundings surroundings;
    std::shared_ptr<SimulatedBus> bus;
    // Null until open() fills it in. The table tests use that to open the program once and keep it
    // for all passes, and TearDown() to know whether there is a frame to close.
    CMainFrame* frame = nullptr;
};

} // namespace

// Outside service mode the connection starts capture by itself. A stop goes back to Connected, not
// Disconnected: the caption keeps the serial and the capture button changes from image 8 to image
// 7.
TEST_F(Capture, ConnectingStartsStreaming) {
    plug({camera()});
    open();
    connectFirst();
    EXPECT_TRUE(frame->acquisition().m_bCapturing);
    EXPECT_TRUE(frame->link().m_cameraConnected);
    EXPECT_EQ(frame->files().m_strCameraSerial, "123456");
    EXPECT_TRUE(GetCurrentCamera()->m_running);
    EXPECT_EQ(caption(ID_RIBBON_CONNECTION), "Streaming  \t 123456");
    EXPECT_EQ(frame->captureButtonImage(), 8);
    EXPECT_TRUE(responder.texts().empty());

    frame->OnStartStopCapture();
    EXPECT_FALSE(frame->acquisition().m_bCapturing);
    // The stop waits for the grab thread only so long; a slow run (a sanitizer, a loaded
    // machine) sees it end at its next transfer.
    GetCurrentCamera()->JoinCaptureThread();
    EXPECT_FALSE(GetCurrentCamera()->m_running);
    EXPECT_EQ(frame->link().m_connectionState, CMainFrame::ConnectionState::Connected);
    EXPECT_EQ(caption(ID_RIBBON_CONNECTION), "Connected  \t 123456");
    EXPECT_EQ(frame->captureButtonImage(), 7);
}

TEST_F(Capture, ConnectionLeavesARemotelyStartedCaptureRunning) {
    // The remote control can start capture once the search has listed the camera and before
    // the connection has finished on the GUI thread.
    plug({camera()});
    open();
    EnumerateCameras(false, g_cameraList);
    ASSERT_FALSE(g_cameraList.m_cameras.empty());
    frame->link().m_bPipelineActive = 1;
    lumetra::platform::sendMessage(frame, UM_REMOTE_CAPTURE, 1, 1);
    ASSERT_TRUE(frame->acquisition().m_bCapturing);

    // OnStartStopCapture() toggles, so a connection that called it without looking at the running
    // state would stop the remote capture here.
    frame->GetActiveView()->ConnectCamera(0);
    EXPECT_TRUE(frame->acquisition().m_bCapturing);
    EXPECT_TRUE(GetCurrentCamera()->m_running);
    EXPECT_EQ(frame->files().m_strCameraSerial, "123456");
}

TEST_F(Capture, ServiceModeConnectsWithoutCapture) {
    plug({camera()});
    open();
    // The flag is a program-wide global. It is needed only while connecting, to keep capture from
    // starting, and goes back to 0 at once so that nothing later in the test runs in service mode.
    theApp.m_bServiceMode = 1;
    connectFirst();
    theApp.m_bServiceMode = 0;
    EXPECT_FALSE(frame->acquisition().m_bCapturing);
    EXPECT_FALSE(GetCurrentCamera()->m_running);
    EXPECT_EQ(caption(ID_RIBBON_CONNECTION), "Connected  \t 123456");
}

TEST_F(Capture, FirmwareWarning) {
    // The version is compared as a pair against 1.70, not by its minor number alone: 2.5 passes
    // although 5 is below 70, and 0.99 warns although 99 is above it.
    const struct {
        int major, minor;
        bool warns;
    } cases[] = {{1, 69, true}, {1, 70, false}, {2, 5, false}, {0, 99, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        plug({camera("123456", c.major, c.minor)});
        if (frame == nullptr) {
            open();
        }
        responder.clear();
        // The answer is scripted in every pass, also where no box is due. An answer left unused is
        // not an error, because TearDown() looks only at unexpected boxes, and the count of texts
        // below tells whether the warning came. The clear() before it drops the texts of the
        // previous pass.
        responder.expect("optimized for Lumetra", BoxAnswer::Ok);
        connectFirst();
        EXPECT_TRUE(frame->acquisition().m_bCapturing);
        const auto texts = responder.texts();
        ASSERT_EQ(texts.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_EQ(texts[0], "This version of PC-Lumetra is optimized for Lumetra with firmware "
                                "version 1.70 or higher. \nPlease upgrade your firmware AND your "
                                "drivers at: https://www.norvexa.example. \nRefer to the manual in "
                                "the help section for the firmware and drivers installation "
                                "guides.");
        }
        frame->DisconnectCamera();
    }
}

TEST_F(Capture, PowerWarningOnlyWhenTheLineIsOffline) {
    const struct {
        int status;
        bool warns;
    } cases[] = {{0, true}, {1, false}, {255, false}};
    lumetra::test::NullSystemSources system;
    // Puts the test's sources in place before the program opens. The loop then changes acLine on
    // the same object, and the next connection works with the new value.
    lumetra::test::InstalledHost<lumetra::shell::SystemSourcesHost> installed(system);
    plug({camera()});
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        system.acLine = c.status;
        responder.clear();
        responder.expect("Please plug your computer into a power source.", BoxAnswer::Ok);
        connectFirst();
        EXPECT_TRUE(frame->acquisition().m_bCapturing);
        EXPECT_EQ(responder.texts().size(), c.warns ? 1u : 0u);
        frame->DisconnectCamera();
    }
}

TEST_F(Capture, StartWhileProcessingStillRunsIsRefused) {
    plug({camera()});
    open();
    theApp.m_bServiceMode = 1;
    connectFirst();
    theApp.m_bServiceMode = 0;
    // Stands in for a processing thread that has not ended. No capture has run in this test, so no
    // thread would set the flag back, and the test does it itself after the refused start.
    frame->acquisition().m_processingEnded = 0;
    responder.expect("too fast", BoxAnswer::Ok);
    frame->OnStartStopCapture();
    frame->acquisition().m_processingEnded = 1;
    EXPECT_EQ(responder.texts(),
              std::vector<std::string>{"Please don't press Stop and Start capture too fast."});
    EXPECT_FALSE(frame->acquisition().m_bCapturing);
    EXPECT_EQ(frame->acquisition().m_stopRequested, 1);
    EXPECT_NE(caption(ID_RIBBON_CONNECTION).left(9), "Streaming");
}

// The ribbon's start and the factory calibration's start alike.
TEST_F(Capture, PendingStatusReadIsCompletedOrRefusesTheStart) {
    // Both ways in must behave alike. The ribbon command toggles and so serves as start and stop,
    // while the factory calibration has a function for each.
    const struct {
        const char* name;
        std::function<void(CMainFrame&)> start, stop;
    } starts[] = {
        {"ribbon", [](CMainFrame& f) { f.OnStartStopCapture(); },
         [](CMainFrame& f) { f.OnStartStopCapture(); }},
        {"factory", [](CMainFrame& f) { f.StartAcquisition(); },
         [](CMainFrame& f) { f.StopAcquisition(); }},
    };
    for (const auto& c : starts) {
        SCOPED_TRACE(c.name);
        plug({camera()});
        if (frame == nullptr) {
            open();
        }
        // Connecting in service mode leaves capture off, so the start called below is the first
        // one for this camera.
        theApp.m_bServiceMode = 1;
        connectFirst();
        theApp.m_bServiceMode = 0;
        responder.clear();

        // A camera that answers: the status is read now and the grab thread runs.
        g_statusReadPending = true;
        c.start(*frame);
        EXPECT_TRUE(frame->acquisition().m_bCapturing);
        EXPECT_FALSE(g_statusReadPending);
        EXPECT_TRUE(frame->captureTimerActive());
        c.stop(*frame);
        // The stop waits only so long for the grab thread; on a loaded machine it may still be
        // finishing its frame, and a start then keeps it instead of reading the status.
        GetCurrentCamera()->JoinCaptureThread();
        ASSERT_FALSE(frame->acquisition().m_bCapturing);

        // A camera that no longer answers: an error, and nothing started, so no "Streaming"
        // without frames.
        g_statusReadPending = true;
        // The camera vanishes after the connection was made. This test does not install the
        // device-change handling, so the frame keeps the camera and its Connected caption, and the
        // start itself meets the dead device.
        bus->device(0).unplug();
        responder.expect("did not answer its status request", BoxAnswer::Ok);
        c.start(*frame);
        EXPECT_EQ(responder.texts(),
                  std::vector<std::string>{
                      "The camera did not answer its status request, so capture was not "
                      "started. Please unplug the camera, plug it in again and reconnect."});
        EXPECT_FALSE(frame->acquisition().m_bCapturing);
        EXPECT_FALSE(GetCurrentCamera()->m_running);
        EXPECT_FALSE(frame->acquisition().processingThreadRunning());
        // The refused start must leave this at 1. A 0 would make the next start look like one
        // pressed too soon after a stop, and it would be refused with the box about pressing too
        // fast.
        EXPECT_EQ(frame->acquisition().m_processingEnded, 1);
        EXPECT_FALSE(frame->captureTimerActive());
        EXPECT_EQ(caption(ID_RIBBON_CONNECTION), "Connected  \t 123456");
        frame->DisconnectCamera();
    }
}

TEST_F(Capture, StopInTriggerModeSwitchesTheTriggerOffAndOnAgain) {
    plug({camera()});
    open();
    connectFirst();
    frame->ToggleExternalTrigger();
    CCameraDevice* cam = GetCurrentCamera();
    EXPECT_TRUE(cam->m_externalTrigger);
    // The log also holds blocks sent before the stop. Counting them first limits the search below
    // to those sent from here on.
    const std::size_t before = bus->device(0).log().controlBlocks().size();

    frame->OnStartStopCapture();
    EXPECT_FALSE(frame->acquisition().m_bCapturing);
    EXPECT_EQ(frame->acquisition().m_bExternalTrigger, 1);
    EXPECT_TRUE(cam->m_externalTrigger);
    EXPECT_EQ(cam->m_lpszRegisters[41], 1);
    // While stopping, the camera was told to leave trigger mode.
    const auto blocks = bus->device(0).log().controlBlocks();
    bool sentOff = false;
    // Byte 41 carries the trigger setting. One block with 0 is enough, and it need not be the
    // last: the trigger is on again when the stop returns, as register 41 shows above.
    for (std::size_t i = before; i < blocks.size(); ++i) {
        sentOff = sentOff || blocks[i][41] == 0;
    }
    EXPECT_TRUE(sentOff);
}

TEST_F(Capture, RemoteCaptureRequests) {
    plug({camera()});
    open();
    theApp.m_bServiceMode = 1;
    connectFirst();
    theApp.m_bServiceMode = 0;
    // What the value asks for: 1 starts, but only with the pipeline or the slave flag set, and
    // leaves a running capture alone. 0 stops under the pipeline, yet not when the slave flag is
    // set too. 2 stops with no flag set as well as with both, and does nothing when capture is
    // already stopped.
    const struct {
        unsigned wParam;
        bool capturing, pipeline, slave;
        bool capturingAfter;
    } cases[] = {
        {1, false, false, false, false}, // no remote link: a start request does nothing
        {1, false, true, false, true},   {1, false, false, true, true},
        {0, true, true, false, false}, // the processing thread ends acquisition
        {2, true, false, false, false},  {1, true, true, false, true}, // a start never stops
        {0, true, true, true, true},     {2, true, true, true, false},
        {2, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wParam) + (c.capturing ? " capturing" : " stopped") +
                     (c.pipeline ? " pipeline" : "") + (c.slave ? " slave" : ""));
        frame->link().m_bPipelineActive = 0;
        frame->link().m_bMultiCamSlave = 0;
        // The call toggles, so it is made only when the state differs from the one wanted. The
        // link flags are still cleared at this point and take no part in the setup.
        if ((frame->acquisition().m_bCapturing != 0) != c.capturing) {
            frame->OnStartStopCapture();
        }
        ASSERT_EQ(frame->acquisition().m_bCapturing != 0, c.capturing);
        frame->link().m_bPipelineActive = c.pipeline ? 1 : 0;
        frame->link().m_bMultiCamSlave = c.slave ? 1 : 0;
        EXPECT_EQ(lumetra::platform::sendMessage(frame, UM_REMOTE_CAPTURE, c.wParam, c.wParam), 0);
        EXPECT_EQ(frame->acquisition().m_bCapturing != 0, c.capturingAfter);
    }
    EXPECT_TRUE(responder.texts().empty());
}

TEST_F(Capture, ExposureSlider) {
    // The expected positions fit ms / 1.9994 cut down to a whole number and held within 0 to 100.
    // So 199.93 gives 99.995 and lands on 99, 199.94 reaches 100, and 250 is held at 100.
    const struct {
        float ms;
        int position;
    } cases[] = {{199.94f, 100}, {199.93f, 99}, {0.06f, 0}, {100.0f, 50}, {250.0f, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(CMainFrame::exposureSliderPosition(c.ms), c.position) << c.ms;
    }
    open();
    // The text goes into the edit as it is given and the number places the slider: 12.35 / 1.9994
    // is 6.18, so position 6. No camera is needed for this.
    frame->SetExposureSlider(QStringLiteral("12.35"), 12.35f);
    EXPECT_EQ(frame->ribbon()->element(ID_RIBBON_MAN)->text(), "12.35");
    EXPECT_EQ(frame->ribbon()->element(ID_RIBBON_EXPOSURE_SLIDER)->position(), 6);
}

TEST_F(Capture, ConnectionButtonStates) {
    plug({camera()});
    open();
    // The state is forced to Streaming, yet the button still offers Connect: an empty camera list
    // outweighs the state.
    frame->link().m_connectionState = CMainFrame::ConnectionState::Streaming;
    frame->UpdateConnectionButton(); // no camera listed yet
    EXPECT_EQ(caption(ID_RIBBON_CONNECTION), "Connect");
    EXPECT_EQ(frame->connectionButtonImage(), 18);

    theApp.m_bServiceMode = 1;
    connectFirst();
    theApp.m_bServiceMode = 0;
    // The order matters. State 7 leaves the button alone, so it shows what state 3 left behind.
    // States 2 and 3 share the caption and differ only in the image, 19 against 17.
    const struct {
        int state;
        const char* caption;
        int image;
    } cases[] = {{0, "Connect", 18},
                 {1, "Connected  \t 123456", 19},
                 {2, "Streaming  \t 123456", 19},
                 {3, "Streaming  \t 123456", 17},
                 {7, "Streaming  \t 123456", 17}}; // unknown states leave the button
    for (const auto& c : cases) {
        frame->link().m_connectionState = static_cast<CMainFrame::ConnectionState>(c.state);
        frame->UpdateConnectionButton();
        EXPECT_EQ(caption(ID_RIBBON_CONNECTION), c.caption) << c.state;
        EXPECT_EQ(frame->connectionButtonImage(), c.image) << c.state;
    }
    // Connected would change the caption from Streaming, so a caption that stays proves that the
    // busy flag held the update back.
    frame->link().m_connectionState = CMainFrame::ConnectionState::Connected;
    frame->files().m_bBusy = 1; // a running print leaves the button alone
    frame->UpdateConnectionButton();
    EXPECT_EQ(caption(ID_RIBBON_CONNECTION), "Streaming  \t 123456");
    frame->files().m_bBusy = 0;
}

TEST_F(Capture, DisconnectReturnsToTheStandbyCamera) {
    plug({camera()});
    open();
    connectFirst();
    ASSERT_TRUE(frame->acquisition().m_bCapturing);
    // Disconnecting ends the capture by itself; the test does not stop it first. Afterwards
    // GetCurrentCamera() still returns an object, one without an open device, so a result that is
    // not null does not mean that a camera is connected.
    frame->DisconnectCamera();
    EXPECT_FALSE(frame->acquisition().m_bCapturing);
    EXPECT_TRUE(g_cameraList.m_cameras.empty());
    EXPECT_FALSE(GetCurrentCamera()->HasOpenDevice());
    EXPECT_FALSE(GetCurrentCamera()->m_fourMegapixel);
    EXPECT_TRUE(g_fourMegapixelSensor);
    EXPECT_EQ(frame->files().m_strCameraSerial, "000000");
    EXPECT_EQ(caption(ID_RIBBON_CONNECTION), "Connect");
    EXPECT_EQ(caption(ID_RIBBON_CAPTURE), "Start Capture \t (fps: 0.0)");
    EXPECT_EQ(frame->connectionButtonImage(), 18);
}

TEST_F(Capture, VideoTriggerTurnsAutomaticExposureOff) {
    plug({camera()});
    open();
    theApp.m_bServiceMode = 1;
    connectFirst();
    theApp.m_bServiceMode = 0;
    CTabCamSetup* page = setupPage();
    ASSERT_NE(page, nullptr);
    page->SetAutoExposure(true);
    ASSERT_TRUE(GetCurrentCamera()->m_autoExposure);

    frame->OnVideoTrigger();
    EXPECT_TRUE(frame->acquisition().m_videoTrigger);
    EXPECT_FALSE(GetCurrentCamera()->m_autoExposure);
    const auto& model = page->model();
    EXPECT_FALSE(model.isEnabled(camsetup::kAuto));
    EXPECT_TRUE(model.isChecked(camsetup::kManual));
    EXPECT_FALSE(model.isChecked(camsetup::kAuto));
    EXPECT_TRUE(model.isEnabled(camsetup::kExposureEdit));
    page->EnableControls(); // the page's own refresh keeps the rule
    EXPECT_FALSE(model.isEnabled(camsetup::kAuto));

    // The second call switches the trigger off again. Automatic exposure becomes available but
    // does not come back by itself: the page stays on manual.
    frame->OnVideoTrigger();
    EXPECT_FALSE(frame->acquisition().m_videoTrigger);
    EXPECT_TRUE(model.isEnabled(camsetup::kAuto));
    EXPECT_TRUE(model.isChecked(camsetup::kManual));
}

TEST_F(Capture, SelectorListsCamerasWithSerials) {
    // A camera without a serial gets no line, but the others keep their place in the list: 333333
    // is the third entry, so it is shown as 3 and carries index 2, although it stands on the
    // second line.
    const auto lines = CCameraSelector::linesFor({"111111", "", "333333"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "1 - 111111");
    EXPECT_EQ(lines[0].data, 0);
    EXPECT_EQ(lines[1].text, "3 - 333333");
    EXPECT_EQ(lines[1].data, 2);

    plug({camera("111111"), camera("222222")});
    EnumerateCameras(false, g_cameraList);
    CCameraSelector selector;
    // An index beyond the two cameras, as a former selection might leave it. The dialog then
    // selects the first row.
    selector.m_selected = 5;
    selector.OnInitDialog();
    auto* list = selector.itemAs<QListWidget>(CCameraSelector::kListId);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(selector.windowTitle(), "Lumetra Selector");
    EXPECT_FALSE(selector.item(CCameraSelector::kRescanId)->isVisible());

    list->setCurrentRow(1);
    selector.OnOK();
    EXPECT_EQ(selector.result(), IDOK);
    EXPECT_EQ(selector.m_selected, 1);
}

TEST_F(Capture, StartupSearchWithAutoConnectStreams) {
    plug({camera("654321")});
    const std::filesystem::path data =
        std::filesystem::path(home.filePath("data").toStdString()) / "Norvexa";
    std::filesystem::create_directories(data);
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the program opens and needs its start settings.
    std::ofstream(data / "PC-LumetraConfig.json")
        << R"({"startup": {"auto_connect": true, "minimize": false, "pipeline_on": false}})";
    lumetra::assembly::installAcquisitionBeforeFrame(); // with the search this time
    open();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return caption(ID_RIBBON_CONNECTION) == "Streaming  \t 654321"; }, 20000));
    EXPECT_TRUE(frame->acquisition().m_bCapturing);
    auto* notice = dynamic_cast<CSearchDeviceDlg*>(frame->GetActiveView()->m_pSearchDeviceDlg);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->ready());
    EXPECT_FALSE(notice->isVisible());
}

namespace {

// The exposure the simulated camera works with, decoded from a control block by the simulator's
// own reading of the protocol.
double exposureOf(const lumetra::simulators::SimulatedCamera::Block& block) {
    lumetra::simulators::SimulatedCamera decoder{DeviceScenario{}};
    decoder.onControlBlock(block);
    return decoder.exposureMs();
}

// One sensor line at 12 bits: the exposure's resolution.
constexpr double kLineMs = 129.0 * 12 / 150'000'000.0 * 1000.0;

} // namespace

TEST_F(Capture, CaptureButtonStopsAndStartsAndShowsTheFrameRate) {
    plug({camera()});
    open();
    lumetra::assembly::installCommandsOnFrame(*frame);
    connectFirst();
    ASSERT_TRUE(frame->acquisition().m_bCapturing);
    RibbonElement* e = frame->ribbon()->element(ID_RIBBON_CAPTURE);
    auto* button = qobject_cast<QToolButton*>(e->widget());
    ASSERT_NE(button, nullptr);

    // The label carries the frame rate measured while the camera streams. The bound is only
    // against a hang: a ThreadSanitizer build on a loaded machine streams a few frames a minute.
    const QRegularExpression live(QStringLiteral("^Stop Capture \\t \\(fps: (\\d+\\.\\d)\\)$"));
    double shownRate = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each poll refreshes the ribbon so that the caption is current. A caption that does
            // not match, or one that still says 0.0, keeps the wait going.
            frame->refreshRibbon();
            const auto match = live.match(e->caption());
            shownRate = match.hasMatch() ? match.captured(1).toDouble() : 0.0;
            return shownRate > 0.0;
        },
        120000))
        << e->caption().toStdString();
    // The tab in the caption marks the line break: on the button the tab and the spaces around it
    // become one newline.
    EXPECT_TRUE(button->text().startsWith("Stop Capture\n(fps: ")) << button->text().toStdString();
    EXPECT_TRUE(button->isEnabled());

    button->click();
    EXPECT_FALSE(frame->acquisition().m_bCapturing);
    GetCurrentCamera()->JoinCaptureThread();
    EXPECT_FALSE(GetCurrentCamera()->m_running);
    frame->refreshRibbon();
    EXPECT_EQ(e->caption(), "Start Capture \t (fps: 0.0)");
    EXPECT_EQ(button->text(), "Start Capture\n(fps: 0.0)");

    frame->refreshRibbon();
    // Clicking a disabled button does nothing in Qt, so the enabled state is asserted before the
    // second click.
    ASSERT_TRUE(button->isEnabled());
    // The grab thread has ended, so three frames beyond this count can come only from the
    // restarted stream.
    const std::uint64_t sent = bus->device(0).framesSent();
    button->click();
    EXPECT_TRUE(frame->acquisition().m_bCapturing);
    EXPECT_TRUE(GetCurrentCamera()->m_running);
    EXPECT_TRUE(bus->device(0).waitForFrames(sent + 3, std::chrono::seconds(20)));
    EXPECT_TRUE(responder.texts().empty());
}

TEST_F(Capture, ExposureEditAndSliderSetTheCameraExposureLines) {
    plug({camera()});
    open();
    lumetra::assembly::installCommandsOnFrame(*frame);
    connectFirst();
    ASSERT_TRUE(frame->acquisition().m_bCapturing);
    setupPage()->SetAutoExposure(false);
    frame->refreshRibbon();
    RibbonBar* ribbon = frame->ribbon();
    ASSERT_TRUE(ribbon->element(ID_RIBBON_MAN)->isEnabled());
    ASSERT_TRUE(ribbon->element(ID_RIBBON_EXPOSURE_SLIDER)->isEnabled());
    auto* slider = qobject_cast<QSlider*>(ribbon->element(ID_RIBBON_EXPOSURE_SLIDER)->widget());
    ASSERT_NE(slider, nullptr);

    // A case either types into the edit or moves the slider; position counts only when typed is
    // null. Slider step 50 stands for 50 * 1.9994 = 99.97 ms, step 0 for 0.06 ms rather than 0.
    // The way back cuts off: 3 / 1.9994 is 1.5, so the slider shows 1.
    struct Case {
        const char* typed; // into the edit, else the slider moves
        int position;
        double ms;
        const char* edit; // what the edit shows afterwards
        int sliderAfter;
    } cases[] = {
        {"12.5", 0, 12.5, "12.50", 6},
        {nullptr, 50, 99.97, "99.97", 50},
        {nullptr, 100, 199.94, "199.94", 100},
        {nullptr, 0, 0.06, "0.06", 0},
        {"3", 0, 3.0, "3.00", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed != nullptr ? std::string("typed ") + c.typed
                                        : "slider at " + std::to_string(c.position));
        if (c.typed != nullptr) {
            ribbon->element(ID_RIBBON_MAN)->setText(c.typed);
            ASSERT_TRUE(ribbon->trigger(ID_RIBBON_MAN));
        } else {
            // QSlider signals a change only when the value differs. Should the slider already be
            // at the wanted position, it first moves one step away so that the second call counts
            // as a move.
            slider->setValue(c.position == slider->value() ? c.position + 1 : c.position);
            slider->setValue(c.position);
        }
        // The camera is told at its next frame request.
        double camera = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                camera = exposureOf(bus->device(0).controlBlock());
                // The exposure is resolved in sensor lines, so the decoded time may differ from
                // the requested one by up to one line: 129 * 12 / 150,000,000 s, or about 0.0103
                // ms.
                return std::abs(camera - c.ms) <= kLineMs;
            },
            20000))
            << "camera exposure " << camera << " ms";
        EXPECT_EQ(ribbon->element(ID_RIBBON_MAN)->text(), c.edit);
        EXPECT_EQ(slider->value(), c.sliderAfter);
    }
    EXPECT_TRUE(responder.texts().empty());
}

TEST_F(Capture, AutomaticExposureShowsInTheRibbonWithoutOpeningTheSetupPage) {
    plug({camera()});
    open();
    connectFirst();
    CTabCamSetup* page = setupPage();
    ASSERT_FALSE(page->isVisible());
    page->SetAutoExposure(true);
    RibbonElement* edit = frame->ribbon()->element(ID_RIBBON_MAN);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit->text().isEmpty(); }, 5000));
    bool number = false;
    const double ms = edit->text().toDouble(&number);
    ASSERT_TRUE(number) << edit->text().toStdString();
    EXPECT_GE(ms, 0.06);
    EXPECT_LE(ms, 200.0);
    EXPECT_EQ(frame->ribbon()->element(ID_RIBBON_EXPOSURE_SLIDER)->position(),
              CMainFrame::exposureSliderPosition(static_cast<float>(ms)));
    frame->refreshRibbon();
    EXPECT_FALSE(edit->isEnabled());
}

namespace {

// The program's progress window, holding the restart at its first step until the test lets it
// go on, so that the window is seen and cancelled while the restart still waits for it.
class HeldProgress : public lumetra::shell::ProgressDialogSink {
public:
    // Holds the restart's thread, not the GUI thread, which has to stay free to show the window
    // and take the click. The base class comes first so that the window gets its position before
    // the hold. The wait ends with release() or after one minute, so a test that fails early does
    // not block the restart for good; once released, later steps pass straight through.
    void setPosition(int percent) override {
        ProgressDialogSink::setPosition(percent);
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_released; });
    }
    // The flag is set under the mutex and stays set, so a step that arrives after the call does
    // not wait. Notifying outside the lock lets the waiting thread take the mutex at once.
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

} // namespace

// A camera that loses a transfer while streaming is restarted under the program's progress
// window; its Cancel ends the restart with the interruption message, and capture ends.
TEST_F(Capture, RestartShowsItsProgressWindowAndCancelEndsIt) {
    auto progress = std::make_shared<HeldProgress>();
    lumetra::platform::setProgressSink(progress);
    plug({camera()});
    open();
    connectFirst();
    ASSERT_TRUE(frame->acquisition().m_bCapturing);
    // Two frames prove that the stream runs, so the fault hits a capture under way and not its
    // start.
    ASSERT_TRUE(bus->device(0).waitForFrames(2, std::chrono::seconds(30)));
    responder.expect("Restart communication was interrupted.", BoxAnswer::Ok);
    responder.expect("A communication error occurred. Please press Start Capture again.",
                     BoxAnswer::Ok);

    bus->device(0).injectFault(lumetra::simulators::FaultKind::TransferError);
    const auto text = [&] {
        return progress->dialog()->itemAs<QLabel>(CProgressDialog::kTextId)->text();
    };
    const auto shown = [&] {
        return progress->dialog() != nullptr && progress->dialog()->isVisible() &&
               text() == "A communication error occurred. Reinitializating camera...";
    };
    ASSERT_TRUE(QTest::qWaitFor(shown, 30000)) << "no progress window";
    CProgressDialog* dialog = progress->dialog();
    EXPECT_EQ(dialog->windowTitle(), "Restarting communication");
    EXPECT_FALSE(frame->isEnabled());

    auto* cancel = dialog->itemAs<QPushButton>(IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The cancel must have been taken in before the hold is released. Otherwise the restart could
    // run on past its first step without seeing it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->cancelled(); }, 10000));
    progress->release();

    const auto interrupted = [&] {
        const auto texts = responder.texts();
        return std::find(texts.begin(), texts.end(),
                         "Restart communication was interrupted. Please stop the software, unplug "
                         "and plug your camera and restart the software again.") != texts.end();
    };
    ASSERT_TRUE(QTest::qWaitFor(interrupted, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->acquisition().m_bCapturing == 0; }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->dialog() == nullptr; }, 10000));
    EXPECT_TRUE(frame->isEnabled());
    const auto boxes = responder.shown();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front().icon, lumetra::platform::BoxIcon::Error);
    // The sink is global to the platform, so the test takes its own back.
    lumetra::platform::setProgressSink(nullptr);
}

// A capture start with a pending status read and a camera that does not answer: the reads and
// their retries run while the GUI thread serves the workers' calls, and the start then refuses
// with its box. The camera unplugged meanwhile is reported and released only after the start,
// which was still reading it.
TEST_F(Capture, PendingStatusReadServesWorkersWhileTheCameraIsSilent) {
    plug({camera()});
    open();
    lumetra::assembly::installDeviceChangeOnFrame(*frame);
    theApp.m_bServiceMode = 1;
    connectFirst();
    theApp.m_bServiceMode = 0;
    ASSERT_FALSE(frame->acquisition().m_bCapturing);

    constexpr unsigned kProbe = 0x7F00; // a message of this test only
    std::atomic<bool> startReturned{false};
    // -1 until the probe is served, 1 if that happened inside the start, 0 if only afterwards.
    std::atomic<int> servedDuringStart{-1};
    // Runs on the GUI thread when the worker's message is served. It also unplugs the camera, so
    // the loss falls in the middle of the start that is still reading it.
    frame->setMessageHandler(kProbe, [&](std::uintptr_t, std::intptr_t) -> std::intptr_t {
        servedDuringStart = startReturned ? 0 : 1;
        bus->device(0).unplug();
        return 0;
    });
    g_statusReadPending = true;
    bus->device(0).setSilent(true);
    responder.expect("did not answer its status request", BoxAnswer::Ok);
    responder.expect("A connection error has been detected on the USB port.", BoxAnswer::Ok);
    std::jthread worker([&] { lumetra::platform::sendMessage(frame, kProbe); });
    frame->OnStartStopCapture();
    startReturned = true;
    // If the start did not serve the call, the event loop does it here. Joining first would hang,
    // as the worker would wait for the very thread that waits for it; this way the check below
    // fails instead.
    QTest::qWaitFor([&] { return servedDuringStart != -1; }, 10000);
    worker.join();
    EXPECT_EQ(servedDuringStart, 1) << "the worker's call waited for the status reads";
    EXPECT_FALSE(frame->acquisition().m_bCapturing);
    EXPECT_FALSE(frame->acquisition().processingThreadRunning());
    // The status was never read, so it stays pending for the next start.
    EXPECT_TRUE(g_statusReadPending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_cameraList.m_cameras.empty(); }, 30000));
    const auto texts = responder.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "The camera did not answer its status request, so capture was not "
                        "started. Please unplug the camera, plug it in again and reconnect.");
    EXPECT_TRUE(texts[1].starts_with("A connection error has been detected on the USB port."));
}

// The bus's hot-plug reaches the frame's device change: unplugging the streaming camera shows the
// connection error once and disconnects; plugging it in again shows nothing more.
TEST_F(Capture, UnplugOnTheBusReportsAndDisconnects) {
    plug({camera()});
    open();
    lumetra::assembly::installDeviceChangeOnFrame(*frame);
    connectFirst();
    ASSERT_TRUE(frame->acquisition().m_bCapturing);
    ASSERT_TRUE(bus->device(0).waitForFrames(2, std::chrono::seconds(30)));
    // Of the three scripted boxes only this one is required, and exactly once; the other two may
    // or may not appear.
    responder.expect("A connection error has been detected on the USB port.", BoxAnswer::Ok);
    // The streaming threads may see the loss first.
    responder.expect("A communication error occurred.", BoxAnswer::Ok);
    responder.expect("Lumetra error driver.", BoxAnswer::Ok);

    const auto connectionErrors = [&] {
        int n = 0;
        for (const auto& text : responder.texts()) {
            n += text.starts_with("A connection error has been detected on the USB port.") ? 1 : 0;
        }
        return n;
    };
    bus->device(0).unplug();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return connectionErrors() == 1 && g_cameraList.m_cameras.empty(); }, 60000));
    EXPECT_FALSE(frame->acquisition().m_bCapturing);
    EXPECT_EQ(frame->link().m_connectionState, CMainFrame::ConnectionState::Disconnected);
    EXPECT_EQ(caption(ID_RIBBON_CONNECTION), "Connect");
    EXPECT_EQ(responder.shown().front().icon, lumetra::platform::BoxIcon::Error);

    // The frame's listener was subscribed first, so once this one's posted marker has run the
    // frame has handled the arrival too.
    std::atomic<bool> arrived{false};
    auto marker =
        lumetra::usb::UsbBackend::active()->subscribe([&](const lumetra::usb::HotplugEvent& event) {
            if (event.kind == lumetra::usb::HotplugEventKind::Arrived) {
                lumetra::platform::postWork([&] { arrived = true; });
            }
        });
    bus->device(0).replug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.load(); }, 30000));
    EXPECT_EQ(connectionErrors(), 1);
    // Plugging in again does not reconnect by itself: the list stays empty.
    EXPECT_TRUE(g_cameraList.m_cameras.empty());
}
