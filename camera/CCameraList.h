#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

class CCameraDevice;

// The process-wide list of cameras found on the bus and the index of the current one, with the
// stand-by camera that stands in while no camera is there.
//
// Thread context: rebuilt only by the camera search, the selector and the connection steps, while
// no grab thread runs. A reader on another thread that keeps using the current camera holds
// LockCameraList() meanwhile, so a rebuild never destroys a camera in use.
struct CCameraList {
    CCameraList() = default;
    ~CCameraList();
    CCameraList(const CCameraList&) = delete;
    CCameraList& operator=(const CCameraList&) = delete;

    std::vector<std::unique_ptr<CCameraDevice>> m_cameras;
    int m_index = 0;
    std::unique_ptr<CCameraDevice> m_standby;
    bool m_standbyCreated = false;

    // Held shared by users of a camera, exclusively by a rebuild.
    mutable std::shared_mutex m_rebuildMutex;
    // Guards the fields above against concurrent first use of the stand-by camera.
    mutable std::recursive_mutex m_fieldsMutex;
};

extern CCameraList g_cameraList;

// The current camera, or the stand-by camera (created on first need) when the list is empty or
// the index is negative. Never null.
CCameraDevice* GetCurrentCamera(CCameraList& list = g_cameraList);
// Devices present on the bus; 0 when the bus cannot be reached.
int GetCameraCount();
// Destroys every listed camera (stop request first) and empties the list; the stand-by stays.
void ClearCameraList(CCameraList& list = g_cameraList);
// Destroys the stand-by camera, if there is one.
void DestroyStandbyCamera(CCameraList& list = g_cameraList);
// Rebuilds the list, loading the controller firmware "Lumetra.img" into cameras that start in
// their boot loader, then opens every camera kept. In service mode a camera without a six-digit
// serial number gets "111111".
void EnumerateCameras(bool serviceMode, CCameraList& list = g_cameraList);
// A shared hold on the list for as long as the caller uses the camera it got.
std::shared_lock<std::shared_mutex> LockCameraList(const CCameraList& list = g_cameraList);
