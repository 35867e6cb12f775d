#pragma once

#include "shell/CameraDefaults.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// What the frame needs of the subsystems around it (camera, acquisition, files, displays). Each
// subsystem sets its entries when the program starts; an unset entry means the subsystem is not
// there and the frame does without it.
struct FrameServices {
    // Camera list and current camera.
    std::function<bool()> hasCamera;            // the list holds at least one camera
    std::function<bool()> currentCameraPresent; // the current camera's device is still there
    std::function<bool()> currentCameraOnUsb2;  // not running at SuperSpeed
    std::function<bool()> fourMegapixelSensor;  // g_fourMegapixelSensor
    std::function<void()> disconnectCamera;     // CMainFrame::DisconnectCamera
    std::function<void()> updateConnectionButton;
    // A camera the search has listed is still to be connected: its settings, which the
    // connection loads, are not in force yet. Asked on the GUI thread.
    std::function<bool()> connectionPending;
    // Waits at most this long, on a thread other than the GUI thread, for the pending connection
    // to end; false when it has not.
    std::function<bool(std::chrono::milliseconds)> waitForConnection;
    // Stops capture and processing and joins their threads; runs on the GUI thread while
    // workers' calls are served. Called by the close before the settings are saved.
    std::function<void()> stopAcquisition;
    // The crosshair or tracking figures changed (new profiles, a centre, a switch, a clear): the
    // remote queries' copy follows. GUI thread.
    std::function<void()> graphResultsChanged;
    // A value the measurement queries read changed without a new measurement (the focal length).
    std::function<void()> measurementChanged;
    // The multi-camera master client: open, and the start and stop it sends with our capture.
    std::function<bool()> multiCamMasterOpen;
    std::function<void()> sendMultiCamStart;
    std::function<void()> sendMultiCamStop;
    // Ends the links to another instance (multi-camera master, M2 diameter client). The close
    // calls it before it stops the camera: that stop is this instance's own, not a notice for a
    // slave, and a peer that has already gone must not hold the close up with a message.
    std::function<void()> closeInstanceLinks;
    // Toolbars of the display pages other than 2D and 3D, refreshed when capture starts or stops.
    std::function<void()> refreshDisplayToolbars;
    // Ends the display redraw threads.
    std::function<void()> stopRedrawThreads;
    // Settings file of the current camera.
    std::function<void()> saveLastSettings;
    std::function<void()> loadLastSettings;
    std::function<bool()> showUsbTwoWarning; // returns the show-again answer
    // Workers that may still call the frame (camera search, pipe servers): joined once shutdown
    // has begun, so their calls return at once.
    std::vector<std::function<void()>> joinAtShutdown;
    // Start-up: the current camera for its defaults (null when the list is empty), the set-up
    // page's side of them, the copy of the camera's state into the page, the pipe server start
    // when "pipeline_on" is set, and the opening of a file named on the command line.
    std::function<lumetra::shell::StartupCamera*()> startupCamera;
    std::function<void(const lumetra::shell::CamSetupDefaults&)> applySetupDefaults;
    std::function<void()> copyCameraToSetupPage;
    std::function<void()> startPipelineOnStartup;
    std::function<void(const std::string& path)> openImageFile;
    // The other instance's diameters for the M2 lens calibration (um, -1 when they cannot be
    // had), the M2 client's close, and the parameters page's reset.
    std::function<double()> requestRemoteDiameterX;
    std::function<double()> requestRemoteDiameterY;
    std::function<void()> closeM2Client;
    std::function<void()> resetM2Parameters;
    std::function<bool()> m2ToolsOpen;
    std::function<void()> openM2Tools;
    // Display page interaction used by the keyboard filter and the wheel.
    std::function<void(int delta)> zoom2D;
    std::function<void(int delta)> zoom3D;
    std::function<void(int key)> pan2D;
};

FrameServices& frameServices();
