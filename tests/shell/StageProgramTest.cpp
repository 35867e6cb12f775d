// The motorised stage in the program: the frame on a simulated camera, the manual M2 page's
// stage row over a simulated stage on a pseudo-terminal.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedStage.h"

#include "camera/CCameraList.h"
#include "m2/CDialogChangeLens.h"
#include "m2/CDialogInfoBkgd.h"
#include "m2/CStageSettingDlg.h"
#include "m2/CTabM2Manual.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "resources/TabM2MeasureIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/CWarningDialog.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "support/ProgramSurroundings.h"
#include "support/ReferenceCausticFit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using lumetra::platform::ScriptedResponder;
using lumetra::simulators::BeamScenario;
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
        surroundings.enter(home);
        lumetra::assembly::installStageBeforeFrame();

        SimulatedStage::Scenario s;
        s.timeScale = 1000;
        DeviceScenario camera;
        camera.beam.noise = 0;
        // No dark level: the subtracted background leaves the peak the exposure control sees.
        camera.beam.background = 0;
        configure(s, camera);
        stage = std::make_unique<SimulatedStage>(s);
        ASSERT_TRUE(stage->start()) << stage->error();
        qputenv("LUMETRA_SERIAL_PORTS", QByteArray::fromStdString(stage->portPath()));

        bus = lumetra::test::plugCameras({camera});
        ASSERT_NO_FATAL_FAILURE(lumetra::test::openProgram(frame));
        lumetra::assembly::installAcquisitionOnFrame(*frame);
        ASSERT_NO_FATAL_FAILURE(lumetra::test::connectFirstCamera(*frame));
    }
    void TearDown() override {
        if (frame != nullptr) {
            frame->close();
        }
        surroundings.leave();
        qunsetenv("LUMETRA_SERIAL_PORTS");
        stage.reset();
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }
    // A background taken with the beam off, from dark frames only; the beam is on again after.
    void takeDarkBackground(CTabM2Manual* page) {
        bus->device(0).setBeamOn(false);
        // Frames exposed before the switch still hold the beam: the background waits for a dark
        // one.
        ASSERT_TRUE(surroundings.dispatcher().serveCallsUntil(
            [page] { return page->peakSaturation() < 10; }, kSlow))
            << "peak " << page->peakSaturation();
        frame->StartBackgroundCapture();
        ASSERT_TRUE(surroundings.dispatcher().serveCallsUntil(
            [this] {
                return frame->acquisition().m_haveBackground != 0 &&
                       frame->acquisition().m_backgroundCountdown == 0;
            },
            kSlow));
        bus->device(0).setBeamOn(true);
        page->switchAutoExposureOn();
    }
    // Five positions over the whole travel, started once the automatic exposure has brought the
    // beam into the scan's window.
    void startFiveStepScan(CTabM2Manual* page) {
        auto& settings = page->stage().settings();
        settings.steps = 5;
        settings.spacing = 406.4 / 4;
        ASSERT_TRUE(surroundings.dispatcher().serveCallsUntil(
            [page] { return page->peakSaturation() > 80 && page->peakSaturation() < 89; }, kSlow))
            << "peak " << page->peakSaturation() << ", exposure " << page->exposureMs()
            << " ms, auto " << page->autoExposure() << ", background "
            << page->backgroundSubtractionOn();
        lumetra::platform::sendMessage(page->receiver(), UM_M2_STAGE_START);
    }
    // Both simulators' scenarios, before either starts.
    virtual void configure(SimulatedStage::Scenario&, DeviceScenario&) {}
    CTabM2Manual* openSetupPage() {
        CLumetraView* view = frame->GetActiveView();
        view->ShowTabs(view->m_nVisiblePages | CLumetraView::kM2Manual, CLumetraView::kM2Manual);
        return qobject_cast<CTabM2Manual*>(view->page(CLumetraView::kM2Manual));
    }
    // Serves the workers' calls until the stage is idle, running `meanwhile` between them; on a
    // time-out, says where it stood.
    ::testing::AssertionResult awaitIdle(CTabM2Manual* page,
                                         const std::function<void()>& meanwhile = {}) {
        const bool idle = surroundings.dispatcher().serveCallsUntil(
            [&] {
                if (meanwhile) {
                    meanwhile();
                }
                return !page->stage().workerRunning() && !page->stage().setupRunning();
            },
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
               << "stage still busy: scan " << page->stage().scanRunning() << ", setup state "
               << page->stage().setupState() << ", boxes " << responder.texts().size() << ", beam "
               << bus->device(0).beamOn() << ", background " << page->backgroundSubtractionOn()
               << ", beams " << page->list().m_beams.size() << ", peak " << page->peakSaturation()
               << ", frame rate " << page->frameRate() << ", last commands:" << tail;
    }

    QTemporaryDir home;
    ScriptedResponder responder;
    lumetra::test::AcquisitionSurroundings surroundings;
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
    // Opening says nothing yet, and nothing was told to home or move.
    EXPECT_TRUE(responder.texts().empty());
    const auto movedOrHomed = [this] {
        const auto log = stage->log();
        return std::any_of(log.begin(), log.end(), [](const std::string& command) {
            return command.find("home") != std::string::npos ||
                   command.find("move") != std::string::npos;
        });
    };
    EXPECT_FALSE(movedOrHomed());

    // A scan cannot be started or set up without a stage...
    for (const int id : {1101 /* START */, 1103 /* SETTINGS */}) {
        EXPECT_FALSE(page->itemAs<QPushButton>(id)->isEnabled()) << id;
    }
    // ...while the set-up, which looks for the stage again, stays usable: pressed, it says the
    // stage is not connected, once, and still moves nothing.
    for (const int id : {1451 /* RUN M2 SETUP */}) {
        SCOPED_TRACE(id);
        auto* button = page->itemAs<QPushButton>(id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisibleTo(frame));
        ASSERT_TRUE(button->isEnabled());
        const std::size_t before = responder.texts().size();
        responder.expect("Stage is not connected", lumetra::platform::BoxAnswer::Ok);
        button->click();
        QApplication::processEvents();
        const auto texts = responder.texts();
        ASSERT_EQ(texts.size(), before + 1);
        EXPECT_NE(texts.back().find("Stage is not connected"), std::string::npos) << texts.back();
        EXPECT_FALSE(page->stage().stageFound());
        EXPECT_FALSE(page->stage().workerRunning());
        EXPECT_FALSE(page->stage().scanRunning());
        EXPECT_FALSE(movedOrHomed());
    }
    // The jog buttons move nothing either, and ask nothing.
    for (const int id : {1264 /* << */, 1265 /* >> */}) {
        SCOPED_TRACE(id);
        const std::size_t before = responder.texts().size();
        page->itemAs<QPushButton>(id)->click();
        QApplication::processEvents();
        EXPECT_EQ(responder.texts().size(), before);
        EXPECT_FALSE(page->stage().workerRunning());
        EXPECT_FALSE(movedOrHomed());
    }
}

// Homed with no background yet: START and SETTINGS are disabled from the moment the stage gives
// its controls back, not only from the page's next rule tick (the workers' calls are served here,
// the page's timer is not).
TEST_F(StageProgram, StartWaitsForABackgroundFromTheEndOfTheHoming) {
    CTabM2Manual* page = openSetupPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ConnectStageOfSetupPage(frame->GetActiveView()));
    ASSERT_TRUE(surroundings.dispatcher().serveCallsUntil(
        [page] { return !page->stage().workerRunning(); }, kSlow));
    ASSERT_EQ(count(stage->log(), "/01 0 home"), 1);
    EXPECT_FALSE(page->backgroundSubtractionOn());
    for (const int id : {1101, 1103}) {
        EXPECT_FALSE(page->item(id)->isEnabled()) << "control " << id;
    }
    EXPECT_TRUE(page->item(1264)->isEnabled()) << "the jogs are given back";
}

// A stage slow to answer the first command after its port opens (a loaded computer, a stage
// just switched on) is found all the same and homed: its first reply late, or none at all.
class StageSlowFirstContact : public StageProgram,
                              public ::testing::WithParamInterface<SimulatedStage::FaultKind> {
protected:
    void configure(SimulatedStage::Scenario& stage, DeviceScenario&) override {
        stage.faults.push_back({GetParam(), "/get system.serial", 1});
    }
};

TEST_P(StageSlowFirstContact, TheStageIsFoundAndHomed) {
    CTabM2Manual* page = openSetupPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ConnectStageOfSetupPage(frame->GetActiveView()));
    ASSERT_TRUE(awaitIdle(page));
    EXPECT_TRUE(page->stage().stageFound());
    EXPECT_EQ(count(stage->log(), "/01 0 home"), 1);
    EXPECT_EQ(page->itemAs<QLineEdit>(1251)->text(), "586.63");
}

INSTANTIATE_TEST_SUITE_P(FirstReply, StageSlowFirstContact,
                         ::testing::Values(SimulatedStage::FaultKind::Late,
                                           SimulatedStage::FaultKind::Silent),
                         [](const auto& info) {
                             return std::string(SimulatedStage::kindName(info.param));
                         });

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
    ASSERT_NO_FATAL_FAILURE(takeDarkBackground(page));

    // Five positions: the thirty of the default scan are the stage controller's own test; here
    // each position waits for real frames.
    const std::size_t before = stage->log().size();
    DoneCloser closer;
    // The scan ends with CALCULATE M2: a beam that stays the same along the travel is no caustic.
    responder.expect("M\u00b2 cannot be calculated.", lumetra::platform::BoxAnswer::Ok);
    ASSERT_NO_FATAL_FAILURE(startFiveStepScan(page));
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

// A caustic along the stage's bench: the stage writes where it stands, the camera draws the beam
// of that distance (its waist 240 um wide at 365 mm).
class StageSetupProgram : public StageProgram {
protected:
    void configure(SimulatedStage::Scenario& stage, DeviceScenario& camera) override {
        const std::string bench = home.filePath("bench.json").toStdString();
        stage.bench = bench;
        caustic.bench = bench;
        caustic.wavelengthNm = 1064;
        caustic.x = {.waistUm = 200, .waistAtMm = 365, .m2 = 1.2};
        caustic.y = {.waistUm = 240, .waistAtMm = 365, .m2 = 1.5};
        camera.beam.caustic = caustic;
        camera.beam.angle = 0;
        camera.beam.countsPerMs = 2000;
    }
    BeamScenario::Caustic caustic;
};

// The caustic on a loaded machine: the camera's first frame after each move of the stage comes
// 1.5 s late, longer than the scan's wait of ten frame periods.
class StageLateFramesProgram : public StageSetupProgram {
protected:
    void configure(SimulatedStage::Scenario& stage, DeviceScenario& camera) override {
        caustic.lateAfterMoveMs = 1500;
        StageSetupProgram::configure(stage, camera);
    }
};

// Each beam of the scan is the one drawn where the stage stands, not the last position's.
TEST_F(StageLateFramesProgram, EachBeamIsMeasuredWhereTheStageStands) {
    CTabM2Manual* page = openSetupPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ConnectStageOfSetupPage(frame->GetActiveView()));
    ASSERT_TRUE(awaitIdle(page));
    ASSERT_NO_FATAL_FAILURE(takeDarkBackground(page));
    DoneCloser closer;
    ASSERT_NO_FATAL_FAILURE(startFiveStepScan(page));
    ASSERT_TRUE(awaitIdle(page));
    const auto& beams = page->list().m_beams;
    ASSERT_EQ(beams.size(), 5u);
    for (const CM2ManualDiameters& row : beams) {
        const double x = caustic.diameter(caustic.x, row.m_dDistance);
        const double y = caustic.diameter(caustic.y, row.m_dDistance);
        EXPECT_NEAR(row.m_dWidthX, x, x * 0.03) << "at " << row.m_dDistance << " mm";
        EXPECT_NEAR(row.m_dWidthY, y, y * 0.03) << "at " << row.m_dDistance << " mm";
    }
}

// What the user does while the M2 Setup runs: goes on at an attenuation prompt while the
// exposure still settles (a modal dialog, whose own loop runs the timer), reads and closes the
// setup's notices and the lens advice, and opens the beam again once the modeless "Please
// unblock your laser" shows (look()).
class SetupUser : public QObject {
public:
    explicit SetupUser(SimulatedBus& bus) : m_bus(bus) {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* warning = qobject_cast<CWarningDialog*>(modal)) {
                warning->done(IDCONTINUE);
            } else if (auto* notice = qobject_cast<CDialogInfoBkgd*>(modal)) {
                const auto* picture = notice->itemAs<QLabel>(CDialogInfoBkgd::kPictureId);
                notices.push_back(
                    notice->itemAs<QLabel>(CDialogInfoBkgd::kMessageId)->text().toStdString() +
                    (picture->pixmap().isNull() ? "" : " (picture)"));
                notice->done(IDOK);
            } else if (auto* lens = qobject_cast<CDialogChangeLens*>(modal)) {
                notices.push_back(
                    lens->itemAs<QLabel>(CDialogChangeLens::kMessageId)->text().toStdString());
                lens->done(IDOK);
            }
            look();
        });
        m_timer.start();
    }
    std::vector<std::string> notices;
    void look() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<UnblockLaserDialog*>(w) != nullptr && w->isVisible() &&
                !m_bus.device(0).beamOn()) {
                unblockShown = true;
                m_bus.device(0).setBeamOn(true);
            }
        }
    }
    bool unblockShown = false;

private:
    SimulatedBus& m_bus;
    QTimer m_timer;
};

// The distance (mm) an absolute move command of the stage's log goes to, or -1.
double absoluteTarget(const std::string& command) {
    const std::string prefix = "/01 0 move abs ";
    if (command.rfind(prefix, 0) != 0) {
        return -1;
    }
    const long long counts = std::stoll(command.substr(prefix.size()));
    return 180.23 + static_cast<double>(1638400 - counts) * 2.48046874e-4;
}

TEST_F(StageSetupProgram, RunM2SetupFindsTheWaistAndProposesTheIsoRange) {
    CTabM2Manual* page = openSetupPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ConnectStageOfSetupPage(frame->GetActiveView()));
    ASSERT_TRUE(awaitIdle(page));
    const std::size_t before = stage->log().size();

    SetupUser user(*bus);
    responder.expect("Do you want to start an M2 scan once the process is done?",
                     lumetra::platform::BoxAnswer::No);
    responder.expect("Please block your laser", lumetra::platform::BoxAnswer::Ok,
                     [this] { bus->device(0).setBeamOn(false); });
    page->stage().OnBnClickedRunM2Setup();
    ASSERT_TRUE(awaitIdle(page, [&user] { user.look(); }));

    auto log = stage->log();
    log.erase(log.begin(), log.begin() + static_cast<long>(before));
    // The coarse scan: ten positions over the travel.
    EXPECT_EQ(count(log, "/01 0 move abs 1638400"), 1);
    EXPECT_EQ(count(log, "/01 0 move rel -182044"), 9);
    // Then the move to the waist.
    std::vector<double> targets;
    for (const std::string& command : log) {
        if (const double d = absoluteTarget(command); d >= 0) {
            targets.push_back(d);
        }
    }
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_NEAR(targets[1], 365, 5);

    const std::vector<std::string> texts = responder.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Please block your laser"), texts.end());
    EXPECT_EQ(user.notices,
              std::vector<std::string>{"The M\u00b2 Setup process is done! (picture)"});
    EXPECT_TRUE(user.unblockShown);
    EXPECT_TRUE(page->backgroundSubtractionOn());

    // 3.5 Rayleigh ranges of the waist beam on either side of the waist, in 30 steps.
    const double waist = page->lastBeamDiameter();
    EXPECT_NEAR(waist, 240, 240 * 0.03);
    const StageIsoRange expected = StageSetupIsoRange(targets[1], waist, 1064);
    const auto& settings = page->stage().settings();
    EXPECT_NEAR(settings.recommendedStart, expected.start, 1);
    EXPECT_NEAR(settings.recommendedStop, expected.stop, 1);
    EXPECT_NEAR(settings.recommendedStart, 365 - 3.5 * 42.5, 5);
    EXPECT_NEAR(settings.recommendedStop, 365 + 3.5 * 42.5, 5);
    EXPECT_EQ(settings.isoSteps, 30);
    EXPECT_TRUE(page->stage().isoScanReady());
    EXPECT_TRUE(page->item(1059)->isEnabled());
}

// A waist so near the stage's near end that its Rayleigh range reaches beyond it: the M2
// Setup's coarse scan asks for a longer lens in its dialog and ends without results.
class StageNearWaistProgram : public StageSetupProgram {
protected:
    void configure(SimulatedStage::Scenario& stage, DeviceScenario& camera) override {
        StageSetupProgram::configure(stage, camera);
        caustic.x.waistAtMm = 190;
        caustic.y.waistAtMm = 190;
        camera.beam.caustic = caustic;
    }
};

TEST_F(StageNearWaistProgram, RunM2SetupAsksForALongerLensInItsDialog) {
    CTabM2Manual* page = openSetupPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(ConnectStageOfSetupPage(frame->GetActiveView()));
    ASSERT_TRUE(awaitIdle(page));
    SetupUser user(*bus);
    responder.expect("Do you want to start an M2 scan once the process is done?",
                     lumetra::platform::BoxAnswer::No);
    responder.expect("Please block your laser", lumetra::platform::BoxAnswer::Ok,
                     [this] { bus->device(0).setBeamOn(false); });
    page->stage().OnBnClickedRunM2Setup();
    ASSERT_TRUE(awaitIdle(page, [&user] { user.look(); }));
    ASSERT_FALSE(user.notices.empty());
    EXPECT_EQ(user.notices.front(),
              "Please change the lens. Use a longer focal length for this M\u00b2 measurement.");
    for (const std::string& text : responder.texts()) {
        EXPECT_EQ(text.find("change the lens"), std::string::npos) << "a plain box: " << text;
    }
}

} // namespace
