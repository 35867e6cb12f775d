#pragma once

#include "shell/remote/PipeClient.h"
#include "shell/remote/PipeCommandContext.h"
#include "shell/remote/PipeServerState.h"

#include <atomic>
#include <functional>
#include <string>

namespace lumetra::remote {

// The main frame's remote-control state: the three servers (remote control, M2 diameters for a
// second instance, multi-camera slave), the two clients of a second instance (M2 diameters,
// multi-camera master) and the shared-memory switch, with the frame commands that start and stop
// them. Every operation runs on the GUI thread; the servers answer on their own threads through
// the command context. Destroy it only after the message call has begun shutting down, so that a
// server thread waiting for the GUI thread can end.
// What the commands need from the rest of the frame.
class RemoteControlHost {
public:
    virtual ~RemoteControlHost() = default;
    // Hides those of the divergence, relative-position, camera-lens calibration and
    // fixed-crosshair pages that are shown.
    virtual void hideOptionPages() = 0;
    // Puts the measure page's diameter definition back to its first entry.
    virtual void resetM2MeasureCombo() = 0;
    // The start-up option "pipeline_on".
    virtual bool pipelineOnAtStartup() const = 0;
};

class RemoteControl {
public:
    static constexpr const char* kLinkFailure =
        "Communication between this camera and the other has not been opened correclty.";
    static constexpr const char* kM2LinkFailure =
        "Communication between this camera and the other has not been opened correclty. Please "
        "verify that Send M2 Data is started in the other PC-Lumetra instance.";

    // `pipeThreadAllowed`: the application's one-shot permission to start the remote-control
    // server (null: this control's own, allowed once).
    RemoteControl(PipeCommandContext& context, RemoteControlHost& host,
                  bool* pipeThreadAllowed = nullptr);
    ~RemoteControl();
    RemoteControl(const RemoteControl&) = delete;
    RemoteControl& operator=(const RemoteControl&) = delete;

    // Command 32947 "Pipeline": starts the remote-control server once per run, or stops it.
    void OnPipeline();
    // Command 32896: starts or stops the M2 diameter server.
    void OnSendDiameterToM2();
    // Command 32944: starts or stops the multi-camera slave server.
    void OnMultiCamSlave();
    // Command 32943: opens or closes the multi-camera master client.
    void OnMultiCamMaster();
    // Command 32946: creates the shared-memory section, or switches the command off.
    void OnSharedMemory();

    // Tell the slave that this instance's capture started or stopped (only while the master
    // client is open).
    void SendMultiCamStart();
    void SendMultiCamStop();

    // The other instance's current X or Y diameter (um), or -1.0 when it cannot be had.
    double RequestRemoteDiameterX();
    double RequestRemoteDiameterY();
    // The M2 calibration reset: closes the M2 client.
    void ClearM2Calibration();
    // The frame's end: closes both clients (the servers stay until this object goes).
    void closeClients();

    // Flags that the update handlers and the capture control read.
    std::atomic<bool> m_bPipelineActive{false};
    std::atomic<bool> m_bPipelineToggleAllowed{true};
    std::atomic<bool> m_bSendDiameterToM2{false};
    std::atomic<bool> m_bM2PipeInUse{false};
    std::atomic<bool> m_bMultiCamSlave{false};
    std::atomic<bool> m_bMultiCamMasterOpen{false};
    std::atomic<bool> m_bSharedMemory{false};

    // What the servers answer through; the program's own command inlets use it too.
    PipeCommandContext& commandContext() { return m_context; }
    PipeServerState& pipeServer() { return m_pipeServer; }
    PipeServerState& m2Server() { return m_m2Server; }
    PipeServerState& multiCamServer() { return m_multiCamServer; }

private:
    PipeServerState::Dispatcher dispatcher();
    double requestRemoteDiameter(const char* request);
    void sendToSlave(const char* request);

    PipeCommandContext& m_context;
    RemoteControlHost& m_host;
    bool* m_pipeThreadAllowed;
    PipeServerState m_pipeServer;
    PipeServerState m_m2Server;
    PipeServerState m_multiCamServer;
    PipeClient m_m2Client;
    PipeClient m_masterClient;
    bool m_pipeServerStarted = false;
    bool m_pipeThreadAllowedOnce = true;
};

} // namespace lumetra::remote
