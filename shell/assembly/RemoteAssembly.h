#pragma once

class CMainFrame;

namespace lumetra::remote {
class RemoteControl;
}

// The frame's remote control: the pipe servers and clients, joined to the frame by
// installRemoteOnFrame (ApplicationAssembly.h). Everything here runs on the GUI thread.
namespace lumetra::assembly {

// The running program's remote control; null before installRemoteOnFrame and after the close.
lumetra::remote::RemoteControl* remoteControl();

// Runs one of the frame's remote-control commands and copies the resulting state into the
// frame's flags (m_bPipelineActive, m_bPipelineToggleAllowed, the M2 session's diameter link,
// m_bMultiCamSlave, m_sharedMemory): ID_BUTTON_PIPELINE (32947), ID_M2_SEND_DIAMETER (32896),
// ID_MULTI_CAM_SLAVE (32944), ID_MULTI_CAM_MASTER (32943), ID_SHARED_MEMORY (32946). Returns false
// for any other id, or when the remote control is not installed.
bool runRemoteCommand(CMainFrame& frame, int commandId);

// The capture control calls these when this instance's capture starts or stops: a multi-camera
// master passes it on to its slave.
void notifyRemoteCaptureStarted();
void notifyRemoteCaptureStopped();

} // namespace lumetra::assembly
