#pragma once

#include <cstdint>

namespace lumetra::shell {

// What start-up needs of the current camera to put it into its known state. Implemented over the
// camera list and CCameraDevice by the application; tests use a recording fake.
class StartupCamera {
public:
    virtual ~StartupCamera() = default;
    virtual bool cameraListEmpty() const = 0;
    virtual bool hasTransferBuffers() const = 0;
    virtual bool fourMegapixelSensor() const = 0;
    virtual int bitDepth() const = 0;
    virtual void setExposureSeconds(float seconds) = 0;
    virtual void setControlByte(int index, std::uint8_t value) = 0;
    virtual void sendControlBlock() = 0;
    virtual void setGain(float gain) = 0;
    virtual void setRequestedPixelFactor(int factor) = 0;
    virtual void setRequestedSubSampling(int mode) = 0;
};

// The camera set-up page's start-up values.
struct CamSetupDefaults {
    int width = 2048;
    int height = 2048;
    int left = 0;
    int top = 0;
    double exposureMs = 200.0;
    double gain = 1.0;
    int pixelFactor = 1;
};

// Control-block bytes 42 to 44 hold the exposure in sensor lines, 24 bits little-endian.
inline constexpr int kExposureLinesByte = 42;

// Exposure in sensor lines: line time = 129 x bits / 150 MHz; lines = seconds / line time - 4.3,
// truncated, at least 1.
std::uint32_t exposureLinesFor(double seconds, int bits);

enum class CameraDefaultsResult { Done = 0, NoTransferBuffers = 1 };

// Puts the current camera and the set-up page's values into the start-up state (the frame's part,
// timer and connection button, is the caller's). Returns Done also when the list is empty, in which
// case nothing changes.
CameraDefaultsResult applyCameraDefaults(StartupCamera& camera, CamSetupDefaults& setup);

} // namespace lumetra::shell
