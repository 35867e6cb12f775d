#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

struct CCameraList;

namespace lumetra::camera {

// What the camera search needs of the program. Every hook runs on the search thread; those that
// touch windows (the notice, the selector, the connection, the utility tools, minimising) bring
// their work to the GUI thread themselves, through the synchronous message call.
struct CameraSearchHooks {
    std::function<bool()> commandLineDone; // false: a file named on the command line is opening
    std::function<bool()> serviceMode;
    std::function<bool()> autoConnect;
    std::function<bool()> minimizeOnStartup;
    std::function<void(bool shown)> showSearchNotice;
    // Rebuilds the list; EnumerateCameras when unset.
    std::function<void(bool serviceMode)> enumerate;
    // The selector, opened at `current`: the chosen index, or nothing when cancelled.
    std::function<std::optional<int>(int current)> selectCamera;
    std::function<void(int index)> connect;
    // The cancelled selection's return to the stand-by camera.
    std::function<void()> releaseCameras;
    std::function<void()> openUtilityTools;
    std::function<void()> checkForUpdates;
    std::function<void()> minimize;
    // The search has ended, whichever way (connected, cancelled, refused); on the search thread.
    std::function<void()> finished;
    // How long the notice stays up after the enumeration.
    std::chrono::milliseconds noticeHold{700};
};

// The texts of a camera whose serial number could not be read.
std::string driverErrorText();
std::string initializationErrorText();

// The camera search: enumerates the cameras behind the search notice, refuses a camera without a
// serial number, connects the first camera (automatic connection) or the chosen one, and runs the
// start-up update check once per process. One search runs at a time on its own thread.
class CameraSearch {
public:
    CameraSearch(CCameraList& list, CameraSearchHooks hooks);
    ~CameraSearch();
    CameraSearch(const CameraSearch&) = delete;
    CameraSearch& operator=(const CameraSearch&) = delete;

    // Starts a search unless one runs; false when one was still running.
    bool start();
    // Waits for the running search to end (shutdown has begun, so its calls return at once).
    void join();
    bool running() const { return m_running; }

    // The search itself; returns 1 when a camera without a serial number stopped it, else 0.
    int run();

    // The update check runs in the first search after this (the view clears it when it is made).
    static void resetUpdateCheck();

private:
    CCameraList& m_list;
    CameraSearchHooks m_hooks;
    std::atomic<bool> m_running{false};
    std::jthread m_thread;
};

} // namespace lumetra::camera
