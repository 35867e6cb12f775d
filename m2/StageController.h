#pragma once

#include "m2/StageHost.h"
#include "m2/StageLink.h"
#include "m2/StageScanSettings.h"
#include "platform/MessageCall.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The motorised stage of the manual M2 page: the connection, the scan settings, the START,
// STOP and SETTINGS buttons, the jogs, the scan, homing and move workers, the M2 Setup and the
// private messages by which the workers talk to the page.
//
// Thread context: the button handlers, the message handlers and connectStage() run on the GUI
// thread; the workers (at most one stage worker at a time, plus the setup thread) reach the page
// only through the synchronous message call, and share the atomic flags below. Every stage
// exchange holds the link's lock.
class StageController : public lumetra::platform::MessageReceiver {
public:
    // `ports` lists the serial ports to try (listSerialPorts() in the program).
    StageController(StageHost& host, std::function<std::vector<std::string>()> ports);
    ~StageController() override;

    // Joins the workers (calling `serve` to wait, which keeps the GUI thread's calls running)
    // and closes the port. The page calls it when it is destroyed.
    using ServeUntil = std::function<void(const std::function<bool()>& done)>;
    void close(const ServeUntil& serve = {});

    // Connects when not yet connected; homes the stage after connecting.
    void ConnectStage();
    bool stageFound() const { return m_stageFound.load(); }

    void OnBnClickedStageSettings();
    void OnBnClickedStart();
    void OnBnClickedStop() { StopRoutine(); }
    void OnBnClickedJogNear();
    void OnBnClickedJogFar();
    // Moves the sensor to a distance (the distance edit, the setup's waist).
    bool StartStageMove(double distanceMm);

    void OnBnClickedRunM2Setup();
    void OnBnClickedStartIsoScan();
    void OnBnClickedStopSetup();
    void OnBnClickedCancelBackground();
    // CALCULATE M2 at the end of the setup's coarse scan moves it on (and a lens-change
    // advice ends it).
    void coarseScanCalculated();
    void endSetupQuietly();

    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;

    // The settings record and the scan parameters, for the page and for CALCULATE M2.
    StageScanSettings& settings() { return m_settings; }
    double currentDistance() const { return m_distance.load(); }
    double travel() const { return m_travel.load(); }
    bool scanRunning() const { return m_scanRunning.load(); }
    bool setupRunning() const { return m_setupRunning.load(); }
    int setupState() const { return m_setupState.load(); }
    void setSetupState(int state) { m_setupState = state; }
    bool workerRunning() const { return m_workerBusy.load(); }
    // Blocks until no stage worker and no setup runs (tests and scripts; never the GUI thread,
    // which the workers may be calling).
    void waitUntilIdle();
    bool isoScanReady() const { return m_isoScanReady.load(); }
    void clearIsoScanReady() { m_isoScanReady = false; }
    StageLink& link() { return m_link; }

    struct ScanParameters {
        double start = 180.23;
        double stop = 586.63;
        double spacing = kStageDefaultSpacingMm;
        int steps = 30;
    };
    ScanParameters scanParameters() const;

private:
    bool requireStage();
    void StopRoutine();
    void restoreControls();
    void readPosition();
    bool startWorker(std::function<void()> work);
    bool cancelled() const { return m_cancel.load(); }
    void setCancel(bool on);
    // Sleeps up to `ms`; false at once when the cancel flag is (or becomes) set.
    bool pause(long long ms);
    // Whether the frames processed since `stopped` (the count when the stage stopped) hold an
    // image averaged only from frames exposed where it stands.
    bool framesTakenSince(std::uint64_t stopped, int averaging);
    // The M2 Setup's wait for such an image since `since`; ends early when the setup ends.
    void awaitSetupFrames(std::uint64_t since);
    void sleepFor(long long ms); // not cut short
    // Polls the status every `ms` while the stage is busy and no cancel came; false when the
    // link was lost.
    bool waitWhileBusy(long long ms);
    bool onGui(const std::function<void()>& work);
    void setDistanceFromPosition(double positionMetres);
    void endWorkerOnLostLink();

    void M2ScanThreadProc(ScanParameters scan);
    void StageHomeThreadProc();
    void StageMoveThreadProc(double target);
    void M2SetupThreadProc();
    bool CheckPeakAttenuation();
    std::intptr_t OnCheckAttenuation();
    void startScan(); // START from step 2 on (after the parameters were chosen)
    void setupCanceledNotice();

    class GuiCall : public lumetra::platform::MessageReceiver {
    public:
        std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                    std::intptr_t lParam) override;
    };

    StageHost& m_host;
    std::function<std::vector<std::string>()> m_ports;
    StageLink m_link;
    GuiCall m_guiCall;
    StageScanSettings m_settings;

    mutable std::mutex m_scanMutex;
    ScanParameters m_scan;

    std::atomic<bool> m_stageFound{false};
    std::atomic<double> m_travel{kStageDefaultTravelMm};
    std::atomic<double> m_offset{0};
    std::atomic<double> m_distance{180.23};
    std::atomic<bool> m_isoRequest{false};
    std::atomic<bool> m_setupRequest{false};
    std::atomic<bool> m_scanRunning{false};
    std::atomic<bool> m_setupRunning{false};
    std::atomic<bool> m_isoScanReady{false};
    std::atomic<bool> m_scanAfterSetup{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_beamReady{false};
    std::atomic<bool> m_checkAnswered{false};
    std::atomic<int> m_setupState{5};
    std::atomic<bool> m_workerBusy{false};
    // Set by a stage worker just before its last call: the STOP routine it runs restores.
    std::atomic<bool> m_workerFinishing{false};
    std::atomic<bool> m_setupBusy{false};
    std::atomic<bool> m_closing{false};

    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    std::jthread m_worker;
    std::jthread m_setupThread;
};
