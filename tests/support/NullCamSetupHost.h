/*
 * Lets camera set-up code run with no device and no main frame. One class is a camera made of
 * plain fields, where a setting written through the interface is read back from memory and takes
 * effect at once. Two hosts then answer the page's questions about the frame with constants and
 * drop its requests. The first host owns such a camera, while the second keeps the camera handling
 * of its base class. The settings fields are the only state, so they carry over from one call to
 * the next.
 */
#pragma once

#include "camera/CamSetupPorts.h"
#include "camera/CameraListSetupHost.h"

#include <string>

namespace lumetra::test {

using camera::AreaRect;
using camera::CamSetupCamera;
using camera::CamSetupHost;

// A camera that only holds the settings the set-up page writes.
class SettingsOnlyCamera : public CamSetupCamera {
public:
    bool autoExposure() const override { return m_autoExposure; }
    void setAutoExposure(bool on) override { m_autoExposure = on; }
    float exposureSeconds() const override { return m_exposure; }
    void setExposureSeconds(float seconds) override { m_exposure = seconds; }
    // The request is in milliseconds and the field in seconds: 200 ms is stored as 0.2, and
    // exposureSeconds() returns it straight away, with no device to confirm it.
    void requestExposure(float ms) override { m_exposure = ms / 1000.0f; }
    // Lines and seconds are not converted into each other, so setting lines leaves
    // exposureSeconds() unchanged.
    void setExposureLines(std::uint32_t lines) override { m_lines = lines; }
    bool sendRegisters() override { return false; }
    int bits() const override { return m_bits; }
    void setBits(int bits) override { m_bits = bits; }
    bool superSpeed() const override { return m_superSpeed; }
    int rotation() const override { return m_rotation; }
    void setRotation(int degrees) override { m_rotation = degrees; }
    int flip() const override { return m_flip; }
    void setFlip(int code) override { m_flip = code; }
    int averaging() const override { return m_averaging; }
    void setAveraging(int count) override { m_averaging = count; }
    // Reads the same field as requestedAddressingMode(), so a requested mode counts as in force at
    // once and the two cannot differ.
    int addressingMode() const override { return m_requestedMode; }
    int requestedAddressingMode() const override { return m_requestedMode; }
    void setRequestedAddressingMode(int mode) override { m_requestedMode = mode; }
    int requestedPixelFactor() const override { return m_factor; }
    void setRequestedPixelFactor(int factor) override { m_factor = factor; }
    void setPixelSize(float micrometres) override { m_pixelSize = micrometres; }
    float gain() const override { return m_gain; }
    void setGain(float gain) override { m_gain = gain; }
    bool running() const override { return false; }
    bool grabStopRequest() const override { return false; }
    AreaRect area() const override { return m_area; }
    // Stays a default area even after setPendingArea(), which writes m_area; look for the new area
    // in area().
    AreaRect pendingArea() const override { return {}; }
    // Nothing acquires, so a pending area is the area at once.
    void setPendingArea(const AreaRect& area) override { m_area = area; }
    void setActiveArea(const AreaRect& area) override { m_area = area; }
    void setDarkWeight(double weight) override {}
    bool deviceOpen() const override { return false; }

    // Public and without a setter in this class, so a test holding the camera by its own type
    // assigns it directly.
    bool m_superSpeed = true;

private:
    bool m_autoExposure = true;
    float m_exposure = 0.2f;
    std::uint32_t m_lines = 19375;
    int m_bits = 12;
    int m_rotation = 0;
    int m_flip = 0;
    int m_averaging = 0;
    int m_requestedMode = 0;
    int m_factor = 1;
    float m_pixelSize = 5.5f;
    float m_gain = 1.0f;
    AreaRect m_area{0, 0, 2048, 2048};
};

// A set-up page's host with no camera listed and no frame: the frame's calls do nothing.
class NullCamSetupHost : public CamSetupHost {
public:
    // Gives a usable camera even though the count is 0 and the index -1. The reference is valid
    // only as long as this host lives.
    CamSetupCamera& currentCamera() override { return m_camera; }
    int cameraCount() const override { return 0; }
    int currentCameraIndex() const override { return -1; }
    bool fourMegapixelSensor() const override { return true; }
    bool capturing() const override { return false; }
    bool irFilterOn() const override { return false; }
    bool m2ToolsOpen() const override { return false; }
    void reapplyFixedCrosshairOrigin() override {}
    void setProfileGraphPixelSize(float) override {}
    void showRibbonExposure(const std::string&, int) override {}
    void settleAfterOffset() override {}
    void showLensCalibration() override {}

private:
    SettingsOnlyCamera m_camera;
};

// The program's camera list with no frame: nothing captures, no IR filter, no M2 tools, and
// the frame's calls do nothing.
struct NullFrameCameraListHost : camera::CameraListSetupHost {
    using CameraListSetupHost::CameraListSetupHost;
    // Unlike NullCamSetupHost, this struct does not override currentCamera(), cameraCount() or
    // fourMegapixelSensor(); those answers come from the base.
    bool capturing() const override { return false; }
    bool irFilterOn() const override { return false; }
    bool m2ToolsOpen() const override { return false; }
    void reapplyFixedCrosshairOrigin() override {}
    void setProfileGraphPixelSize(float) override {}
    void showRibbonExposure(const std::string&, int) override {}
    void settleAfterOffset() override {}
    void showLensCalibration() override {}
};

} // namespace lumetra::test
