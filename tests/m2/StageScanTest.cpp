/*
 * Runs the stage controller against a simulated stage on a port and a fake host page, then checks
 * the commands the stage logged, the beams the host collected and the boxes shown. Bench wires the
 * three together. The scan and setup tests connect, note the log length, change a host value or
 * add a fault, start the work and wait until the controller is idle. That wait comes before the
 * results are read, because workers write them on their own threads. The last two tests check the
 * settings model and the ISO range as plain calculations, with no stage.
 */
#include "m2/StageController.h"
#include "platform/MessageBox.h"
#include "simulators/SimulatedStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace {

using lumetra::simulators::SimulatedStage;
using Kind = SimulatedStage::FaultKind;

// The page around the stage, as plain data. Without a GUI dispatcher the workers call it on
// their own threads, so it keeps everything under a lock.
class FakeHost : public StageHost {
public:
    void enableControl(int id, bool on) override {
        with([&] { enabled[id] = on; });
    }
    void showControl(int id, bool on) override {
        with([&] { shown[id] = on; });
    }
    void showDistance(double mm) override {
        with([&] { distanceShown = mm; });
    }
    void enableListControls(bool) override {}
    void applyButtonRules() override {}
    void enableMeasureLists(bool on) override {}
    void showScanDisplay() override {}
    bool cameraOpen() override { return camera; }
    bool capturing() override { return captureOn; }
    void startCapture() override {
        with([&] { captureOn = true; });
    }
    bool autoExposure() override { return autoOn; }
    bool m2AdvancedMode() override { return false; }
    void switchAutoExposureOn() override {
        // The scan turns the exposure on through this call, and autoExposure() then reports it, so
        // a test can tell that the scan did so.
        with([&] { autoOn = true; });
    }
    int averagingCount() override { return 0; }
    double exposureMs() override { return exposure; }
    double frameRate() override { return 1000; }
    // Every look finds a new frame.
    std::uint64_t framesProcessed() override { return ++frames; }
    // Atomic because framesProcessed() counts up without taking the lock.
    std::atomic<std::uint64_t> frames{0};
    double peakSaturation() override { return peak; }
    void addCurrentBeam(double mm) override {
        with([&] { beams.push_back(mm); });
    }
    void calculateM2() override {
        with([&] { ++calculations; });
    }
    void clearForNewRun() override {
        // Each new run starts from an empty list, so the beams a test reads belong to the last run
        // only.
        with([&] { beams.clear(); });
    }
    void clearM2ScanFlags() override {}
    bool editStageSettings(StageSettingModel& model) override {
        // The model is overwritten even when settingsOk is false, so the return value alone tells
        // whether the answer was accepted.
        model = settingsAnswer;
        return settingsOk;
    }
    void showDoneDialog() override {
        with([&] { ++doneDialogs; });
    }
    bool askContinue(const std::string& text) override {
        with([&] { prompts.push_back(text); });
        // The answer is always no, so a scan that asks for attenuation ends there.
        return false;
    }
    void showSetupNotice(const std::string& text, bool) override {
        with([&] { notices.push_back(text); });
    }
    int beamCount() override { return static_cast<int>(beams.size()); }
    int imageListCount() override { return 0; }
    int chooseAutoScan() override { return -1; }
    void saveBeamFile() override {}
    void ensureImageBuffer(int) override {}
    double largerWaistPosition() override { return waistAt; }
    double lastBeamDiameter() override { return 100; }
    double wavelengthNm() override { return 1064; }
    void subtractBackground() override {
        // An accepted background toggles the subtraction, so a second call turns it off again. A
        // declined one leaves it as it was and only raises the declined flag; the call is counted
        // in both cases.
        with([&] {
            ++backgrounds;
            if (!declineBackground) {
                backgroundOn = !backgroundOn;
            }
            declined = declineBackground;
        });
    }
    bool backgroundSubtractionOn() override { return backgroundOn; }
    bool backgroundDeclined() override { return declined; }
    void clearBackgroundDeclined() override {}
    void showUnblockLaser(bool) override {}
    void showSetupPage() override {}

    // Runs f while holding the lock. The mutex is not recursive, so f must not call a host method
    // that locks as well.
    template <class F>
    void with(F f) {
        std::lock_guard lock(mutex);
        f();
    }

    std::mutex mutex;
    // Keyed by control id. Reading an id with [] that was never set gives false, so a check for
    // false also passes for an untouched control, while a check for true needs a real call.
    std::map<int, bool> enabled, shown;
    double distanceShown = -1;
    bool camera = true, captureOn = false, autoOn = false;
    // 85 lies inside the accepted window, so scans go ahead by default. The tests set 95 for a
    // beam that is too bright.
    double peak = 85;
    // In mm, and within the travel of 180.23 to 586.63. The setup moves the stage here after its
    // coarse scan.
    double waistAt = 300;
    bool backgroundOn = false, declined = false, declineBackground = false;
    int backgrounds = 0, clears = 0;
    double exposure = 10;
    std::vector<double> beams;
    int calculations = 0, doneDialogs = 0;
    std::vector<std::string> prompts, notices;
    StageSettingModel settingsAnswer;
    bool settingsOk = false;
};

// The members are destroyed in reverse order, so the controller goes before the stage it talks to
// and the host it calls. Keep the controller last.
struct Bench {
    explicit Bench(SimulatedStage::Scenario scenario = {}) {
        // Set on the bench's own copy, so it overrides whatever time scale the caller's scenario
        // had.
        scenario.timeScale = 1000;
        stage = std::make_unique<SimulatedStage>(scenario);
        EXPECT_TRUE(stage->start()) << stage->error();
        // The path is read only after the start has succeeded, and the controller's port list
        // offers this one port.
        path = stage->portPath();
        controller = std::make_unique<StageController>(
            host, [this] { return std::vector<std::string>{path}; });
    }
    // Closes while the host and stage still exist. A test may have closed the controller already,
    // so close() has to accept a second call.
    ~Bench() { controller->close(); }
    // Connects and waits for the homing.
    void connect() {
        controller->ConnectStage();
        // A failed ASSERT leaves only connect(), not the test that called it, so the later checks
        // of that test still run.
        ASSERT_TRUE(controller->stageFound());
        controller->waitUntilIdle();
    }
    // Takes the log length noted before an action and returns what was sent since. The min keeps
    // the range valid if the log is shorter than that.
    std::vector<std::string> commandsFrom(std::size_t first) const {
        const auto log = stage->log();
        return {log.begin() + static_cast<long>(std::min(first, log.size())), log.end()};
    }
    FakeHost host;
    std::unique_ptr<SimulatedStage> stage;
    std::string path;
    std::unique_ptr<StageController> controller;
};

// Compares whole commands, so "/01 0 " counts the bare status polls and not the moves that begin
// with the same characters.
long count(const std::vector<std::string>& log, const std::string& command) {
    return std::count(log.begin(), log.end(), command);
}

TEST(StageScanTest, ConnectingHomesTheStage) {
    Bench bench;
    bench.connect();
    const auto log = bench.stage->log();
    EXPECT_EQ(count(log, "/01 0 move min"), 1);
    EXPECT_EQ(count(log, "/01 0 home"), 1);
    EXPECT_EQ(bench.stage->position(), 0);
    // Distance falls as the count rises: count 0 is the longest distance, near 586.63 mm, and
    // count 1638400 is 406.4 mm shorter, at 180.23 mm. One count is therefore about 0.000248 mm.
    EXPECT_NEAR(bench.controller->currentDistance(), 586.6299984, 1e-6);
    EXPECT_TRUE(bench.host.enabled[1264]) << "the jogs come back at the end of the homing";
}

TEST(StageScanTest, TheDefaultScanTakesThirtyBeamsFromShortestToLongest) {
    Bench bench;
    bench.connect();
    const auto before = bench.stage->log().size();
    // Collects the text of each box while it is in scope, so it has to exist before the action
    // that may show one.
    lumetra::platform::ScriptedResponder boxes;
    bench.controller->OnBnClickedStart();
    bench.controller->waitUntilIdle();
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(boxes.texts().empty()) << boxes.texts().front();
    ASSERT_EQ(bench.host.beams.size(), 30u);
    for (std::size_t k = 0; k < 30; ++k) {
        // The stage moves in whole counts: each step is short of the spacing by under a count.
        EXPECT_NEAR(bench.host.beams[k], 180.23 + k * 406.4 / 29, 30 * 2.5e-4) << k;
    }
    EXPECT_NEAR(bench.host.beams.back(), 586.63, 0.01);
    const auto log = bench.commandsFrom(before);
    // The scan first goes to the shortest distance, the far end of the count range.
    EXPECT_EQ(count(log, "/01 0 move abs 1638400"), 1);
    // The first beam is taken at the start position, so its step is zero and 30 beams need only 29
    // real steps.
    EXPECT_EQ(count(log, "/01 0 move rel 0"), 1);
    // 406.4 / 29 is 14.0138 mm, or 56496.55 counts, cut to 56496. The sign is negative because a
    // longer distance is a lower count. Over 29 steps the lost fractions add up to 16 counts,
    // about 0.004 mm, which the tolerances above allow.
    EXPECT_EQ(count(log, "/01 0 move rel -56496"), 29);
    EXPECT_EQ(bench.host.doneDialogs, 1);
    EXPECT_EQ(bench.host.calculations, 1);
    EXPECT_TRUE(bench.host.captureOn);
    EXPECT_TRUE(bench.host.autoOn);
    EXPECT_FALSE(bench.host.enabled[1102]) << "STOP is disabled again";
}

// One refused range, in mm, with the exact text of the box it must bring up. The name becomes part
// of the test name, so it must be unique and hold only letters, digits or underscores.
struct RangeCase {
    const char* name;
    double start, stop, spacing;
    const char* message;
};

class StageScanRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(StageScanRangeTest, ARangeThatCannotEndIsRefusedBeforeAnythingMoves) {
    const RangeCase& c = GetParam();
    Bench bench;
    bench.connect();
    // A reference to the controller's live settings. Writing to it bypasses the corrections made
    // when a field is left, so the start command has to catch the bad range itself.
    auto& settings = bench.controller->settings();
    settings.start = c.start;
    settings.stop = c.stop;
    settings.spacing = c.spacing;
    const auto before = bench.stage->log().size();
    lumetra::platform::ScriptedResponder boxes;
    bench.controller->OnBnClickedStart();
    bench.controller->waitUntilIdle();
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0], c.message);
    // The log length is compared rather than single commands, so even a status poll would fail the
    // test.
    EXPECT_EQ(bench.stage->log().size(), before) << "nothing was sent";
    EXPECT_TRUE(bench.host.beams.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, StageScanRangeTest,
    ::testing::Values(
        RangeCase{"spacing0", 180.23, 586.63, 0,
                  "Please change the settings.\nMinimum Distance is 0.1 mm."},
        RangeCase{"reversed", 500, 300, 14,
                  "Maximum Distance must be higher than the Minimum Distance."},
        RangeCase{
            "pastTravel", 180.23, 600, 14,
            "Please change the settings.\nThe scan range must lie inside the stage's travel."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StageScanTest, ALinkErrorMidScanEndsItWithOneBoxAndNoRowAtAFalseDistance) {
    Bench bench;
    bench.connect();
    // The sixth position query of the scan goes unanswered.
    bench.stage->addFault({Kind::Silent, "/get encoder.pos", 0});
    bench.stage->addFault({Kind::Silent, "/none", 0});
    lumetra::platform::ScriptedResponder boxes;
    bench.controller->OnBnClickedStart();
    bench.controller->waitUntilIdle();
    EXPECT_TRUE(bench.host.beams.empty());
    // Comparing the whole list proves both the text and that the box came up once.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Stage is not connected"});
    // A scan that breaks off is not evaluated, and no done notice follows it.
    EXPECT_EQ(bench.host.calculations, 0);
    EXPECT_EQ(bench.host.doneDialogs, 0);
    EXPECT_FALSE(bench.controller->stageFound()) << "the next command connects again";
}

TEST(StageScanTest, LinkLostAfterSomeBeamsKeepsOnlyTrueRows) {
    Bench bench;
    bench.connect();
    lumetra::platform::ScriptedResponder boxes;
    bench.controller->OnBnClickedStart();
    // Wait for the third "move rel", then make the stage hang up.
    std::size_t seen = 0;
    // Each turn blocks until the log holds one more command and then looks at the log again, so
    // the loop follows the stage's progress without sleeping.
    for (;;) {
        bench.stage->waitForCommands(++seen);
        const auto log = bench.stage->log();
        if (count(log, "/01 0 move rel -56496") >= 3) {
            break;
        }
    }
    bench.stage->addFault({Kind::Garbled, "", 0});
    bench.controller->waitUntilIdle();
    // How many beams were taken before the link failed depends on timing, so each row present is
    // checked against its expected distance instead of expecting a fixed number.
    for (std::size_t k = 0; k < bench.host.beams.size(); ++k) {
        EXPECT_NEAR(bench.host.beams[k], 180.23 + k * 406.4 / 29, 0.01) << k;
    }
    EXPECT_LT(bench.host.beams.size(), 30u);
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Stage is not connected"});
    EXPECT_EQ(bench.host.calculations, 0);
}

TEST(StageScanTest, AStalledStageIsPolledUntilStop) {
    Bench bench;
    bench.connect();
    // Added after the homing, so it is the scan's opening move to the shortest distance that never
    // finishes.
    bench.stage->addFault({Kind::Stall, "/01 0 move abs", 1});
    lumetra::platform::ScriptedResponder boxes;
    const auto before = bench.stage->log().size();
    bench.controller->OnBnClickedStart();
    // Several status polls while it stays busy, then STOP.
    std::size_t seen = before;
    for (;;) {
        bench.stage->waitForCommands(++seen);
        if (count(bench.commandsFrom(before), "/01 0 ") >= 3) {
            break;
        }
    }
    // Shows that the stage really was still under way, so the stop below has something to end.
    EXPECT_TRUE(bench.stage->moving());
    bench.controller->OnBnClickedStop();
    bench.controller->waitUntilIdle();
    EXPECT_TRUE(bench.host.beams.empty());
    EXPECT_EQ(bench.host.doneDialogs, 0);
    EXPECT_EQ(count(bench.commandsFrom(before), "/01 0 stop"), 1);
    EXPECT_FALSE(bench.stage->moving());
    EXPECT_TRUE(boxes.texts().empty());
}

// Closing in the middle of a move must let the worker send its stop while the port is still open.
// If the port closed first, the stage would be left moving and the stop would be absent from the
// log.
TEST(StageScanTest, ClosingJoinsTheWorkersBeforeThePortCloses) {
    Bench bench;
    bench.connect();
    bench.stage->addFault({Kind::Stall, "/01 0 move abs", 1});
    const auto before = bench.stage->log().size();
    bench.controller->OnBnClickedStart();
    bench.stage->waitForCommands(before + 4); // it polls the stalled move
    bench.controller->close();
    EXPECT_FALSE(bench.controller->workerRunning());
    EXPECT_FALSE(bench.controller->link().connected());
    // The simulated stage outlives the connection, so its log can still be read after the close.
    const auto log = bench.commandsFrom(before);
    EXPECT_EQ(count(log, "/01 0 stop"), 1) << "the worker stopped the stage before the close";
    EXPECT_TRUE(bench.host.beams.empty());
}

TEST(StageScanTest, OneStageWorkerAtATime) {
    Bench bench;
    // Set before connecting, so the homing itself hangs and keeps its worker busy. That is also
    // why this test calls ConnectStage() rather than connect(), which would wait for the homing to
    // end.
    bench.stage->addFault({Kind::Stall, "/01 0 move min", 1});
    bench.controller->ConnectStage();
    ASSERT_TRUE(bench.controller->workerRunning());
    EXPECT_FALSE(bench.host.enabled[1251]) << "the distance edit waits for the homing";
    // Three ways to start a second worker: a direct move, a jog and a scan. Each has to be turned
    // away while the homing runs.
    EXPECT_FALSE(bench.controller->StartStageMove(300));
    bench.controller->OnBnClickedJogFar();
    bench.controller->OnBnClickedStart();
    EXPECT_FALSE(bench.controller->scanRunning());
    // STOP ends the homing worker too, which frees the controller for the next move.
    bench.controller->OnBnClickedStop();
    bench.controller->waitUntilIdle();
    const auto log = bench.stage->log();
    EXPECT_EQ(count(log, "/01 0 move abs 1155547"), 0);
    EXPECT_TRUE(bench.controller->StartStageMove(300));
    bench.controller->waitUntilIdle();
    // 300 mm is 286.63 mm below the longest distance, or 1155547.7 counts, cut to 1155547. The
    // same move was refused above and now goes through.
    EXPECT_EQ(bench.stage->position(), 1155547);
}

TEST(StageScanTest, WithoutAStageTheCommandsSaySo) {
    FakeHost host;
    // An empty port list means there is nothing to connect to, so each command tries and reports
    // in its own way.
    StageController controller(host, [] { return std::vector<std::string>{}; });
    lumetra::platform::ScriptedResponder boxes;
    controller.OnBnClickedStart();
    controller.OnBnClickedStageSettings();
    EXPECT_EQ(boxes.texts(),
              (std::vector<std::string>{"Stage is not connected", "Stage is not connected"}));
    // A jog without a stage shows no box but still updates the distance on the page.
    controller.OnBnClickedJogFar();
    EXPECT_EQ(host.distanceShown, 20000);
    // There is still no stage here, yet only the camera is reported, so the camera check comes
    // first.
    host.camera = false;
    boxes.clear();
    controller.OnBnClickedStart();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Camera is not connected."});
}

TEST(StageScanTest, StopWhileTheScanWaitsForTheBeamLevelTakesNoBeam) {
    Bench bench;
    bench.connect();
    bench.host.peak = 95; // at an exposure of 10 ms: no prompt, the scan waits
    lumetra::platform::ScriptedResponder boxes;
    bench.controller->OnBnClickedStart();
    // Clicked straight after the start, so the stop may arrive before or during the wait for the
    // level. Neither case may add a beam.
    bench.controller->OnBnClickedStop();
    bench.controller->waitUntilIdle();
    EXPECT_TRUE(bench.host.beams.empty());
    EXPECT_EQ(bench.host.calculations, 0);
    EXPECT_TRUE(bench.host.prompts.empty());
}

// Too bright at 1 ms: the automatic exposure can still go shorter, so the scan waits for it
// rather than ask for attenuation.
TEST(StageScanTest, NoAttenuationPromptWhileTheExposureCanGoShorter) {
    Bench bench;
    bench.connect();
    bench.host.peak = 95;
    bench.host.exposure = 1;
    lumetra::platform::ScriptedResponder boxes;
    bench.controller->OnBnClickedStart();
    // Several of its checks of the level.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    bench.controller->OnBnClickedStop();
    bench.controller->waitUntilIdle();
    EXPECT_TRUE(bench.host.prompts.empty());
    EXPECT_TRUE(bench.host.beams.empty());
}

TEST(StageScanTest, CancelAtTheAttenuationPromptEndsTheScan) {
    Bench bench;
    bench.connect();
    bench.host.peak = 95;
    bench.host.exposure = 0.06; // the shortest exposure
    lumetra::platform::ScriptedResponder boxes;
    bench.controller->OnBnClickedStart();
    bench.controller->waitUntilIdle();
    // With no shorter exposure left, attenuation is the only remedy. The prompt appears once,
    // because the no ends the scan instead of repeating the check.
    EXPECT_EQ(bench.host.prompts, std::vector<std::string>{"Please add attenuation."});
    EXPECT_TRUE(bench.host.beams.empty());
    EXPECT_EQ(bench.host.calculations, 0);
    EXPECT_FALSE(bench.controller->scanRunning());
    EXPECT_TRUE(bench.host.enabled[1101]) << "the buttons come back";
}

TEST(StageSetupTest, CoarseScanWaistBackgroundBeamAndTheIsoRange) {
    Bench bench;
    bench.connect();
    lumetra::platform::ScriptedResponder boxes;
    // The setup ends by offering a scan. Answering No keeps the log and the host's counters
    // limited to the setup itself.
    boxes.expect("Do you want to start an M2 scan", lumetra::platform::BoxAnswer::No);
    const auto before = bench.stage->log().size();
    bench.controller->OnBnClickedRunM2Setup();
    ASSERT_TRUE(bench.controller->setupRunning());
    bench.controller->waitUntilIdle();
    const auto log = bench.commandsFrom(before);
    // 1638400 / 9 is 182044.4 counts, cut to 182044. Nine steps after the first position make ten.
    EXPECT_EQ(count(log, "/01 0 move rel -182044"), 9) << "ten coarse positions";
    EXPECT_EQ(count(log, "/01 0 move abs 1155547"), 1) << "then to the waist at 300 mm";
    // Only the coarse scan is evaluated; the single beam taken later at the waist does not start
    // another calculation.
    EXPECT_EQ(bench.host.calculations, 1);
    EXPECT_EQ(bench.host.doneDialogs, 0) << "the coarse scan has no done notice";
    EXPECT_EQ(bench.host.backgrounds, 1);
    EXPECT_EQ(bench.host.notices, std::vector<std::string>{"The M\u00b2 Setup process is done!"});
    const auto& settings = bench.controller->settings();
    // The range is centred on the waist: 300 mm plus or minus 25.8355 mm. Its width of 51.671 mm
    // over 29 gaps gives the spacing of 1.78176 mm for 30 steps.
    EXPECT_NEAR(settings.recommendedStart, 274.1645, 1e-3);
    EXPECT_NEAR(settings.recommendedStop, 325.8355, 1e-3);
    EXPECT_NEAR(settings.isoSpacing, 1.78176, 1e-4);
    EXPECT_EQ(settings.isoSteps, 30);
    EXPECT_TRUE(bench.controller->isoScanReady());
    EXPECT_EQ(bench.controller->setupState(), 5);
    EXPECT_TRUE(boxes.unexpected().empty());
    // CANCEL BACKGROUND withdraws the ISO scan.
    bench.controller->OnBnClickedCancelBackground();
    EXPECT_FALSE(bench.controller->isoScanReady());
}

// A slow camera (a loaded machine): for a second after the background no frame is measured and
// the page still shows the peak checked before it, in the window. Frames then show the blocked
// laser until the user opens it at "Please unblock your laser".
class SlowCameraHost : public FakeHost {
public:
    std::uint64_t framesProcessed() override {
        // Returning the same number again means no new frame, so a caller waiting for a fresh one
        // keeps waiting.
        return frozen() ? frames.load() : FakeHost::framesProcessed();
    }
    double peakSaturation() override {
        // The lock is already held here, so this uses frozenLocked(); frozen() would lock the same
        // mutex again.
        std::lock_guard lock(mutex);
        // The condition covers the whole expression: 85 before the background, during the frozen
        // second or once unblocked, and otherwise 0 for a blocked laser.
        return !backgroundOn || frozenLocked() || unblocked ? 85 : 0;
    }
    void subtractBackground() override {
        // The base method takes and releases the lock itself, so it must stay outside with().
        FakeHost::subtractBackground();
        with([&] { backgroundAt = Clock::now(); });
    }
    void showUnblockLaser(bool shown) override {
        // Stays true once set: hiding the message later does not block the laser again.
        with([&] { unblocked = unblocked || shown; });
    }
    void addCurrentBeam(double mm) override {
        // Notes for each beam whether the laser was open at that moment, in the same order as the
        // beams.
        with([&] { beamsAfterUnblock.push_back(unblocked); });
        FakeHost::addCurrentBeam(mm);
    }
    std::vector<bool> beamsAfterUnblock;

private:
    using Clock = std::chrono::steady_clock;
    bool frozen() {
        std::lock_guard lock(mutex);
        return frozenLocked();
    }
    // Needs the lock to be held by the caller, as it reads both the flag and the time of the
    // background.
    bool frozenLocked() const {
        return backgroundOn && Clock::now() < backgroundAt + std::chrono::seconds(1);
    }
    Clock::time_point backgroundAt;
    bool unblocked = false;
};

TEST(StageSetupTest, TheWaistBeamIsTakenFromFramesAfterTheBackground) {
    // Declared before the bench so that it outlives the controller that calls it.
    SlowCameraHost host;
    Bench bench;
    // Replaces the bench's controller before anything connects. From here on bench.host receives
    // no calls, so the checks read the local host.
    bench.controller = std::make_unique<StageController>(
        host, [&bench] { return std::vector<std::string>{bench.path}; });
    bench.connect();
    lumetra::platform::ScriptedResponder boxes;
    boxes.expect("Do you want to start an M2 scan", lumetra::platform::BoxAnswer::No);
    bench.controller->OnBnClickedRunM2Setup();
    bench.controller->waitUntilIdle();
    EXPECT_EQ(host.backgrounds, 1);
    // The ten coarse beams, then the waist beam, which only an open laser shows.
    ASSERT_EQ(host.beamsAfterUnblock.size(), 11u);
    EXPECT_TRUE(host.beamsAfterUnblock.back())
        << "the waist beam was taken with the laser still blocked";
    EXPECT_EQ(host.notices, std::vector<std::string>{"The M\u00b2 Setup process is done!"});
}

TEST(StageSetupTest, ADeclinedBackgroundCancelsTheSetup) {
    Bench bench;
    bench.connect();
    bench.host.declineBackground = true;
    lumetra::platform::ScriptedResponder boxes;
    // Answering Yes means that a setup which carried on to this question would go on to a scan,
    // instead of quietly finishing.
    boxes.expect("Do you want to start an M2 scan", lumetra::platform::BoxAnswer::Yes);
    bench.controller->OnBnClickedRunM2Setup();
    bench.controller->waitUntilIdle();
    EXPECT_EQ(bench.host.notices,
              std::vector<std::string>{"The M\u00b2 Setup process has been canceled!"});
    EXPECT_FALSE(bench.controller->isoScanReady());
    EXPECT_FALSE(bench.controller->setupRunning());
}

TEST(StageSetupTest, AWaistOutsideTheTravelEndsTheSetup) {
    Bench bench;
    bench.connect();
    // 0 mm is below the shortest distance of 180.23 mm, so the setup has to give up before it asks
    // for a background.
    bench.host.waistAt = 0;
    lumetra::platform::ScriptedResponder boxes;
    boxes.expect("Do you want to start an M2 scan", lumetra::platform::BoxAnswer::No);
    bench.controller->OnBnClickedRunM2Setup();
    bench.controller->waitUntilIdle();
    EXPECT_EQ(bench.host.notices,
              std::vector<std::string>{"The M\u00b2 Setup process has been canceled!"});
    EXPECT_EQ(bench.host.backgrounds, 0);
}

TEST(StageSettingModelTest, SpacingStepsAndLimits) {
    StageSettingModel m;
    m.spacingMode = 0;
    // Steps are the whole spacings that fit, plus one. 406.4 / 14.01 is 29.01, which gives 30
    // steps; 406.4 / 14.02 is 28.99, which gives 29.
    EXPECT_STREQ(m.leaveSpacing(14.01), "");
    EXPECT_EQ(m.steps, 30);
    m.leaveSpacing(14.02);
    EXPECT_EQ(m.steps, 29);
    m.spacingMode = 1;
    // A value that is too low is raised to the minimum as well as reported. Two steps have one
    // gap, so the spacing becomes the full 406.4 mm.
    EXPECT_STREQ(m.leaveSteps(1), "Minimum number of steps is 2.");
    EXPECT_EQ(m.steps, 2);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", m.spacing);
    EXPECT_STREQ(text, "406.40");
    // Values outside the travel are pulled to its ends without a message. 180.2299 is only 0.0001
    // below the limit and is kept as typed.
    m.leaveStart(100);
    EXPECT_EQ(m.start, 180.23);
    m.leaveStart(180.2299);
    EXPECT_EQ(m.start, 180.2299);
    m.leaveStop(700);
    EXPECT_EQ(m.stop, 586.63);
    EXPECT_STREQ(m.leaveSpacing(0.05), "Minimum Distance is 0.1 mm.");
    EXPECT_EQ(m.spacing, 0.1);

    StageSettingModel reversed;
    reversed.start = 500;
    reversed.stop = 300;
    EXPECT_STREQ(reversed.confirmProblem(),
                 "Maximum Distance must be higher than the Minimum Distance.");
    StageSettingModel equal;
    // Equal ends are not reported as reversed. They leave no distance between the steps, so the
    // spacing message appears instead.
    equal.stop = equal.start;
    equal.opened();
    EXPECT_STREQ(equal.confirmProblem(),
                 "Please change the settings.\nMinimum Distance is 0.1 mm.");
    StageSettingModel fine;
    fine.opened();
    EXPECT_STREQ(fine.confirmProblem(), "");
}

TEST(StageSetupRange, AroundTheWaistBeam) {
    const auto narrow = StageSetupIsoRange(300, 100, 1064);
    EXPECT_NEAR(narrow.start, 274.1645, 1e-4);
    EXPECT_NEAR(narrow.stop, 325.8355, 1e-4);
    EXPECT_NEAR(narrow.spacing, 1.78176, 1e-5);
    // The half width grows with the square of the diameter: five times the diameter makes 25 times
    // 25.8355 mm, about 646 mm. That passes both ends of the travel, so the range is cut to them.
    const auto wide = StageSetupIsoRange(300, 500, 1064);
    EXPECT_EQ(wide.start, 180.23);
    EXPECT_EQ(wide.stop, 586.63);
}

} // namespace
