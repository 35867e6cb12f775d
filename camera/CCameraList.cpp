#include "camera/CCameraList.h"

#include "camera/CCameraDevice.h"
#include "camera/usb/Fx3Device.h"
#include "camera/usb/KitDevice.h"
#include "platform/NamedEvent.h"

#include <chrono>
#include <string>
#include <thread>

using lumetra::usb::Fx3Device;
using lumetra::usb::KitDevice;
using Clock = std::chrono::steady_clock;

CCameraList g_cameraList;

namespace {

void sleepMs(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A device that was just loaded leaves the bus and comes back under its new firmware; one that
// never comes back must not hold the search for ever.
constexpr auto kLeaveLimit = std::chrono::seconds(2);
constexpr auto kReturnLimit = std::chrono::seconds(10);

template <typename Pred>
bool pollUntil(Pred pred, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        sleepMs(10);
    }
    return true;
}

void destroyCamera(std::unique_ptr<CCameraDevice>& camera) {
    if (camera) {
        camera->m_grabStopRequest = true;
        camera.reset();
    }
}

} // namespace

CCameraList::~CCameraList() {
    destroyCamera(m_standby);
    for (auto& camera : m_cameras) {
        destroyCamera(camera);
    }
    m_cameras.clear();
}

CCameraDevice* GetCurrentCamera(CCameraList& list) {
    std::lock_guard lock(list.m_fieldsMutex);
    if (!list.m_cameras.empty() && list.m_index >= 0 &&
        list.m_index < static_cast<int>(list.m_cameras.size())) {
        return list.m_cameras[static_cast<std::size_t>(list.m_index)].get();
    }
    if (!list.m_standby) {
        list.m_standby = std::make_unique<CCameraDevice>();
    }
    list.m_standbyCreated = true;
    return list.m_standby.get();
}

std::shared_lock<std::shared_mutex> LockCameraList(const CCameraList& list) {
    return std::shared_lock(list.m_rebuildMutex);
}

int GetCameraCount() {
    KitDevice kit(false);
    return kit.deviceCount();
}

void ClearCameraList(CCameraList& list) {
    std::lock_guard lock(list.m_fieldsMutex);
    for (auto& camera : list.m_cameras) {
        destroyCamera(camera);
    }
    list.m_cameras.clear();
}

void DestroyStandbyCamera(CCameraList& list) {
    std::lock_guard lock(list.m_fieldsMutex);
    destroyCamera(list.m_standby);
    list.m_standbyCreated = false;
}

void EnumerateCameras(bool serviceMode, CCameraList& list) {
    std::unique_lock rebuild(list.m_rebuildMutex);
    ClearCameraList(list);
    const int n = GetCameraCount();
    std::vector<std::unique_ptr<CCameraDevice>> kept;
    for (int i = 0; i < n; ++i) {
        auto camera = std::make_unique<CCameraDevice>();
        camera->m_deviceIndex = i;
        const auto index = static_cast<std::uint8_t>(i);

        // The device-change handler sets this event while the firmware step runs.
        lumetra::platform::NamedEvent::get("LOADRAM_EVENT");
        bool loaded = false;
        {
            auto fx3 = std::make_unique<Fx3Device>(false);
            if (fx3->open(index) && fx3->isBootLoaderRunning()) {
                camera->m_loadingFirmware = true;
                loaded = fx3->downloadFirmware("Lumetra.img") == Fx3Device::DownloadResult::Success;
            }
            camera->m_superSpeed = fx3->isSuperSpeed();
            if (camera->m_superSpeed) {
                sleepMs(20);
            } else {
                sleepMs(200);
                fx3 = std::make_unique<Fx3Device>(false);
                fx3->open(index);
                camera->m_superSpeed = fx3->isSuperSpeed();
                sleepMs(camera->m_superSpeed ? 20 : 100);
            }
        }
        camera->m_loadingFirmware = false;
        if (loaded) {
            // Read the name only once the device is back under its new firmware.
            pollUntil([n] { return GetCameraCount() < n; }, kLeaveLimit);
            pollUntil([n] { return GetCameraCount() == n; }, kReturnLimit);
        }

        std::string name;
        {
            KitDevice kit(false);
            if (kit.open(index)) {
                name = kit.friendlyName();
            }
        }
        if (name.find("BulkloopExample") != std::string::npos ||
            name.find("BootLoader") != std::string::npos) {
            DestroyStandbyCamera(list);
            kept.push_back(std::move(camera));
        }
        pollUntil([n] { return GetCameraCount() == n; }, kReturnLimit);
    }

    for (auto& camera : kept) {
        camera->Open(camera->m_deviceIndex, false);
        if (serviceMode && camera->GetSerialNumber().size() != CameraIdentity::kSerialLength) {
            camera->m_identity.setSerialChars("111111");
        }
    }

    std::lock_guard lock(list.m_fieldsMutex);
    list.m_cameras = std::move(kept);
    list.m_index = 0;
    if (!list.m_cameras.empty()) {
        DestroyStandbyCamera(list);
    }
}
