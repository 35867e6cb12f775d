/*
 * Connects the set-up page to the camera objects: the adapter turns each page call into a read or
 * write of the attached CCameraDevice, and the host picks the camera and answers for the list. The
 * adapter keeps no settings of its own, so a value set here is at once visible to the acquisition
 * threads. Its methods dereference the attached pointer, so attach comes before any of them;
 * currentCamera sees to that. List queries take the list's fields mutex, while multi-part camera
 * values take the register lock.
 */
#include "camera/CameraListSetupHost.h"

#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"

namespace lumetra::camera {

namespace {

CameraRect toCamera(const AreaRect& a) {
    return {a.left, a.top, a.right, a.bottom};
}

AreaRect fromCamera(const CameraRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

} // namespace

bool CameraDeviceSetupCamera::autoExposure() const {
    return m_device->m_autoExposure;
}
void CameraDeviceSetupCamera::setAutoExposure(bool on) {
    m_device->m_autoExposure = on;
}
float CameraDeviceSetupCamera::exposureSeconds() const {
    return m_device->m_exposure;
}
void CameraDeviceSetupCamera::setExposureSeconds(float seconds) {
    m_device->m_exposure = seconds;
}
// Takes milliseconds where setExposureSeconds takes seconds, and leaves m_exposure as it is.
void CameraDeviceSetupCamera::requestExposure(float ms) {
    // The value first, then the flag that announces it.
    m_device->m_requestedExposureMs = ms;
    m_device->m_exposurePending = true;
}
// Spreads the low 24 bits over three register bytes, lowest first: 70000 becomes 112, 17, 1.
// Higher bits are dropped. The bytes reach the camera with a register send, not by this call.
void CameraDeviceSetupCamera::setExposureLines(std::uint32_t lines) {
    auto lock = m_device->LockRegisters();
    m_device->m_lpszRegisters[CameraControlBlock::kExposureLines] = lines & 0xFF;
    m_device->m_lpszRegisters[CameraControlBlock::kExposureLines + 1] = (lines >> 8) & 0xFF;
    m_device->m_lpszRegisters[CameraControlBlock::kExposureLines + 2] = (lines >> 16) & 0xFF;
}
bool CameraDeviceSetupCamera::sendRegisters() {
    return m_device->SendRegisters();
}
int CameraDeviceSetupCamera::bits() const {
    return m_device->m_bits;
}
void CameraDeviceSetupCamera::setBits(int bits) {
    // A thread that holds the register lock sees no change of depth from here until it lets go.
    auto lock = m_device->LockRegisters();
    m_device->m_bits = bits;
}
bool CameraDeviceSetupCamera::superSpeed() const {
    return m_device->m_superSpeed;
}
int CameraDeviceSetupCamera::rotation() const {
    return m_device->m_rotation;
}
void CameraDeviceSetupCamera::setRotation(int degrees) {
    m_device->m_rotation = degrees;
}
int CameraDeviceSetupCamera::flip() const {
    return m_device->m_flip;
}
void CameraDeviceSetupCamera::setFlip(int code) {
    m_device->m_flip = code;
}
int CameraDeviceSetupCamera::averaging() const {
    return m_device->m_averaging;
}
void CameraDeviceSetupCamera::setAveraging(int count) {
    m_device->m_averaging = count;
}
int CameraDeviceSetupCamera::addressingMode() const {
    return m_device->m_addressingMode;
}
int CameraDeviceSetupCamera::requestedAddressingMode() const {
    return m_device->m_requestedAddressingMode;
}
void CameraDeviceSetupCamera::setRequestedAddressingMode(int mode) {
    auto lock = m_device->LockRegisters();
    m_device->m_requestedAddressingMode = mode;
}
int CameraDeviceSetupCamera::requestedPixelFactor() const {
    return m_device->m_requestedPixelFactor;
}
void CameraDeviceSetupCamera::setRequestedPixelFactor(int factor) {
    auto lock = m_device->LockRegisters();
    m_device->m_requestedPixelFactor = factor;
}
void CameraDeviceSetupCamera::setPixelSize(float micrometres) {
    m_device->m_pixelSize = micrometres;
}
float CameraDeviceSetupCamera::gain() const {
    return m_device->m_gain;
}
void CameraDeviceSetupCamera::setGain(float gain) {
    m_device->m_gain = gain;
}
bool CameraDeviceSetupCamera::running() const {
    return m_device->m_running;
}
// The grab loop clears this request as it ends, so false can also mean that a stop has already
// been carried out.
bool CameraDeviceSetupCamera::grabStopRequest() const {
    return m_device->m_grabStopRequest;
}
// The copy is made before the lock is released, so the four edges come from the same write.
AreaRect CameraDeviceSetupCamera::area() const {
    auto lock = m_device->LockRegisters();
    return fromCamera(m_device->m_area);
}
AreaRect CameraDeviceSetupCamera::pendingArea() const {
    auto lock = m_device->LockRegisters();
    return fromCamera(m_device->m_pendingArea);
}
// Leaves the active area alone: the rectangle waits until TakePendingArea, which the grab loop
// calls under the same lock before its last register send.
void CameraDeviceSetupCamera::setPendingArea(const AreaRect& area) {
    auto lock = m_device->LockRegisters();
    m_device->m_pendingArea = toCamera(area);
}
void CameraDeviceSetupCamera::setActiveArea(const AreaRect& area) {
    auto lock = m_device->LockRegisters();
    m_device->m_area = toCamera(area);
    // Raised under the same lock as the rectangle, so a lock holder that sees the flag also sees
    // the new area.
    m_device->m_areaChanged = true;
}
void CameraDeviceSetupCamera::setDarkWeight(double weight) {
    m_device->m_darkWeight = weight;
}
bool CameraDeviceSetupCamera::deviceOpen() const {
    // Tests the camera's own device member, not the adapter's pointer, which must already be
    // attached.
    return m_device->m_device != nullptr;
}

CameraListSetupHost::CameraListSetupHost(CCameraList& list) : m_list(list) {}

CamSetupCamera& CameraListSetupHost::currentCamera() {
    // One adapter per thread: the page's timer (GUI thread) and the settings snapshot of every
    // frame (processing thread) ask for it at the same time.
    thread_local CameraDeviceSetupCamera camera;
    // Attached anew on each call, so the adapter follows a changed selection. A reference kept
    // from an earlier call on this thread is redirected too.
    camera.attach(GetCurrentCamera(m_list));
    return camera;
}

int CameraListSetupHost::cameraCount() const {
    std::lock_guard lock(m_list.m_fieldsMutex);
    return static_cast<int>(m_list.m_cameras.size());
}

int CameraListSetupHost::currentCameraIndex() const {
    std::lock_guard lock(m_list.m_fieldsMutex);
    // An empty list gives -1 whatever m_index still holds. Count and index are locked separately,
    // so the list may change between the two calls.
    return m_list.m_cameras.empty() ? -1 : m_list.m_index;
}

bool CameraListSetupHost::fourMegapixelSensor() const {
    return g_fourMegapixelSensor;
}

} // namespace lumetra::camera
