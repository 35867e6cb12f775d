/*
 * Carries start-up's camera defaults over to the current camera. The camera is looked up again
 * through GetCurrentCamera on each access, so no pointer is kept between calls. setControlByte
 * changes only the byte held in memory; sendControlBlock has to come after the last such change.
 */
#include "shell/CameraDeviceStartup.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"

#include <mutex>

namespace lumetra::shell {

bool CameraDeviceStartup::cameraListEmpty() const {
    std::lock_guard lock(m_list.m_fieldsMutex);
    return m_list.m_cameras.empty();
}

bool CameraDeviceStartup::hasTransferBuffers() const {
    // Only the first transfer is looked at; an empty buffer there counts as having none.
    return !GetCurrentCamera(m_list)->m_transfers[0].buffer.empty();
}

bool CameraDeviceStartup::fourMegapixelSensor() const {
    return g_fourMegapixelSensor;
}

int CameraDeviceStartup::bitDepth() const {
    return GetCurrentCamera(m_list)->m_bits;
}

void CameraDeviceStartup::setExposureSeconds(float seconds) {
    GetCurrentCamera(m_list)->m_exposure = seconds;
}

void CameraDeviceStartup::setControlByte(int index, std::uint8_t value) {
    // An index outside 0 to kSize - 1 is dropped without a report, which keeps the write below
    // inside the block.
    if (index < 0 || index >= static_cast<int>(CameraControlBlock::kSize)) {
        return;
    }
    CCameraDevice* camera = GetCurrentCamera(m_list);
    // The lock lasts until the function returns, so it covers the write.
    auto lock = camera->LockRegisters();
    camera->m_lpszRegisters[static_cast<std::size_t>(index)] = value;
}

void CameraDeviceStartup::sendControlBlock() {
    GetCurrentCamera(m_list)->SendRegisters();
}

void CameraDeviceStartup::setGain(float gain) {
    GetCurrentCamera(m_list)->m_gain = gain;
}

// The requested read-out is taken over by a capture's processing thread under the register
// lock, and a capture started remotely may already run when the defaults are written.
void CameraDeviceStartup::setRequestedPixelFactor(int factor) {
    CCameraDevice* camera = GetCurrentCamera(m_list);
    auto lock = camera->LockRegisters();
    camera->m_requestedPixelFactor = factor;
}

void CameraDeviceStartup::setRequestedSubSampling(int mode) {
    CCameraDevice* camera = GetCurrentCamera(m_list);
    auto lock = camera->LockRegisters();
    camera->m_requestedAddressingMode = mode;
}

} // namespace lumetra::shell
