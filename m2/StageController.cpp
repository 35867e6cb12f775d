/*
 * Drives the stage, the M2 scan and the M2 Setup from GUI commands while the waiting is done on
 * two threads. A button handler checks its preconditions, disables controls and hands a homing,
 * move or scan to m_worker through startWorker; the worker's closing UM_M2_STAGE_STOP lets
 * StopRoutine read the position and restore the controls. M2SetupThreadProc runs beside it as a
 * state machine over m_setupState and starts its moves through onGui. The flags m_cancel,
 * m_scanRunning, m_workerBusy and m_workerFinishing tie the threads together, and the order in
 * which they change matters.
 */
#include "m2/StageController.h"

#include "platform/MessageBox.h"
#include "platform/ThreadName.h"
#include "shell/UserMessages.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using lumetra::platform::messageBox;
using lumetra::platform::sendMessage;

constexpr int kStart = 1101;
constexpr int kStop = 1102;
constexpr int kSettings = 1103;
constexpr int kStopSetup = 1104;
constexpr int kDistance = 1251;
constexpr int kAdd = 1253;
constexpr int kJogNear = 1264;
constexpr int kJogFar = 1265;
constexpr int kRunSetup = 1451;
constexpr int kStartIsoScan = 1059;
constexpr int kCancelBackground = 1465;

constexpr unsigned kRunWork = 1;
const char* const kNotConnected = "Stage is not connected";
const char* const kSetupCanceled = "The M\u00b2 Setup process has been canceled!";
const char* const kSetupDone = "The M\u00b2 Setup process is done!";

// Attenuation is asked for only once the automatic exposure can go no shorter: before that it
// takes the level down itself, and a prompt would stop the scan for nothing.
constexpr double kShortestExposureMs = 0.06;
bool needsAttenuation(double peak, double exposureMs) {
    return peak >= 89 && exposureMs < kShortestExposureMs + 0.0005;
}

long long nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::intptr_t StageController::GuiCall::handleMessage(unsigned message, std::uintptr_t,
                                                      std::intptr_t lParam) {
    if (message == kRunWork) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 1;
    }
    return 0;
}

StageController::StageController(StageHost& host, std::function<std::vector<std::string>()> ports)
    : m_host(host), m_ports(std::move(ports)) {}

StageController::~StageController() {
    close();
}

// m_closing goes up first so that startWorker refuses new work, and setCancel follows because its
// notify also wakes threads in sleepFor, which look at m_closing. The link closes after both
// joins, since either thread may use it until then. Without serve the joins wait directly, so a
// caller whose workers may call the GUI thread has to pass one.
void StageController::close(const ServeUntil& serve) {
    m_closing = true;
    m_setupRunning = false;
    setCancel(true);
    // The workers may be waiting for the GUI thread: serve their calls while they end.
    if (serve) {
        serve([this] { return !m_workerBusy.load() && !m_setupBusy.load(); });
    }
    if (m_setupThread.joinable()) {
        m_setupThread.join();
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
    m_link.close();
    m_stageFound = false;
}

void StageController::waitUntilIdle() {
    std::unique_lock lock(m_waitMutex);
    m_wake.wait(lock, [&] { return !m_workerBusy.load() && !m_setupBusy.load(); });
}

// The work is passed by address and lives in the caller's frame, so this depends on sendMessage
// returning only after the handler has run. Lambdas can therefore fill the caller's locals by
// reference.
bool StageController::onGui(const std::function<void()>& work) {
    return sendMessage(&m_guiCall, kRunWork, 0, reinterpret_cast<std::intptr_t>(&work)) == 1;
}

// The flag changes under m_waitMutex so that a thread between testing it and going to sleep cannot
// miss the notify.
void StageController::setCancel(bool on) {
    {
        std::lock_guard lock(m_waitMutex);
        m_cancel = on;
    }
    m_wake.notify_all();
}

// True means the full time passed; false means cancel was set, and comes at once if it was set
// already.
bool StageController::pause(long long ms) {
    std::unique_lock lock(m_waitMutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_cancel.load(); });
}

// Ignores m_cancel, which StopRoutine leaves set after a move or scan; with pause the setup thread
// would race through its waits between moves.
void StageController::sleepFor(long long ms) {
    std::unique_lock lock(m_waitMutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_closing.load(); });
}

StageController::ScanParameters StageController::scanParameters() const {
    std::lock_guard lock(m_scanMutex);
    return m_scan;
}

// Stage position and distance run in opposite directions, and m_offset is the distance beyond the
// shortest one. With a travel of, say, 400 mm, position 0.1 m gives an offset of 300 and position
// 0.4 m gives 0.
void StageController::setDistanceFromPosition(double positionMetres) {
    const double offset = m_travel.load() - positionMetres * 1000.0;
    m_offset = offset;
    m_distance = offset + kStageShortestDistanceMm;
}

bool StageController::framesTakenSince(std::uint64_t stopped, int averaging) {
    // When the stage stopped, one frame may have been under processing and the next one already
    // exposed: both can show the beam where the stage was.
    constexpr std::uint64_t kFramesUnderWay = 2;
    // Stopped at frame 100 with averaging 4, the count must reach 106; an averaging of 0 counts as
    // 1 and needs 103.
    return m_host.framesProcessed() >=
           stopped + kFramesUnderWay + static_cast<std::uint64_t>(std::max(averaging, 1));
}

void StageController::awaitSetupFrames(std::uint64_t since) {
    int averaging = 0;
    onGui([&] { averaging = m_host.averagingCount(); });
    while (m_setupRunning && !m_closing && !framesTakenSince(since, averaging)) {
        sleepFor(20);
    }
}

bool StageController::startWorker(std::function<void()> work) {
    // The exchange tests and claims the single worker slot in one step, so two starts cannot both
    // pass. An old thread still joinable below has already given up the slot, so joining it is
    // brief.
    if (m_closing || m_workerBusy.exchange(true)) {
        return false;
    }
    if (m_worker.joinable()) {
        m_worker.join(); // it has made its last call already
    }
    m_workerFinishing = false;
    m_worker = std::jthread([this, work = std::move(work)] {
        lumetra::platform::nameThisThread("stage");
        work();
        {
            std::lock_guard lock(m_waitMutex);
            m_workerBusy = false;
        }
        m_wake.notify_all();
    });
    return true;
}

// Status 0 means the stage is still moving; another answer, or a cancel, ends the polling. A
// cancel does not halt the stage here, so the callers send StageStop next.
bool StageController::waitWhileBusy(long long ms) {
    int status = StagePollStatus(m_link);
    while (status == 0 && !cancelled()) {
        pause(ms);
        status = StagePollStatus(m_link);
    }
    return m_link.connected();
}

// ---- connection --------------------------------------------------------------------------

void StageController::ConnectStage() {
    if (m_stageFound || m_closing || m_workerBusy) {
        return;
    }
    m_link.takeLinkLost();
    const auto ports = m_ports ? m_ports() : std::vector<std::string>{};
    if (ports.empty() || !StageConnectFirst(m_link, ports, 10)) {
        return;
    }
    const auto limit = StageGetTravelLimit(m_link);
    if (!limit) {
        m_link.takeLinkLost(); // the caller says "Stage is not connected"
        return;
    }
    m_stageFound = true;
    m_travel = *limit * 1000.0;
    {
        std::lock_guard lock(m_scanMutex);
        m_scan.steps = 30;
        m_scan.start = kStageShortestDistanceMm;
        m_scan.stop = m_travel + kStageShortestDistanceMm;
    }
    StageSetMaxSpeed(m_link, kStageScanSpeed);
    for (int id :
         {kAdd, kJogNear, kJogFar, kRunSetup, kStartIsoScan, kStart, kSettings, kDistance}) {
        m_host.enableControl(id, false);
    }
    m_host.showControl(kCancelBackground, false);
    startWorker([this] { StageHomeThreadProc(); });
}

bool StageController::requireStage() {
    // A true answer can mean that a homing has just begun, so the worker slot may be taken when
    // this returns.
    ConnectStage();
    if (!m_stageFound) {
        messageBox(kNotConnected);
        setCancel(true);
        return false;
    }
    return true;
}

// ---- STOP routine ------------------------------------------------------------------------

void StageController::StopRoutine() {
    // Runs at a STOP command and again when a worker ends. While a scan runs, the first call sets
    // cancel, ends the setup if this is its coarse scan, and returns. The scan thread then sees
    // the cancel, clears m_scanRunning and sends UM_M2_STAGE_STOP, and that second call reads the
    // position and restores the controls.
    setCancel(true);
    if (m_setupRunning) {
        if (m_scanRunning && m_setupState == 0) {
            m_host.clearForNewRun();
            m_setupRunning = false;
            m_setupState = 5;
            m_host.clearM2ScanFlags();
            m_host.showSetupNotice(kSetupCanceled, true);
        }
        if (m_scanRunning) {
            return;
        }
    } else if (m_scanRunning) {
        return;
    }
    // A homing or a move still under way ends by itself and comes back here.
    if (m_workerBusy && !m_workerFinishing) {
        // m_workerFinishing lets the worker's own closing call pass: m_workerBusy is still true
        // then, as the thread is waiting for this reply.
        return;
    }
    readPosition();
    restoreControls();
}

void StageController::readPosition() {
    if (!m_stageFound) {
        return;
    }
    if (const auto position = StageGetPosition(m_link)) {
        setDistanceFromPosition(*position);
        m_host.showDistance(m_distance);
    }
    if (!m_link.connected() && m_link.takeLinkLost()) {
        // Said once; the next command connects again.
        m_stageFound = false;
        messageBox(kNotConnected);
    }
}

void StageController::restoreControls() {
    m_host.enableListControls(true);
    for (int id : {kSettings, kCancelBackground, kAdd, kStart, kJogNear, kJogFar, kDistance}) {
        m_host.enableControl(id, true);
    }
    m_host.enableControl(kRunSetup, !m_setupRunning);
    m_host.showControl(kCancelBackground, true);
    m_host.enableControl(kStop, false);
    m_host.enableControl(kStopSetup, false);
    m_host.enableControl(kStartIsoScan, m_isoScanReady);
    m_host.enableMeasureLists(true);
    // At once, not at the page's next rule tick: a START shown enabled for a moment after the
    // homing would scan without a background.
    m_host.applyButtonRules();
}

// ---- buttons -----------------------------------------------------------------------------

void StageController::OnBnClickedStageSettings() {
    if (m_workerBusy || !requireStage()) {
        return;
    }
    StageSettingModel model;
    model.spacing = m_settings.spacing;
    model.steps = m_settings.steps;
    model.fromLastScan = m_settings.lastScan;
    const bool recommended = m_settings.lastScan && m_settings.hasRecommendedRange();
    model.start = recommended ? m_settings.recommendedStart : m_settings.start;
    model.stop = recommended ? m_settings.recommendedStop : m_settings.stop;
    if (!m_host.editStageSettings(model)) {
        return;
    }
    m_settings.spacing = model.spacing;
    m_settings.start = model.start;
    m_settings.stop = model.stop;
    m_settings.steps = model.steps;
    m_settings.lastScan = model.fromLastScan;
    StopRoutine();
    if (model.startAfterClose) {
        OnBnClickedStart();
    }
}

void StageController::OnBnClickedStart() {
    ScanParameters scan;
    // A request flag means that the setup or the ISO scan has filled m_scan, which is used as it
    // stands. Both flags are cleared even if the start is refused below, so a later plain START
    // goes back to the settings.
    if (m_isoRequest || m_setupRequest) {
        m_isoRequest = false;
        m_setupRequest = false;
        scan = scanParameters();
    } else if (m_settings.lastScan && m_settings.hasRecommendedRange()) {
        scan.start = m_settings.recommendedStart;
        scan.stop = m_settings.recommendedStop;
        scan.steps = m_settings.steps;
        scan.spacing = StageSpacingFromSteps(scan.start, scan.stop, scan.steps);
        m_settings.spacing = scan.spacing;
    } else {
        scan.start = m_settings.start;
        scan.stop = m_settings.stop;
        scan.steps = m_settings.steps;
        scan.spacing = m_settings.spacing;
    }
    {
        std::lock_guard lock(m_scanMutex);
        m_scan = scan;
    }
    if (!m_host.cameraOpen()) {
        messageBox("Camera is not connected.");
        return;
    }
    // Connecting comes before the range check because ConnectStage supplies m_travel.
    if (m_workerBusy || !requireStage()) {
        return;
    }
    // A scan that cannot end (no spacing, start past stop, stop past the travel) never starts.
    if (const char* problem =
            StageScanRangeProblem(scan.start, scan.stop, scan.spacing, m_travel)) {
        messageBox(problem);
        return;
    }
    if (!m_host.capturing()) {
        m_host.startCapture();
    }
    if (!m_host.autoExposure() && !m_host.m2AdvancedMode()) {
        m_host.switchAutoExposureOn();
    }
    m_host.enableListControls(false);
    for (int id : {kStartIsoScan, kSettings, kStart, kJogNear, kJogFar, kDistance, kRunSetup}) {
        m_host.enableControl(id, false);
    }
    m_host.enableControl(kStop, !m_setupRunning);
    m_host.enableControl(kStopSetup, m_setupRunning);
    m_host.enableMeasureLists(false);

    // A cancel left by the last stop would end the new scan at its first wait.
    setCancel(false);
    StageSetMaxSpeed(m_link, kStageScanSpeed);
    const auto limit = StageGetTravelLimit(m_link);
    const auto position = limit ? StageGetPosition(m_link) : std::nullopt;
    if (!position) {
        readPosition(); // says the link is lost
        restoreControls();
        return;
    }
    m_travel = *limit * 1000.0;
    setDistanceFromPosition(*position);
    m_host.showDistance(m_distance);
    // Set before the thread starts: the scan clears it when it ends, and a later write here could
    // undo that. startWorker refuses while closing or while a worker still runs, for instance a
    // homing just begun by requireStage, and the flag is then taken back.
    m_scanRunning = true;
    if (!startWorker([this, scan] { M2ScanThreadProc(scan); })) {
        m_scanRunning = false;
        restoreControls();
        return;
    }
    m_host.showScanDisplay();
}

void StageController::OnBnClickedJogNear() {
    if (m_workerBusy) {
        return;
    }
    if (!m_stageFound) {
        m_distance = 0;
        m_host.showDistance(0);
        return;
    }
    m_distance = kStageShortestDistanceMm;
    m_host.showDistance(m_distance);
    StartStageMove(kStageShortestDistanceMm);
}

void StageController::OnBnClickedJogFar() {
    if (m_workerBusy) {
        return;
    }
    if (!m_stageFound) {
        m_distance = 20000;
        m_host.showDistance(20000);
        return;
    }
    m_distance = kStageLongestDistanceMm;
    m_host.showDistance(m_distance);
    StartStageMove(kStageLongestDistanceMm);
}

// Clears cancel before the worker starts. The setup thread relies on this: it takes cancel being
// set again as the sign that StopRoutine has run after the move. False means that no stage is
// found, a worker is busy or the controller is closing.
bool StageController::StartStageMove(double distanceMm) {
    if (!m_stageFound || m_workerBusy) {
        return false;
    }
    setCancel(false);
    for (int id : {kStart, kSettings, kJogNear, kJogFar, kDistance, kAdd, kRunSetup}) {
        m_host.enableControl(id, false);
    }
    m_host.enableControl(kStop, true);
    return startWorker([this, distanceMm] { StageMoveThreadProc(distanceMm); });
}

// ---- messages ----------------------------------------------------------------------------

std::intptr_t StageController::handleMessage(unsigned message, std::uintptr_t, std::intptr_t) {
    switch (message) {
    case UM_M2_CHECK_ATTENUATION:
        return OnCheckAttenuation();
    case UM_M2_ADD_BEAM:
        m_host.showDistance(m_distance);
        m_host.addCurrentBeam(m_distance);
        m_beamReady = false;
        return 0;
    case UM_M2_CALCULATE:
        m_host.calculateM2();
        coarseScanCalculated();
        return 0;
    case UM_M2_GET_FRAME_PERIOD: {
        // The answer is in milliseconds: 20 frames per second give 50, and an unknown rate gives
        // 200.
        const double rate = m_host.frameRate();
        return rate > 0 ? static_cast<std::intptr_t>(1000.0 / rate) : 200;
    }
    case UM_M2_STAGE_SETTINGS:
        OnBnClickedStageSettings();
        return 0;
    case UM_M2_STAGE_START:
        OnBnClickedStart();
        return 0;
    case UM_M2_STAGE_STOP:
        StopRoutine();
        return 0;
    default:
        return 0;
    }
}

// The reply steers the scan thread. 0 means go on, with m_beamReady telling whether the peak lies
// strictly between 80 and 89; 1 means the user declined and StopRoutine was called. A peak outside
// the window that needs no prompt, such as 60 at 50 ms, also answers 0, and the scan asks again
// shortly.
std::intptr_t StageController::OnCheckAttenuation() {
    m_checkAnswered = false;
    const double peak = m_host.peakSaturation();
    const double exposure = m_host.exposureMs();
    if (peak > 80 && peak < 89) {
        m_beamReady = true;
        m_checkAnswered = true;
        return 0;
    }
    const int state = m_setupState;
    const bool setupWaits = state == 2 || state == 3;
    const char* prompt = nullptr;
    if (needsAttenuation(peak, exposure) && !setupWaits) {
        prompt = "Please add attenuation.";
    } else if (peak < 83 && exposure > 195 && !setupWaits) {
        prompt = "Please remove attenuation.";
    }
    m_beamReady = false;
    if (prompt && !m_host.askContinue(prompt)) {
        // These flags fall before StopRoutine is called: it returns early while m_scanRunning is
        // set, and restoreControls enables kRunSetup only once the setup is marked ended.
        m_scanRunning = false;
        if (m_setupRunning) {
            m_host.showSetupNotice(kSetupCanceled, true);
            m_setupRunning = false;
            m_setupState = 5;
        }
        m_workerFinishing = true; // the scan thread ends at this reply
        StopRoutine();
        m_checkAnswered = true;
        return 1;
    }
    m_checkAnswered = true;
    return 0;
}

// ---- workers -----------------------------------------------------------------------------

void StageController::endWorkerOnLostLink() {
    // Also used for a cancel before the first beam. m_scanRunning has to fall before the message,
    // or StopRoutine would return early and leave the controls disabled.
    m_scanRunning = false;
    m_workerFinishing = true;
    sendMessage(this, UM_M2_STAGE_STOP);
}

void StageController::StageHomeThreadProc() {
    StageSetMaxSpeed(m_link, kStageScanSpeed);
    StageSendCommand(m_link, "/01 0 move min\n", true);
    waitWhileBusy(300);
    StageStop(m_link);
    StageSendCommand(m_link, "/01 0 home\n", true);
    waitWhileBusy(50);
    StageStop(m_link);
    m_workerFinishing = true;
    sendMessage(this, UM_M2_STAGE_STOP);
}

// Ends in StopRoutine whether the move finished or was cancelled, so the distance then shown is
// read back from the stage and is not simply the target.
void StageController::StageMoveThreadProc(double target) {
    StageSetMaxSpeed(m_link, kStageScanSpeed);
    StageMoveAbsolute(m_link, StageTargetMetres(m_travel, target));
    waitWhileBusy(300);
    StageStop(m_link);
    m_workerFinishing = true;
    sendMessage(this, UM_M2_STAGE_STOP);
}

void StageController::M2ScanThreadProc(ScanParameters scan) {
    const double stopOffset = scan.stop - kStageShortestDistanceMm;
    const double spacing = scan.spacing;
    StageSetMaxSpeed(m_link, kStageScanSpeed);
    StageMoveAbsolute(m_link, StageTargetMetres(m_travel, scan.start));
    waitWhileBusy(300);
    StageStop(m_link);
    if (cancelled() || !m_link.connected()) {
        endWorkerOnLostLink();
        return;
    }
    auto position = StageGetPosition(m_link);
    if (!position) {
        endWorkerOnLostLink();
        return;
    }
    setDistanceFromPosition(*position);
    StageSetMaxSpeed(m_link, kStageScanSpeed);

    bool stalled = false;
    // A further step is taken if it fits, with 0.001 mm of slack for rounding. The first pass
    // moves by 0 and measures the start. From offset 0 to 20 with spacing 10 this gives beams at
    // 0, 10 and 20; a step to 30 fails the test. m_offset is read back after each step, so the
    // test follows the reported position.
    for (int k = 1; (m_offset + spacing) - stopOffset < 0.001 && !cancelled(); ++k) {
        // The sign is negative because the stage position falls as the distance grows; the
        // division turns mm into metres.
        const double move = k == 1 ? 0.0 : -spacing / 1000.0;
        const long long settle =
            k == 1 ? 150 : static_cast<long long>(sendMessage(this, UM_M2_GET_FRAME_PERIOD));
        auto speed = StageGetMaxSpeed(m_link);
        if (!speed) {
            break;
        }
        // A stage that reports no speed still moves at the one it was given.
        const double metresPerSecond = *speed > 0 ? *speed : kStageScanSpeed;
        const long long moveMs = static_cast<long long>(std::fabs(move) / metresPerSecond * 1000.0);
        const double before = m_offset;
        StageMoveRelative(m_link, move);
        int status = StagePollStatus(m_link);
        while (status == 0 && !cancelled()) {
            pause(moveMs + 300);
            status = StagePollStatus(m_link);
        }
        if (status == 0) {
            StageStop(m_link); // cancelled while it moved
        }
        if (!m_link.connected()) {
            break;
        }
        const std::uint64_t stopped = m_host.framesProcessed();

        const double rate = m_host.frameRate();
        const long long period = rate > 0 ? static_cast<long long>(1000.0 / rate) : 200;
        const int averaging = m_host.averagingCount();
        for (int i = 0; i < averaging + 10 && !cancelled(); ++i) {
            pause(period);
        }
        // A late camera (a loaded machine) may not have shown the new position yet: the peak
        // and the beam would be those of the last one.
        while (!cancelled() && !framesTakenSince(stopped, averaging)) {
            pause(20);
        }

        // Repeats the check until the peak fits, the scan is cancelled or the user declines. A
        // reply of 1 needs no closing message, as that handler has dealt with the flags and called
        // StopRoutine.
        while (!m_beamReady) {
            if (cancelled()) {
                break;
            }
            if (sendMessage(this, UM_M2_CHECK_ATTENUATION) == 1) {
                return; // the STOP routine has run
            }
            if (!m_beamReady) {
                pause(20);
            }
        }

        position = StageGetPosition(m_link);
        if (!position) {
            break;
        }
        setDistanceFromPosition(*position);
        // A step the stage did not take (refused, or stuck) would repeat the last beam.
        if (k > 1 && std::fabs(m_offset - before) < spacing / 2) {
            // With a spacing of 10 mm, a step that changed the offset by less than 5 counts as not
            // taken.
            stalled = true;
            break;
        }
        // pause gives false on cancel, so a STOP during this last wait adds no beam. The wait is
        // three frame periods, or 450 ms at the first position.
        if (!cancelled() && pause(3 * settle)) {
            sendMessage(this, UM_M2_ADD_BEAM);
        }
    }
    // Worked out before the closing message, because StopRoutine sets cancel and a finished scan
    // would then look cancelled.
    const bool completed = !cancelled() && m_link.connected() && !stalled;
    m_scanRunning = false;
    m_workerFinishing = true;
    sendMessage(this, UM_M2_STAGE_STOP);
    if (stalled) {
        messageBox("The stage did not move: the scan was stopped.");
    }
    if (!completed) {
        return;
    }
    if (!m_setupRunning) {
        onGui([this] { m_host.showDoneDialog(); });
    }
    // In a setup the handler also moves m_setupState from 0 to 1, which the setup thread is
    // waiting for.
    sendMessage(this, UM_M2_CALCULATE);
}

// ---- M2 Setup ----------------------------------------------------------------------------

void StageController::setupCanceledNotice() {
    onGui([this] { m_host.showSetupNotice(kSetupCanceled, true); });
}

void StageController::OnBnClickedRunM2Setup() {
    if (!m_host.cameraOpen()) {
        messageBox("Camera is not connected.");
        return;
    }
    if (m_workerBusy || m_setupBusy || !requireStage()) {
        return;
    }
    m_scanAfterSetup = false;
    m_host.ensureImageBuffer(10);
    if (m_host.imageListCount() > 5) {
        const int choice = m_host.chooseAutoScan();
        if (choice < 0) {
            m_host.showSetupNotice(kSetupCanceled, true);
            return;
        }
        // A negative choice was a cancel. Otherwise the low byte asks for a save and the next byte
        // for a scan afterwards: 0x0100 scans without saving, 0x0101 does both.
        m_scanAfterSetup = ((choice >> 8) & 0xFF) != 0;
        if ((choice & 0xFF) != 0) {
            m_host.saveBeamFile();
        }
    } else if (messageBox("Do you want to start an M2 scan once the process is done?",
                          lumetra::platform::BoxButtons::YesNo,
                          lumetra::platform::BoxIcon::Question) ==
               lumetra::platform::BoxAnswer::Yes) {
        m_scanAfterSetup = true;
    }
    m_host.clearForNewRun();
    m_setupState = 0;
    m_host.clearM2ScanFlags();
    {
        std::lock_guard lock(m_scanMutex);
        m_scan = {kStageShortestDistanceMm, kStageLongestDistanceMm, kStageCoarseSpacingMm, 10};
    }
    // Set before OnBnClickedStart, which enables kStopSetup instead of kStop when it sees a setup
    // running. m_setupRequest makes it take the coarse range stored above.
    m_setupRunning = true;
    m_host.enableControl(kRunSetup, false);
    m_host.enableControl(kStartIsoScan, false);
    m_host.showControl(kCancelBackground, false);
    m_host.enableControl(kStopSetup, true);
    m_host.enableControl(kStop, false);
    m_setupRequest = true;
    OnBnClickedStart();
    if (!m_scanRunning) {
        // The coarse scan did not start (its refusal was said): no setup either.
        m_setupRunning = false;
        m_setupState = 5;
        restoreControls();
        return;
    }
    if (m_setupThread.joinable()) {
        m_setupThread.join();
    }
    // Raised before the thread starts so that close and a second click see the setup as busy from
    // the outset. The thread idles in the default branch while the coarse scan holds the state at
    // 0.
    m_setupBusy = true;
    m_setupThread = std::jthread([this] {
        lumetra::platform::nameThisThread("stage-setup");
        M2SetupThreadProc();
        {
            std::lock_guard lock(m_waitMutex);
            m_setupBusy = false;
        }
        m_wake.notify_all();
    });
}

void StageController::OnBnClickedStartIsoScan() {
    {
        std::lock_guard lock(m_scanMutex);
        m_scan = {m_settings.recommendedStart, m_settings.recommendedStop, m_settings.isoSpacing,
                  m_settings.isoSteps};
    }
    m_isoRequest = true;
    if (m_host.imageListCount() > 0 &&
        messageBox("Do you want to save previous data ?", lumetra::platform::BoxButtons::YesNo,
                   lumetra::platform::BoxIcon::Question) == lumetra::platform::BoxAnswer::Yes) {
        m_host.saveBeamFile();
    }
    m_host.showSetupPage();
    m_host.clearForNewRun();
    OnBnClickedStart();
    if (m_scanRunning) {
        for (int id : {kStartIsoScan, kStop, kCancelBackground, kSettings}) {
            m_host.enableControl(id, false);
        }
        m_host.enableControl(kStopSetup, true);
    }
}

void StageController::OnBnClickedStopSetup() {
    // Taken before StopRoutine changes the flags. In the coarse scan StopRoutine itself ends the
    // setup and shows the notice; in other states that is done below, so the notice comes once.
    const bool coarse = m_setupRunning && m_scanRunning && m_setupState == 0;
    if (coarse) {
        m_isoScanReady = false;
    }
    // Past the coarse scan the set-up waits on the stage, the background or the beam: STOP
    // ends it there too.
    if (m_setupRunning && !coarse) {
        m_setupRunning = false;
        m_setupState = 5;
        m_host.showSetupNotice(kSetupCanceled, true);
    }
    StopRoutine();
    m_host.enableControl(kStopSetup, true);
    m_host.enableControl(kStartIsoScan, false);
}

void StageController::OnBnClickedCancelBackground() {
    m_host.subtractBackground();
    // With the flag down, the next restoreControls leaves the ISO scan disabled until a setup
    // raises it again.
    m_isoScanReady = false;
}

void StageController::coarseScanCalculated() {
    int coarse = 0;
    if (m_setupRunning) {
        // Exchanges only 0 for 1, so a calculation asked for in a later state cannot throw the
        // setup back.
        m_setupState.compare_exchange_strong(coarse, 1);
    }
}

void StageController::endSetupQuietly() {
    m_setupRunning = false;
    m_setupState = 5;
}

bool StageController::CheckPeakAttenuation() {
    for (;;) {
        if (!m_setupRunning || m_closing) {
            return false;
        }
        double peak = 0, exposure = 0, rate = 0;
        onGui([&] {
            peak = m_host.peakSaturation();
            exposure = m_host.exposureMs();
            rate = m_host.frameRate();
        });
        if (peak > 80 && peak < 89) {
            return true;
        }
        const char* prompt = nullptr;
        if (needsAttenuation(peak, exposure)) {
            prompt = "Please add attenuation.";
        } else if (peak < 83 && exposure > 195) {
            prompt = "Please remove attenuation.";
        }
        if (prompt) {
            bool goOn = false;
            onGui([&] { goOn = m_host.askContinue(prompt); });
            if (!goOn) {
                return false;
            }
            continue;
        }
        // One frame period: the automatic exposure needs a frame to change the level.
        sleepFor(rate > 0 ? static_cast<long long>(1000.0 / rate) + 1 : 200);
    }
}

void StageController::M2SetupThreadProc() {
    // The states are: 0 the coarse scan, 1 wait for its fit and start the move to the larger
    // waist, 2 finish the move, check the peak and get the background, 3 wait for the laser and
    // add a beam, 4 derive the ISO range, 5 no setup. Clearing m_setupRunning from the GUI thread
    // ends the loop at its next test.
    double target = 0;
    bool givenUp = false;
    while (m_setupRunning && m_setupState < 5 && !m_closing) {
        switch (m_setupState.load()) {
        case 1: {
            int beams = 0;
            // The worker must have ended, as StartStageMove refuses while the slot is taken. Until
            // then beams stays 0 and the state is polled every 100 ms.
            if (!m_scanRunning && !m_workerBusy) {
                onGui([&] {
                    beams = m_host.beamCount();
                    target = m_host.largerWaistPosition();
                });
            }
            if (beams < 5) {
                sleepFor(100);
                break;
            }
            // A waist the fit put outside the travel cannot be reached.
            if (!(target >= kStageShortestDistanceMm - kStageTravelSlackMm &&
                  target <= kStageShortestDistanceMm + m_travel + kStageTravelSlackMm)) {
                // The test is written negated so that a NaN waist, for which both comparisons are
                // false, is refused as well.
                m_setupRunning = false;
                m_setupState = 5;
                setupCanceledNotice();
                break;
            }
            m_distance = target;
            bool moving = false;
            onGui([&] {
                m_host.showDistance(target);
                if (!m_host.capturing()) {
                    m_host.startCapture();
                }
                moving = StartStageMove(target);
            });
            m_setupState = moving ? 2 : 5;
            if (!moving) {
                m_setupRunning = false;
                setupCanceledNotice();
            }
            break;
        }
        case 2: {
            // Waits for both signs of an ended move: the worker slot free, and cancel set by
            // StopRoutine, which also reads the position back into m_distance.
            auto awaitMove = [&] {
                while ((m_workerBusy || !cancelled()) && m_setupRunning && !m_closing) {
                    sleepFor(200);
                }
            };
            awaitMove();
            std::uint64_t stopped = m_host.framesProcessed();
            sleepFor(1000);
            const double reached = m_distance;
            // The distance must lie within about 5 percent of the target: for 300, from 285.7 to
            // 315. Otherwise the move is tried once more, and the frame count is taken again so
            // that frames from before the second move do not count.
            if (reached < target / 1.05 || reached > target * 1.05) {
                bool moving = false;
                onGui([&] {
                    m_host.showDistance(target);
                    moving = StartStageMove(target);
                });
                if (moving) {
                    awaitMove();
                    stopped = m_host.framesProcessed();
                }
            }
            awaitSetupFrames(stopped);
            if (!m_setupRunning || m_closing) {
                break;
            }
            if (!CheckPeakAttenuation()) {
                if (m_setupRunning) {
                    setupCanceledNotice();
                }
                m_setupRunning = false;
                m_setupState = 5;
                break;
            }
            onGui([this] { m_host.subtractBackground(); });
            for (;;) {
                bool on = false, declined = false;
                onGui([&] {
                    on = m_host.backgroundSubtractionOn();
                    declined = m_host.backgroundDeclined();
                });
                if (on) {
                    m_setupState = 3;
                    break;
                }
                if (declined || !m_setupRunning || m_closing) {
                    onGui([this] {
                        m_host.clearForNewRun();
                        m_host.clearM2ScanFlags();
                        m_host.clearBackgroundDeclined();
                    });
                    // Read before the flag falls, so that the notice appears for a declined
                    // background but not for a setup already stopped elsewhere.
                    const bool notice = m_setupRunning;
                    m_setupRunning = false;
                    m_setupState = 5;
                    if (notice) {
                        setupCanceledNotice();
                    }
                    return;
                }
                sleepFor(200);
            }
            break;
        }
        case 3: {
            onGui([this] {
                if (!m_host.autoExposure() && !m_host.m2AdvancedMode()) {
                    m_host.switchAutoExposureOn();
                }
                m_host.clearForNewRun();
            });
            // The peak read below must be of frames taken since the background, with the laser
            // blocked: until such a frame is measured, the page still shows the peak checked
            // before the background, which lies in the window and would end this state with no
            // beam in view.
            const std::uint64_t since = m_host.framesProcessed();
            sleepFor(600);
            awaitSetupFrames(since);
            long long t0 = nowSeconds();
            // sub follows the laser: 0 waits for a dark or a bright reading, 1 has the unblock
            // notice up, 2 has light again and gives the exposure limited time to settle.
            int sub = 0;
            double limit = 0;
            bool shown = false;
            bool done = false;
            while (!done && !givenUp && m_setupRunning && !m_closing) {
                double peak = 0, rate = 0;
                onGui([&] {
                    peak = m_host.peakSaturation();
                    rate = m_host.frameRate();
                });
                const long long elapsed = nowSeconds() - t0;
                if (peak > 80 && peak < 89) {
                    done = true;
                }
                if (sub == 0) {
                    if (peak < 10 && elapsed > 5 && !shown) {
                        onGui([this] { m_host.showUnblockLaser(true); });
                        shown = true;
                        sub = 1;
                    } else if (peak > 70) {
                        // The limit is the length of 30 frames in seconds: 10 frames per second
                        // give 3 s, an unknown rate 30 s. When it runs out, CheckPeakAttenuation
                        // takes over and may prompt.
                        limit = rate > 0 ? 30.0 / rate : 30.0;
                        sub = 2;
                    }
                } else if (sub == 1) {
                    if (peak > 10 && shown) {
                        onGui([this] { m_host.showUnblockLaser(false); });
                        shown = false;
                        t0 = nowSeconds();
                        limit = rate > 0 ? 30.0 / rate : 30.0;
                        sub = 2;
                    }
                } else if (!done && static_cast<double>(elapsed) > limit && !shown) {
                    if (CheckPeakAttenuation()) {
                        done = true;
                    } else {
                        givenUp = true;
                    }
                }
                if (!done && !givenUp) {
                    sleepFor(rate > 0 ? static_cast<long long>(1000.0 / rate) + 1 : 200);
                }
            }
            if (shown) {
                onGui([this] { m_host.showUnblockLaser(false); });
            }
            if (!m_setupRunning || m_closing) {
                break;
            }
            if (!givenUp) {
                sleepFor(300);
                sendMessage(this, UM_M2_ADD_BEAM);
            }
            sleepFor(300);
            m_setupState = 4;
            break;
        }
        case 4: {
            double diameter = 0, wavelength = 0;
            onGui([&] {
                diameter = m_host.lastBeamDiameter();
                wavelength = m_host.wavelengthNm();
            });
            if (!givenUp) {
                const StageIsoRange range = StageSetupIsoRange(m_distance, diameter, wavelength);
                // Settings are written on the GUI thread because the button handlers use them
                // there without a lock.
                onGui([&] {
                    m_settings.recommendedStart = range.start;
                    m_settings.recommendedStop = range.stop;
                    m_settings.isoSteps = 30;
                    m_settings.isoSpacing = range.spacing;
                });
            }
            onGui([this] { m_host.clearForNewRun(); });
            sleepFor(300);
            // The setup is marked ended before the ISO scan starts, so OnBnClickedStart treats it
            // as a plain scan and the scan thread shows the done dialog when it completes.
            m_setupState = 5;
            m_setupRunning = false;
            m_isoScanReady = true;
            if (m_scanAfterSetup) {
                onGui([this] { OnBnClickedStartIsoScan(); });
            } else {
                onGui([this] {
                    m_host.showSetupNotice(kSetupDone, false);
                    restoreControls();
                });
            }
            break;
        }
        default:
            sleepFor(100);
            break;
        }
    }
}
