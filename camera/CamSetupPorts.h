#pragma once

#include <cstdint>
#include <string>

namespace lumetra::camera {

// An active-area rectangle in sensor pixels; right and bottom are exclusive.
struct AreaRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool operator==(const AreaRect&) const = default;
};

// What the set-up page reads and writes of the current camera. The camera object itself lives
// with the camera list; the adapter that implements this is the only place that knows its fields.
class CamSetupCamera {
public:
    virtual ~CamSetupCamera() = default;

    virtual bool autoExposure() const = 0;
    virtual void setAutoExposure(bool on) = 0;
    virtual float exposureSeconds() const = 0;
    virtual void setExposureSeconds(float seconds) = 0;
    // A running camera takes a new exposure from the processing thread.
    virtual void requestExposure(float ms) = 0;
    // Exposure lines go into control-block bytes 42 (low) to 44 (high).
    virtual void setExposureLines(std::uint32_t lines) = 0;
    virtual bool sendRegisters() = 0;

    virtual int bits() const = 0;
    virtual void setBits(int bits) = 0;
    virtual bool superSpeed() const = 0;

    virtual int rotation() const = 0;
    virtual void setRotation(int degrees) = 0;
    virtual int flip() const = 0;
    virtual void setFlip(int code) = 0;
    virtual int averaging() const = 0;
    virtual void setAveraging(int count) = 0;

    virtual int addressingMode() const = 0;
    virtual int requestedAddressingMode() const = 0;
    virtual void setRequestedAddressingMode(int mode) = 0;
    virtual int requestedPixelFactor() const = 0;
    virtual void setRequestedPixelFactor(int factor) = 0;
    virtual void setPixelSize(float micrometres) = 0;

    virtual float gain() const = 0;
    virtual void setGain(float gain) = 0;

    virtual bool running() const = 0;
    virtual bool grabStopRequest() const = 0;
    virtual AreaRect area() const = 0;
    virtual AreaRect pendingArea() const = 0;
    // Both hand the whole rectangle over in one step: the acquisition threads never see half of
    // an old and half of a new area.
    virtual void setPendingArea(const AreaRect& area) = 0;
    // Sets the active area and marks it changed for the next frame request.
    virtual void setActiveArea(const AreaRect& area) = 0;
    virtual void setDarkWeight(double weight) = 0;
    virtual bool deviceOpen() const = 0;
};

// The rest of the program as the set-up page sees it.
class CamSetupHost {
public:
    virtual ~CamSetupHost() = default;

    // The current camera, or the stand-by camera when none is listed: never absent.
    virtual CamSetupCamera& currentCamera() = 0;
    virtual int cameraCount() const = 0;
    virtual int currentCameraIndex() const = 0;
    virtual bool fourMegapixelSensor() const = 0;
    virtual bool capturing() const = 0;
    virtual bool irFilterOn() const = 0;
    virtual bool m2ToolsOpen() const = 0;

    // The fixed-crosshair page re-checks its origin against the new area and pixel factor.
    virtual void reapplyFixedCrosshairOrigin() = 0;
    virtual void setProfileGraphPixelSize(float micrometres) = 0;
    virtual void showRibbonExposure(const std::string& text, int sliderPosition) = 0;
    // Gives the acquisition threads time to pick up a moved area (100 ms in the program).
    virtual void settleAfterOffset() = 0;
    virtual void showLensCalibration() = 0;
};

} // namespace lumetra::camera
