#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

struct CCameraList;

namespace lumetra::camera {

// What the camera search needs of the program. Every method runs on the search thread; those that
// touch windows (the notice, the selector, the connection, the utility tools, minimising) bring
// their work to the GUI thread themselves, through the synchronous message call.
class CameraSearchHost {
public:
    virtual ~CameraSearchHost() = default;
    // False: a file named on the command line is opening, and the search does nothing.
    virtual bool commandLineDone() = 0;
    virtual bool serviceMode() = 0;
    virtual bool autoConnect() = 0;
    virtual bool minimizeOnStartup() = 0;
    virtual void showSearchNotice(bool shown) = 0;
    // Rebuilds the list.
    virtual void enumerate(bool serviceMode) = 0;
    // The selector, opened at `current`: the chosen index, or nothing when cancelled.
    virtual std::optional<int> selectCamera(int current) = 0;
    virtual void connect(int index) = 0;
    // The cancelled selection's return to the stand-by camera.
    virtual void releaseCameras() = 0;
    virtual void openUtilityTools() = 0;
    virtual void checkForUpdates() = 0;
    virtual void minimize() = 0;
    // The search has ended, whichever way (connected, cancelled, refused).
    virtual void finished() = 0;
};

// The texts of a camera whose serial number could not be read.
std::string driverErrorText();
std::string initializationErrorText();

// The camera search: enumerates the cameras behind the search notice, refuses a camera without a
// serial number, connects the first camera (automatic connection) or the chosen one, and runs the
// start-up update check once per process. One search runs at a time on its own thread.
class CameraSearch {
public:
    // The host outlives the search. `noticeHold`: how long the notice stays up after the
    // enumeration.
    CameraSearch(CCameraList& list, CameraSearchHost& host,
                 std::chrono::milliseconds noticeHold = std::chrono::milliseconds(700));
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
    CameraSearchHost& m_host;
    std::chrono::milliseconds m_noticeHold;
    std::atomic<bool> m_running{false};
    std::jthread m_thread;
};

} // namespace lumetra::camera
