#pragma once

#include <QString>

#include <atomic>

namespace lumetra::shell {

// The application looks of the ribbon's style menu: the default, and the one forced on start-up.
inline constexpr unsigned kDefaultApplicationLook = 215;

// What the connection button shows; the status timer blinks the streaming look.
enum class ConnectionState { Disconnected, Connected, Streaming, StreamingLit };

// The links of the program beyond its window: the camera's connection, the pipe's pipeline and
// the other instances (multi-camera master and slave, shared memory). The frame owns one and hands
// it out as CMainFrame::link(); the remote control keeps its part in step.
struct LinkState {
    ConnectionState m_connectionState = ConnectionState::Disconnected;
    // A camera has been connected since the program started.
    bool m_cameraConnected = false;
    // The pipe's "pipeline_on" is in force, and whether the pipe may still switch it.
    int m_bPipelineActive = 0;
    bool m_bPipelineToggleAllowed = true;
    int m_sharedMemory = 0;
    // This instance is another's slave, or runs the master's link to one (read by the processing
    // thread).
    std::atomic<int> m_bMultiCamSlave{0};
    std::atomic<int> m_bMultiCamMasterOpen{0};
};

// The start-up options as PC-LumetraConfig.json (at configPath) holds them, and the look the window
// was made with.
struct StartupState {
    bool pipelineOnStartup = false;
    bool autoConnect = false;
    bool minimizeOnStartup = false;
    QString configPath;
    unsigned applicationLook = kDefaultApplicationLook;
    // The user turned the update check off: Check for Updates is no longer offered.
    bool updateCheckDisabled = false;
};

// The optional settings pages shown (1) or not (0), and the relative-position page's check box
// 1182 (the data log carries its columns).
struct OptionPageFlags {
    int divergence = 1;
    int relative = 1;
    int fixedCrosshair = 0;
    int lensCalibration = 0;
    int contactSupport = 0;
    int saveRelativeData = 0;
};

} // namespace lumetra::shell
