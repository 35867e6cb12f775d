#pragma once

#include "shell/CameraDefaults.h"

struct CCameraList;

namespace lumetra::shell {

// Start-up's view of the current camera of a camera list (the stand-by camera while none is
// listed).
class CameraDeviceStartup : public StartupCamera {
public:
    explicit CameraDeviceStartup(CCameraList& list) : m_list(list) {}

    bool cameraListEmpty() const override;
    bool hasTransferBuffers() const override;
    bool fourMegapixelSensor() const override;
    int bitDepth() const override;
    void setExposureSeconds(float seconds) override;
    void setControlByte(int index, std::uint8_t value) override;
    void sendControlBlock() override;
    void setGain(float gain) override;
    void setRequestedPixelFactor(int factor) override;
    void setRequestedSubSampling(int mode) override;

private:
    CCameraList& m_list;
};

} // namespace lumetra::shell
