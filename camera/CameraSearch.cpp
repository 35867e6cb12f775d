/*
 * Runs one camera search from notice to connection, normally on its own thread: the host
 * enumerates, the serial numbers found are checked, and a camera is connected or the cameras are
 * released. m_running admits one started search at a time. The host callbacks run on the search
 * thread, so what they touch must allow that.
 */
#include "camera/CameraSearch.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "platform/MessageBox.h"
#include "platform/ThreadName.h"
#include "resources/SupportContact.h"

#include <mutex>
#include <vector>

namespace lumetra::camera {

namespace {

// Shared by all CameraSearch objects, so a new one does not repeat the update check unless
// resetUpdateCheck was called.
std::atomic<bool> g_updateCheckRan{false};

} // namespace

std::string driverErrorText() {
    return std::string("An error with the driver occurred. \nPlease close the application, "
                       "disconnect and reconnect the camera and launch the application again. "
                       "\n \nIf the problem remains, contact customer support at ") +
           kSupportWebAddress;
}

std::string initializationErrorText() {
    return std::string("An initialization error occurred. \nPlease contact customer support at ") +
           kSupportWebAddress;
}

void CameraSearch::resetUpdateCheck() {
    g_updateCheckRan = false;
}

CameraSearch::CameraSearch(CCameraList& list, CameraSearchHost& host,
                           std::chrono::milliseconds noticeHold)
    : m_list(list), m_host(host), m_noticeHold(noticeHold) {}

CameraSearch::~CameraSearch() {
    join();
}

bool CameraSearch::start() {
    // Test and set in one step: of two simultaneous callers, one gets false.
    if (m_running.exchange(true)) {
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_thread = std::jthread([this] {
        lumetra::platform::nameThisThread("search");
        run();
        // Still counted as running here, so a start() made from within finished() returns false.
        m_host.finished();
        m_running = false;
    });
    return true;
}

// Not to be called from a host callback of a started search: that thread would be joining itself.
void CameraSearch::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

int CameraSearch::run() {
    if (!m_host.commandLineDone()) {
        return 0;
    }
    const bool service = m_host.serviceMode();
    m_host.showSearchNotice(true);
    m_host.enumerate(service);
    // Comes on top of the enumeration time, so the notice stays readable even when enumeration
    // returns at once.
    std::this_thread::sleep_for(m_noticeHold);
    m_host.showSearchNotice(false);

    std::vector<std::string> serials;
    int current = 0;
    {
        // The serials are copied so that both locks are free again before a dialog waits for the
        // user. A null camera entry yields an empty serial.
        auto hold = LockCameraList(m_list);
        std::lock_guard fields(m_list.m_fieldsMutex);
        for (const auto& camera : m_list.m_cameras) {
            serials.push_back(camera ? camera->GetSerialNumber() : std::string());
        }
        current = m_list.m_index;
    }
    if (!serials.empty()) {
        for (const std::string& serial : serials) {
            // "000000" is the serial a fresh CameraIdentity starts with. One such entry ends the
            // search for all: "123456", "000000" shows the driver error and connects neither. This
            // return also skips the update check, leaving it for a later search.
            if (serial == "000000" || serial.empty()) {
                platform::messageBox(serial.empty() ? initializationErrorText() : driverErrorText(),
                                     platform::BoxButtons::Ok, platform::BoxIcon::Error);
                if (service) {
                    m_host.openUtilityTools();
                }
                return 1;
            }
        }
        if (m_host.autoConnect()) {
            m_host.connect(0);
        } else if (const std::optional<int> chosen = m_host.selectCamera(current)) {
            m_host.connect(*chosen);
        } else {
            m_host.releaseCameras();
        }
    }
    // Also reached when no camera was found or the selection was cancelled.
    if (service) {
        m_host.openUtilityTools();
    }
    if (!g_updateCheckRan.exchange(true)) {
        m_host.checkForUpdates();
    }
    if (m_host.minimizeOnStartup()) {
        m_host.minimize();
    }
    return 0;
}

} // namespace lumetra::camera
