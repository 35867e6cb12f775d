#pragma once

#include "camera/CamSetupPorts.h"

#include <string>

class CCameraDevice;
struct CCameraList;

namespace lumetra::camera {

// The set-up page's view of one CCameraDevice. Areas and exposure lines are written under the
// camera's register lock, which the acquisition threads hold while they read them, so a
// rectangle is always taken over whole.
class CameraDeviceSetupCamera : public CamSetupCamera {
public:
    void attach(CCameraDevice* device) { m_device = device; }

    bool autoExposure() const override;
    void setAutoExposure(bool on) override;
    float exposureSeconds() const override;
    void setExposureSeconds(float seconds) override;
    void requestExposure(float ms) override;
    void setExposureLines(std::uint32_t lines) override;
    bool sendRegisters() override;
    int bits() const override;
    void setBits(int bits) override;
    bool superSpeed() const override;
    int rotation() const override;
    void setRotation(int degrees) override;
    int flip() const override;
    void setFlip(int code) override;
    int averaging() const override;
    void setAveraging(int count) override;
    int addressingMode() const override;
    int requestedAddressingMode() const override;
    void setRequestedAddressingMode(int mode) override;
    int requestedPixelFactor() const override;
    void setRequestedPixelFactor(int factor) override;
    void setPixelSize(float micrometres) override;
    float gain() const override;
    void setGain(float gain) override;
    bool running() const override;
    bool grabStopRequest() const override;
    AreaRect area() const override;
    AreaRect pendingArea() const override;
    void setPendingArea(const AreaRect& area) override;
    void setActiveArea(const AreaRect& area) override;
    void setDarkWeight(double weight) override;
    bool deviceOpen() const override;

private:
    CCameraDevice* m_device = nullptr;
};

// The program's camera list as the set-up page sees it. What belongs to the main frame (capture,
// the IR filter, the M2 tools, the ribbon and the other pages) the program's own host adds.
class CameraListSetupHost : public CamSetupHost {
public:
    explicit CameraListSetupHost(CCameraList& list);

    CamSetupCamera& currentCamera() override;
    int cameraCount() const override;
    int currentCameraIndex() const override;
    bool fourMegapixelSensor() const override;

private:
    CCameraList& m_list;
};

} // namespace lumetra::camera
