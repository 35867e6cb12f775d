#pragma once

// A test with one camera of the simulated bus: opened at a manual 1 ms exposure, with the
// processing state's buffers ready. The test starts the grab thread; the teardown ends it.
#include "camera/CCameraDevice.h"
#include "camera/ProcessingState.h"
#include "camera/usb/CCyUSBEndPoint.h"
#include "camera/usb/UsbBackend.h"
#include "platform/MessageBox.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <memory>

class SimulatedCameraTest : public ::testing::Test {
protected:
    static constexpr int kBufferCapacity = 10;

    // Plugs this camera alone and opens it.
    void openCamera(const lumetra::simulators::DeviceScenario& device) {
        lumetra::simulators::SimulatorScenario scenario;
        scenario.devices = {device};
        m_bus = lumetra::simulators::SimulatedBus::create(scenario);
        lumetra::usb::UsbBackend::setActive(m_bus);
        ASSERT_TRUE(m_camera.Open(0, false));
        m_camera.m_exposure = 0.001f;
        m_camera.m_autoExposure = false;
        m_camera.m_lpszRegisters.setExposure(0.001f, 12);
        m_state.m_imageBuffer.SetCapacity(kBufferCapacity);
        m_state.m_averagingBuffer.SetCapacity(kBufferCapacity);
    }

    void TearDown() override {
        stopGrabbing();
        lumetra::usb::UsbBackend::setActive(lumetra::simulators::SimulatedBus::createEmpty());
        g_fourMegapixelSensor = false;
    }

    // The grab thread, idle until the first frame request.
    void startGrabbing() {
        m_camera.m_lpszRegisters[CameraControlBlock::kCommand] = 0;
        m_camera.m_grabStopRequest = false;
        m_camera.m_frameRequested = false;
        ASSERT_TRUE(m_camera.StartCaptureThread());
    }

    // Ends the grab thread at once, also in the middle of a frame.
    void stopGrabbing() {
        m_camera.m_grabStopRequest = true;
        if (m_camera.m_inEndpoint) {
            m_camera.m_inEndpoint->abort();
        }
        m_camera.JoinCaptureThread();
    }

    std::shared_ptr<lumetra::simulators::SimulatedBus> m_bus;
    CCameraDevice m_camera;
    ProcessingState m_state;
    lumetra::platform::ScriptedResponder m_responder;
};
