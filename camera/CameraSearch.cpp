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

std::atomic<bool> g_updateCheckRan{false};

bool call(const std::function<bool()>& f) {
    return f && f();
}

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

CameraSearch::CameraSearch(CCameraList& list, CameraSearchHooks hooks)
    : m_list(list), m_hooks(std::move(hooks)) {}

CameraSearch::~CameraSearch() {
    join();
}

bool CameraSearch::start() {
    if (m_running.exchange(true)) {
        return false;
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_thread = std::jthread([this] {
        lumetra::platform::nameThisThread("search");
        run();
        if (m_hooks.finished) {
            m_hooks.finished();
        }
        m_running = false;
    });
    return true;
}

void CameraSearch::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

int CameraSearch::run() {
    if (m_hooks.commandLineDone && !m_hooks.commandLineDone()) {
        return 0;
    }
    const bool service = call(m_hooks.serviceMode);
    if (m_hooks.showSearchNotice) {
        m_hooks.showSearchNotice(true);
    }
    if (m_hooks.enumerate) {
        m_hooks.enumerate(service);
    } else {
        EnumerateCameras(service, m_list);
    }
    std::this_thread::sleep_for(m_hooks.noticeHold);
    if (m_hooks.showSearchNotice) {
        m_hooks.showSearchNotice(false);
    }

    std::vector<std::string> serials;
    int current = 0;
    {
        auto hold = LockCameraList(m_list);
        std::lock_guard fields(m_list.m_fieldsMutex);
        for (const auto& camera : m_list.m_cameras) {
            serials.push_back(camera ? camera->GetSerialNumber() : std::string());
        }
        current = m_list.m_index;
    }
    if (!serials.empty()) {
        for (const std::string& serial : serials) {
            if (serial == "000000" || serial.empty()) {
                platform::messageBox(serial.empty() ? initializationErrorText() : driverErrorText(),
                                     platform::BoxButtons::Ok, platform::BoxIcon::Error);
                if (service && m_hooks.openUtilityTools) {
                    m_hooks.openUtilityTools();
                }
                return 1;
            }
        }
        if (call(m_hooks.autoConnect)) {
            if (m_hooks.connect) {
                m_hooks.connect(0);
            }
        } else {
            const std::optional<int> chosen =
                m_hooks.selectCamera ? m_hooks.selectCamera(current) : std::optional<int>{};
            if (chosen) {
                if (m_hooks.connect) {
                    m_hooks.connect(*chosen);
                }
            } else if (m_hooks.releaseCameras) {
                m_hooks.releaseCameras();
            }
        }
    }
    if (service && m_hooks.openUtilityTools) {
        m_hooks.openUtilityTools();
    }
    if (!g_updateCheckRan.exchange(true) && m_hooks.checkForUpdates) {
        m_hooks.checkForUpdates();
    }
    if (call(m_hooks.minimizeOnStartup) && m_hooks.minimize) {
        m_hooks.minimize();
    }
    return 0;
}

} // namespace lumetra::camera
