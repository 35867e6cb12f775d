// Acquisition in the program as main() assembles it, on the simulated camera: the exposure, the
// background and a camera that goes away, driven through the ribbon, the pages and the pipe.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedCamera.h"

#include "analysis/CTabMeasure.h"
#include "analysis/CTabTracking.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "camera/ProcessingThread.h"
#include "display/CTab2D.h"
#include "display/DisplayToolbar.h"
#include "files/ImageFile.h"
#include "platform/FileDialog.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "resources/CommandIds.h"
#include "resources/TabCamSetupIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/COutlookBar.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/assembly/RemoteAssembly.h"
#include "shell/remote/PipeCommandTable.h"
#include "shell/remote/RemoteControl.h"
#include "shell/ribbon/RibbonBar.h"
#include "support/ClosedPort.h"
#include "support/ProgramSurroundings.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedFileDialog;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;
namespace camsetup = lumetra::res::camsetup;
namespace fs = std::filesystem;

using lumetra::test::number;

namespace {

// Every wait of these tests: on 4-megapixel frames, which ThreadSanitizer on a loaded machine
// processes at well under one a second (the first fill of the image buffer sizes a slot for
// each), and on an unplug to be reported and the camera let go (the grab thread's restart and
// the processing thread's retries besides). Each ends as soon as its state is reached.
constexpr int kStreamingLimitMs = 240000;

class Acquisition : public lumetra::test::ProgramTest {
protected:
    bool serveUntil(const std::function<bool()>& done, int limitMs = kStreamingLimitMs) {
        return lumetra::test::serveUntil(done, limitMs);
    }
    // Serves the GUI thread until the program has processed `count` more frames.
    bool awaitProcessed(int count) {
        const auto from = frame->acquisition().m_framesProcessed.load();
        return serveUntil(
            [&] { return frame->acquisition().m_framesProcessed.load() >= from + count; });
    }
    std::string ask(const std::string& request) {
        return lumetra::remote::dispatchPipeRequest(
            lumetra::assembly::remoteControl()->commandContext(), request);
    }
    double askNumber(const std::string& request) {
        const std::string reply = ask(request);
        const auto value = number(reply);
        EXPECT_TRUE(value.has_value()) << request << ": " << reply;
        return value.value_or(-1);
    }
    void click(int id) {
        const RibbonElement* e = frame->ribbon()->element(id);
        ASSERT_NE(e, nullptr) << id;
        frame->refreshRibbon();
        ASSERT_TRUE(e->isEnabled()) << id;
        frame->OnCommand(id);
    }
    CTabCamSetup* setupPage() const {
        return qobject_cast<CTabCamSetup*>(frame->GetActiveView()->page(CLumetraView::kCamSetup));
    }
    CTabMeasure* measurePage() const {
        return qobject_cast<CTabMeasure*>(frame->GetActiveView()->page(CLumetraView::kHome));
    }
    void stopCapture() {
        if (frame->acquisition().m_bCapturing != 0) {
            frame->OnStartStopCapture();
        }
        GetCurrentCamera()->JoinCaptureThread();
        frame->acquisition().stopProcessingThread();
    }
};

} // namespace

namespace {

// A beam of 400 × 300 pixels (1/e², axis-aligned) at the sensor's centre.
DeviceScenario beamCamera(double countsPerMs, double background, double noise) {
    DeviceScenario d;
    d.beam.x = 1024;
    d.beam.y = 1024;
    d.beam.major = 400;
    d.beam.minor = 300;
    d.beam.angle = 0;
    d.beam.countsPerMs = countsPerMs;
    d.beam.background = background;
    d.beam.noise = noise;
    return d;
}

} // namespace

// A weak noisy beam over a background taken the ribbon way: the subtracted mean leaves no count
// behind on the pixels, so the second-moment diameters are the beam's.
TEST_F(Acquisition, WeakNoisyBeamOverACapturedBackgroundMeasuresItsOwnWidth) {
    start(beamCamera(40, 40, 8));
    ASSERT_TRUE(awaitProcessed(2));
    // 12.5 ms at 40 counts per ms: a peak of 500 counts above the background.
    ASSERT_EQ(ask("*CTLETMANU"), "ACK");
    ASSERT_EQ(ask("*SNDMAN1250"), "ACK");
    measurePage()->SetDefinitionSelection(0);
    measurePage()->OnDefinitionChange();
    bus->device(0).setBeamOn(false);
    ASSERT_TRUE(awaitProcessed(3));

    ScriptedResponder boxes;
    boxes.expect("Please block your laser", BoxAnswer::Ok);
    click(ID_RIBBON_SUBTRACT_BG);
    ASSERT_TRUE(serveUntil([&] {
        return frame->acquisition().m_subtractBackground.load() != 0 &&
               frame->acquisition().m_backgroundCountdown.load() <= 0;
    }));
    EXPECT_EQ(frame->acquisition().m_backgroundImage.m_exposureMs, 12.5f);

    bus->device(0).setBeamOn(true);
    // Frames still on their way were taken dark.
    ASSERT_TRUE(awaitProcessed(4));
    double major = 0;
    double minor = 0;
    constexpr int kFrames = 6;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(awaitProcessed(1));
        major += askNumber("*MEAMAJAX") / kFrames;
        minor += askNumber("*MEAMINAX") / kFrames;
    }
    EXPECT_NEAR(major, 400 * 5.5, 400 * 5.5 * 0.01);
    EXPECT_NEAR(minor, 300 * 5.5, 300 * 5.5 * 0.01);
    EXPECT_TRUE(boxes.unexpected().empty());
}

// A background taken at one bit depth never meets frames of the other: switching it back on and
// loading it from a file are refused with the size message, and nothing is subtracted.
TEST_F(Acquisition, BackgroundOfAnotherBitDepthIsRefused) {
    start(beamCamera(40, 40, 2));
    ASSERT_TRUE(awaitProcessed(2));
    ASSERT_EQ(ask("*CTLETMANU"), "ACK");
    ASSERT_EQ(ask("*SNDMAN1250"), "ACK");
    bus->device(0).setBeamOn(false);
    ScriptedResponder boxes;
    boxes.expect("Please block your laser", BoxAnswer::Ok);
    boxes.expect("must have the same dimension", BoxAnswer::Ok);
    ScriptedFileDialog dialogs;
    const auto takeBackground = [&] {
        click(ID_RIBBON_SUBTRACT_BG);
        return serveUntil([&] {
            return frame->acquisition().m_subtractBackground.load() != 0 &&
                   frame->acquisition().m_backgroundCountdown.load() <= 0;
        });
    };
    const auto selectBits = [&](int bits) {
        setupPage()
            ->itemAs<QRadioButton>(bits == 10 ? camsetup::kAdc10 : camsetup::kAdc12)
            ->click();
        return serveUntil([&] {
                   const auto hold = frame->acquisition().lockCurrentImage();
                   return frame->acquisition().m_currentImage.m_bits == bits;
               }) &&
               awaitProcessed(2);
    };

    ASSERT_TRUE(takeBackground());
    EXPECT_EQ(frame->acquisition().m_backgroundImage.m_bits, 12);
    click(ID_RIBBON_TOGGLE_BG);
    ASSERT_EQ(frame->acquisition().m_subtractBackground.load(), 0);
    ASSERT_TRUE(selectBits(10));
    std::size_t seen = boxes.texts().size();
    const auto shownSince = [&] {
        const auto texts = boxes.texts();
        return std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(seen),
                                        texts.end());
    };
    click(ID_RIBBON_TOGGLE_BG);
    EXPECT_EQ(shownSince(), std::vector<std::string>{
                                "The background must have the same dimension has the current "
                                "buffer. Please make a subtract background again."});
    EXPECT_EQ(frame->acquisition().m_subtractBackground.load(), 0);

    // A 10-bit background, saved, then offered to 12-bit frames.
    ASSERT_TRUE(takeBackground());
    click(ID_RIBBON_TOGGLE_BG);
    ASSERT_EQ(frame->acquisition().m_subtractBackground.load(), 0);
    click(ID_RIBBON_CAPTURE);
    ASSERT_TRUE(serveUntil([&] { return frame->acquisition().m_processingEnded.load() != 0; }));
    const fs::path file = home.filePath("dark10.lmt").toStdString();
    dialogs.choose(file);
    click(ID_RIBBON_SAVE_BG);
    click(ID_RIBBON_CAPTURE);
    ASSERT_TRUE(selectBits(12));
    click(ID_RIBBON_CAPTURE);
    ASSERT_TRUE(serveUntil([&] { return frame->acquisition().m_processingEnded.load() != 0; }));
    seen = boxes.texts().size();
    dialogs.choose(file);
    click(ID_RIBBON_LOAD_BG);
    EXPECT_EQ(shownSince(),
              std::vector<std::string>{"The background must have the same dimension has the "
                                       "current buffer. Please load a valid background."});
    EXPECT_EQ(frame->acquisition().m_subtractBackground.load(), 0);
    EXPECT_TRUE(boxes.unexpected().empty());
    EXPECT_EQ(dialogs.unexpected(), 0);
}

// A beam so bright that at the shortest exposure it fills 22 % of the scale, and a line of
// exposure is several percent of the level: switched to automatic there, the exposure finds its
// band and stays in it, where scaling 0.06 ms up lands at 92 % and quartering that comes back.
TEST_F(Acquisition, AutomaticExposureSettlesOnABrightBeam) {
    start(beamCamera(16300, 0, 0));
    ASSERT_TRUE(awaitProcessed(2));
    ASSERT_EQ(ask("*CTLETMANU"), "ACK");
    ASSERT_EQ(ask("*SNDMAN6"), "ACK");
    ASSERT_TRUE(serveUntil([&] { return ask("*MEAEXPTIME") == "0.060"; }));
    // Frames the camera took before the change may still be on their way; the first one taken
    // at 0.060 ms reads its level.
    ASSERT_TRUE(serveUntil([&] { return std::abs(askNumber("*MEAPKSAT") - 21.8) <= 0.5; }))
        << askNumber("*MEAPKSAT");
    ASSERT_EQ(ask("*CTLETAUTO"), "ACK");
    std::vector<std::pair<double, double>> seen; // exposure (ms), peak saturation (%)
    int inBand = 0;
    while (inBand < 8 && seen.size() < 40) {
        ASSERT_TRUE(awaitProcessed(1));
        const double exposure = askNumber("*MEAEXPTIME");
        const double peak = askNumber("*MEAPKSAT");
        const bool held = !seen.empty() && seen.back().first == exposure;
        inBand = peak >= 83 && peak <= 87 && (held || inBand == 0) ? inBand + 1 : 0;
        seen.emplace_back(exposure, peak);
    }
    std::string trace;
    for (const auto& [exposure, peak] : seen) {
        trace += std::to_string(exposure) + " ms " + std::to_string(peak) + " %\n";
    }
    // A decision every three frames: in the band after two of them, and held there.
    EXPECT_EQ(inBand, 8) << trace;
    EXPECT_LE(seen.size(), 20u) << trace;
}

// The 2D page's palette and ellipse buttons pressed while the camera streams: the frame redraws
// and re-measures the working record while the processing thread converts each frame into it.
// (Under ThreadSanitizer a read of the record outside its lock ends the program with a report.)
TEST_F(Acquisition, TwoDPageButtonsWhileStreamingKeepTheirStateAndTheFramesComing) {
    start(beamCamera(40, 40, 2));
    frame->outlookBar()->setActivePage(CMainFrame::k2DPage);
    ASSERT_TRUE(awaitProcessed(2));
    CTab2D* page = frame->tab2D();
    ASSERT_NE(page, nullptr);
    const auto button = [&](int id) -> QAction* {
        for (QAction* action : page->findChild<DisplayToolbar*>()->actions()) {
            if (action->data().toInt() == id) {
                return action;
            }
        }
        return nullptr;
    };
    QAction* grey = button(CTab2D::kGreyScale);
    QAction* ellipse = button(CTab2D::kEllipse);
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(ellipse, nullptr);
    const bool greyBefore = page->grey();
    const bool ellipseBefore = page->ellipseShown();
    for (int press = 1; press <= 4; ++press) {
        SCOPED_TRACE(press);
        ASSERT_TRUE(grey->isEnabled());
        ASSERT_TRUE(ellipse->isEnabled());
        grey->trigger();
        ellipse->trigger();
        EXPECT_EQ(page->grey(), press % 2 == 1 ? !greyBefore : greyBefore);
        EXPECT_EQ(page->ellipseShown(), press % 2 == 1 ? !ellipseBefore : ellipseBefore);
        ASSERT_TRUE(awaitProcessed(1));
    }
    EXPECT_TRUE(frame->acquisition().m_bCapturing);
}

// The camera unplugged while it streams: what the program keeps afterwards is what the camera
// sent, never a frame made of the failed transfers.
TEST_F(Acquisition, UnplugLeavesNoFrameTheCameraNeverSent) {
    DeviceScenario device = beamCamera(40, 40, 2);
    device.beam.x = 1200;
    device.beam.y = 900;
    lumetra::simulators::FaultScenario unplug;
    unplug.kind = lumetra::simulators::FaultKind::Unplug;
    unplug.afterFrames = 30;
    device.faults = {unplug};
    ScriptedResponder boxes;
    boxes.expect("", BoxAnswer::Ok);
    // The centroid in micrometres from the sensor's centre, y upwards.
    const double centreX = (1200 - 1024) * 5.5;
    const double centreY = (900 - 1024) * 5.5;
    start(device);
    ASSERT_TRUE(serveUntil([&] { return frame->acquisition().m_bCapturing == 0; }));
    ASSERT_TRUE(serveUntil([&] { return frame->acquisition().m_processingEnded.load() != 0; }));
    const int held = frame->acquisition().m_imageBuffer.GetCount();
    ASSERT_GT(held, 0);
    for (int slot = 0; slot < held; ++slot) {
        SCOPED_TRACE(slot);
        const CImageRecord& r = frame->acquisition().m_imageBuffer.GetAt(slot);
        ASSERT_FALSE(r.m_pixels.empty());
        EXPECT_TRUE(std::any_of(r.m_pixels.begin(), r.m_pixels.end(), [](int v) { return v > 0; }));
        EXPECT_GT(r.m_peakSaturation, 0.0f);
        EXPECT_NEAR(r.m_centroidX, centreX, 20);
        EXPECT_NEAR(r.m_centroidY, centreY, 20);
    }
    EXPECT_NEAR(askNumber("*MEALASTX"), centreX, 20);
    EXPECT_NEAR(askNumber("*MEALASTY"), centreY, 20);
}

// The connection-error box of an unplug is answered while the processing thread still asks the
// lost camera for its next frame (when the grab thread has given up its restart), or after it has
// given up as well. The disconnect that follows releases the camera only after the processing
// thread has ended, and the two boxes of the loss come one after the other, both texts kept.
TEST_F(Acquisition, UnplugDisconnectsAfterTheProcessingThreadAndReportsBothBoxesInTurn) {
    const std::string connection = "connection error has been detected";
    const std::string communication = ProcessingThread::kCommunicationError;
    struct Case {
        const char* name;
        std::chrono::milliseconds readFor; // after the grab thread has ended
    };
    for (const Case& c : {Case{"while the processing thread asks", std::chrono::milliseconds(0)},
                          Case{"after it has given up", std::chrono::milliseconds(5000)}}) {
        SCOPED_TRACE(c.name);
        DeviceScenario device = beamCamera(40, 40, 2);
        lumetra::simulators::FaultScenario unplug;
        unplug.kind = lumetra::simulators::FaultKind::Unplug;
        unplug.afterFrames = 10;
        device.faults = {unplug};
        ScriptedResponder boxes;
        CCameraDevice* camera = nullptr;
        std::size_t shownBefore = 0;
        std::size_t shownWhileUp = 0;
        boxes.expect(connection, BoxAnswer::Ok, [&] {
            // As a user reads the box, the workers' calls are served.
            shownBefore = boxes.texts().size();
            surroundings.dispatcher().serveCallsUntil([&] { return camera->CaptureThreadEnded(); },
                                                      std::chrono::seconds(20));
            if (c.readFor.count() > 0) {
                surroundings.dispatcher().serveCallsUntil([] { return false; }, c.readFor);
            }
            shownWhileUp = boxes.texts().size() - shownBefore;
        });
        boxes.expect("", BoxAnswer::Ok);
        start(device);
        camera = GetCurrentCamera();
        ASSERT_TRUE(serveUntil([] {
            std::lock_guard lock(g_cameraList.m_fieldsMutex);
            return g_cameraList.m_cameras.empty();
        }));
        ASSERT_TRUE(serveUntil([&] { return frame->acquisition().m_processingEnded.load() != 0; }));
        serveUntil([] { return false; }, 500);
        EXPECT_FALSE(frame->acquisition().m_bCapturing);
        EXPECT_EQ(shownWhileUp, 0u);
        std::vector<std::string> loss;
        for (const auto& text : boxes.texts()) {
            if (text.find(connection) != std::string::npos || text == communication) {
                loss.push_back(text.find(connection) != std::string::npos ? connection : text);
            }
        }
        EXPECT_EQ(loss, (std::vector<std::string>{connection, communication}));
        TearDown();
        frame = nullptr;
        SetUp();
    }
}
