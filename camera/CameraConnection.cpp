/*
 * Switches the camera list between one connected camera and the stand-by camera. Both paths move
 * the unwanted cameras out of the list while holding the rebuild mutex and then the fields mutex,
 * and stop and destroy them only after both are released. The global sensor size is then set to
 * suit the camera left in use.
 */
#include "camera/CameraConnection.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"

#include <memory>
#include <mutex>
#include <vector>

namespace lumetra::camera {

namespace {

void retire(std::vector<std::unique_ptr<CCameraDevice>>& cameras) {
    for (auto& camera : cameras) {
        if (camera) {
            camera->m_grabStopRequest = true;
            camera->JoinCaptureThread();
        }
    }
    cameras.clear();
}

} // namespace

CCameraDevice* KeepOnlyCamera(CCameraList& list, int index) {
    std::vector<std::unique_ptr<CCameraDevice>> removed;
    CCameraDevice* kept = nullptr;
    {
        std::unique_lock rebuild(list.m_rebuildMutex);
        std::lock_guard fields(list.m_fieldsMutex);
        if (index < 0 || index >= static_cast<int>(list.m_cameras.size())) {
            return nullptr;
        }
        auto chosen = std::move(list.m_cameras[static_cast<std::size_t>(index)]);
        // The chosen slot was moved from and is now null, so this loop passes over it.
        for (auto& camera : list.m_cameras) {
            if (camera) {
                removed.push_back(std::move(camera));
            }
        }
        list.m_cameras.clear();
        list.m_cameras.push_back(std::move(chosen));
        list.m_index = 0;
        kept = list.m_cameras.front().get();
    }
    // Runs outside the lock scope, so a thread that needs either mutex can still finish and be
    // joined.
    retire(removed);
    DestroyStandbyCamera(list);

    g_fourMegapixelSensor = kept->m_fourMegapixel;
    // Held until return, so it covers the whole reversed copy: identity byte 0 lands in block byte
    // 255.
    auto lock = kept->LockRegisters();
    for (std::size_t k = 0; k < CameraIdentity::kSize; ++k) {
        kept->m_lpszRegisters[CameraControlBlock::kSize - 1 - k] = kept->m_identity[k];
    }
    return kept;
}

void ReleaseCameras(CCameraList& list) {
    std::vector<std::unique_ptr<CCameraDevice>> removed;
    {
        std::unique_lock rebuild(list.m_rebuildMutex);
        std::lock_guard fields(list.m_fieldsMutex);
        removed = std::move(list.m_cameras);
        list.m_cameras.clear();
        list.m_index = 0;
    }
    retire(removed);
    // The list is already empty here, so this yields the stand-by camera.
    CCameraDevice* standby = GetCurrentCamera(list);
    g_fourMegapixelSensor = true;
    standby->m_fourMegapixel = false;
}

} // namespace lumetra::camera
