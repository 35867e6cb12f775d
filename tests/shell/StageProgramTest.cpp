// The motorised stage in the program: the frame on a simulated camera, the manual M2 page's
// stage row over a simulated stage on a pseudo-terminal.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedStage.h"

#include "camera/CCameraList.h"
#include "m2/CStageSettingDlg.h"
#include "m2/CTabM2Manual.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/CWarningDialog.h"
#include "shell/FrameServices.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatedStage;
using lumetra::simulators::SimulatorScenario;

namespace {

constexpr auto kSlow = std::chrono::seconds(240);

// Answers the done notice as a user would, and remembers its title.
class DoneCloser : public QObject {
public:
    DoneCloser() {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* done = qobject_cast<CM2DoneDlg*>(modal)) {
                titles.push_back(done->windowTitle().toStdString());
                done->accept();
            } else if (auto* warning = qobject_cast<CWarningDialog*>(modal)) {
                // While the automatic exposure still climbs the scan may ask for less
                // attenuation; the user waits for it.
                warning->done(IDCONTINUE);
            }
        });
        m_timer.start();
    }
    std::vector<std::string> titles;

private:
    QTimer m_timer;
};

class StageProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
        frameServices() = FrameServices{};
        dispatcher = std::make_unique<lumetra::platform::GuiMessageDispatcher>();
        lumetra::assembly::installAcquisitionBeforeFrame();
        lumetra::assembly::installStageBeforeFrame();
        CLumetraView::setCameraSearchStarter({});
        CMainFrame::setAcLineStatusSource([] { return 1; });

        SimulatedStage::Scenario s;
        s.timeScale = 1000;
        stage = std::make_unique<SimulatedStage>(s);
        ASSERT_TRUE(stage->start()) << stage->error();
        qputenv("LUMETRA_SERIAL_PORTS", QByteArray::fromStdString(stage->portPath()));

        DeviceScenario camera;
        camera.beam.noise = 0;
        // No dark level: the subtracted background leaves the peak the exposure control sees.
        camera.beam.background = 0;
        SimulatorScenario scenario;
        scenario.devices = {camera};
        bus = SimulatedBus::create(scenario);
        lumetra::usb::UsbBackend::setActive(bus);
        ASSERT_TRUE(theApp.InitInstance({}));
        frame = theApp.m_pMainFrame;
        lumetra::assembly::installAcquisitionOnFrame(*frame);
        EnumerateCameras(false, g_cameraList);
        ASSERT_FALSE(g_cameraList.m_cameras.empty());
        frame->GetActiveView()->ConnectCamera(0);
    }
    void TearDown() override {
        if (frame != nullptr) {
            frame->close();
        }
        theApp.ExitInstance();
        ClearCameraList(g_cameraList);
        lumetra::usb::UsbBackend::setActive(SimulatedBus::createEmpty());
        frameServices() = FrameServices{};
        dispatcher.reset();
        lumetra::platform::setMessageDispatcher({});
        lumetra::platform::resetShutdownForTests();
        CMainFrame::setAcLineStatusSource({});
        qunsetenv("LUMETRA_SERIAL_PORTS");
        stage.reset();
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }
    CTabM2Manual* openSetupPage() {
        CLumetraView* view = frame->GetActiveView();
        view->ShowTabs(view->m_nVisiblePages | CLumetraView::kM2Manual, CLumetraView::kM2Manual);
        return qobject_cast<CTabM2Manual*>(view->page(CLumetraView::kM2Manual));
    }
    // Serves the workers' calls until the stage is idle; on a time-out, says where it stood.
    ::testing::AssertionResult awaitIdle(CTabM2Manual* page) {
        const bool idle = dispatcher->serveCallsUntil(
            [page] { return !page->stage().workerRunning() && !page->stage().setupRunning(); },
            kSlow);
        QApplication::processEvents();
        if (idle) {
            return ::testing::AssertionSuccess();
        }
        const auto log = stage->log();
        std::string tail;
        for (std::size_t i = log.size() > 8 ? log.size() - 8 : 0; i < log.size(); ++i) {
            tail += "\n  " + log[i];
        }
        return ::testing::AssertionFailure()
               << "stage still busy: scan " << page->stage().scanRunning() << ", beams "
               << page->list().m_beams.size() << ", peak " << page->peakSaturation()
               << ", frame rate " << page->frameRate() << ", last commands:" << tail;
    }

    QTemporaryDir home;
    ScriptedResponder responder;
    std::unique_ptr<lumetra::platform::GuiMessageDispatcher> dispatcher;
    std::shared_ptr<SimulatedBus> bus;
    std::unique_ptr<SimulatedStage> stage;
    CMainFrame* frame = nullptr;
};

long count(const std::vector<std::string>& log, const std::string& command) {
    return std::count(log.begin(), log.end(), command);
}

// Opening the M2 tools tells whether the stage answered: a device that is no stage is not one.
TEST_F(StageProgram, OpeningTheSetupPageWithoutAStageSaysSo) {
    stage->addFault({SimulatedStage::FaultKind::OtherDevice, "", 0});
    CTabM2Manual* page = openSetupPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(ConnectStageOfSetupPage(frame->GetActiveView()));
    EXPECT_FALSE(page->stage().stageFound());
    EXPECT_FALSE(page->stage().workerRunning());
}

TEST_F(StageProgram, TheSetupPageHomesTheStageAndScansTheTravel) {
    CTabM2Manual* page = openSetupPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ConnectStageOfSetupPage(frame->GetActiveView()));
    ASSERT_TRUE(awaitIdle(page));
    auto log = stage->log();
    EXPECT_EQ(count(log, "/01 0 move min"), 1);
    EXPECT_EQ(count(log, "/01 0 home"), 1);
    EXPECT_EQ(page->itemAs<QLineEdit>(1251)->text(), "586.63");
    // The scan takes beams with the background subtracted (taken with the beam off).
    bus->device(0).setBeamOn(false);
    // Frames exposed before the switch still hold the beam: the background waits for a dark one.
    ASSERT_TRUE(dispatcher->serveCallsUntil([page] { return page->peakSaturation() < 10; }, kSlow))
        << "peak " << page->peakSaturation();
    frame->StartBackgroundCapture();
    ASSERT_TRUE(dispatcher->serveCallsUntil(
        [this] { return frame->m_haveBackground != 0 && frame->m_backgroundCountdown == 0; },
        kSlow));
    bus->device(0).setBeamOn(true);
    page->switchAutoExposureOn();

    // Five positions over the whole travel: the thirty of the default scan are the stage
    // controller's own test; here each position waits for real frames.
    auto& settings = page->stage().settings();
    settings.steps = 5;
    settings.spacing = 406.4 / 4;
    // The automatic exposure has brought the beam into the scan's window.
    ASSERT_TRUE(dispatcher->serveCallsUntil(
        [page] { return page->peakSaturation() > 80 && page->peakSaturation() < 89; }, kSlow))
        << "peak " << page->peakSaturation() << ", exposure " << page->exposureMs() << " ms, auto "
        << page->autoExposure() << ", background " << page->backgroundSubtractionOn();
    const std::size_t before = stage->log().size();
    DoneCloser closer;
    // The scan ends with CALCULATE M2: a beam that stays the same along the travel is no caustic.
    responder.expect("M\u00b2 cannot be calculated.", lumetra::platform::BoxAnswer::Ok);
    lumetra::platform::sendMessage(page->receiver(), UM_M2_STAGE_START);
    ASSERT_TRUE(awaitIdle(page));
    log = stage->log();
    log.erase(log.begin(), log.begin() + static_cast<long>(before));
    EXPECT_EQ(count(log, "/01 0 move abs 1638400"), 1);
    EXPECT_EQ(count(log, "/01 0 move rel 0"), 1);
    EXPECT_EQ(count(log, "/01 0 move rel -409600"), 4);
    std::vector<double> distances;
    for (const CM2ManualDiameters& row : page->list().m_beams) {
        distances.push_back(row.m_dDistance);
    }
    ASSERT_EQ(distances.size(), 5u);
    EXPECT_NEAR(distances.front(), 180.23, 0.01);
    EXPECT_NEAR(distances[1], 281.83, 0.01);
    EXPECT_NEAR(distances.back(), 586.63, 0.01);
    EXPECT_EQ(closer.titles, std::vector<std::string>{"M2 Routine Done"});
    if (const char* shot = std::getenv("LUMETRA_STAGE_SCREENSHOT")) {
        frame->grab().save(QString::fromUtf8(shot));
    }
}

} // namespace
