// The set-up page's rules on a real camera object opened on the simulated bus: what the page
// writes reaches the camera's fields and its control blocks.
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CamSetupModel.h"
#include "camera/CameraListSetupHost.h"
#include "camera/usb/UsbBackend.h"
#include "platform/MessageBox.h"
#include "resources/TabCamSetupIds.h"
#include "simulators/SimulatedBus.h"
#include "support/NullCamSetupHost.h"

#include <gtest/gtest.h>

using namespace lumetra::camera;
using namespace lumetra::res::camsetup;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SensorKind;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;

namespace {

// Fixture that opens one simulated camera and hands it to a camera list, so a test can drive the
// set-up model through the list and then look at both ends: the fields of m_camera and the last
// control block the simulated device logged.
class CamSetupOnCamera : public ::testing::Test {
protected:
    void SetUp() override {
        SimulatorScenario scenario;
        DeviceScenario camera;
        camera.sensor = SensorKind::TwoMegapixel;
        camera.beam.noise = 0;
        scenario.devices = {camera};
        m_bus = SimulatedBus::create(scenario);
        lumetra::usb::UsbBackend::setActive(m_bus);
        auto device = std::make_unique<CCameraDevice>();
        // A failed Open ends SetUp here with m_camera still null; googletest then skips the test
        // body, so no test dereferences it, while TearDown still runs.
        ASSERT_TRUE(device->Open(0, false));
        // The raw pointer is taken before the move. The list owns the camera from the next line
        // on, so m_camera is valid until TearDown clears m_cameras.
        m_camera = device.get();
        m_list.m_cameras.push_back(std::move(device));
        m_list.m_index = 0;
    }
    void TearDown() override {
        // The camera is destroyed while the bus it was opened on is still the active backend; an
        // empty bus takes its place afterwards.
        m_list.m_cameras.clear();
        lumetra::usb::UsbBackend::setActive(SimulatedBus::createEmpty());
        // These flags are process-wide, so they are put back by hand; otherwise the next test
        // would start with what this one left.
        g_statusReadPending = false;
        g_fourMegapixelSensor = false;
    }
    std::array<std::uint8_t, 256> lastBlock() const {
        // Taking back() needs at least one logged block, so call this after an action that sends
        // one. The array is a copy and does not follow later blocks.
        return m_bus->device(0).log().controlBlocks().back();
    }

    lumetra::platform::ScriptedResponder m_responder;
    std::shared_ptr<SimulatedBus> m_bus;
    CCameraList m_list;
    CCameraDevice* m_camera = nullptr;
};

} // namespace

TEST_F(CamSetupOnCamera, LoadAppliesTheBlockToTheCamera) {
    lumetra::test::NullFrameCameraListHost host(m_list);
    CamSetupModel model(host);
    model.InitDialog();

    CamSetupBlock block;
    block.autoExposure = false;
    // The block holds milliseconds and the camera seconds: 200 here is expected as 0.2 in
    // m_exposure.
    block.exposureMs = 200.0f;
    block.rotation = 270;
    block.flipVertical = true;
    block.averaging = 5;
    block.areaPreset = 2;
    block.left = 100;
    block.top = 50;
    block.gain = 2.0f;
    block.pmf = 2.0f;
    model.LoadBlock(block);

    EXPECT_TRUE(m_responder.texts().empty());
    EXPECT_FALSE(m_camera->m_autoExposure);
    EXPECT_FLOAT_EQ(m_camera->m_exposure, 0.2f);
    EXPECT_EQ(m_camera->m_rotation, 270);
    // With flipVertical alone set, m_flip becomes 2, the value for which OrientImage mirrors the
    // columns.
    EXPECT_EQ(m_camera->m_flip, 2);
    EXPECT_EQ(m_camera->m_averaging, 5);
    EXPECT_EQ(m_camera->m_bits, 12);
    EXPECT_FLOAT_EQ(m_camera->m_gain, 2.0f);
    EXPECT_FLOAT_EQ(m_camera->m_pixelSize, 11.0f);
    // The preset waits for the next stop; the current area is the full sensor, marked changed.
    EXPECT_EQ(m_camera->m_pendingArea, (CameraRect{100, 50, 612, 562}));
    EXPECT_EQ(m_camera->m_area, (CameraRect{0, 0, 2048, 1088}));
    EXPECT_TRUE(m_camera->m_areaChanged);
    // 200 ms at 12 bits went out as 19375 lines.
    const auto sent = lastBlock();
    // The line count goes out low byte first in bytes 42 to 44: 0x004BAF = 19375.
    EXPECT_EQ(sent[42], 0xAF);
    EXPECT_EQ(sent[43], 0x4B);
    EXPECT_EQ(sent[44], 0x00);
}

TEST_F(CamSetupOnCamera, TenBitManualExposureLines) {
    lumetra::test::NullFrameCameraListHost host(m_list);
    CamSetupModel model(host);
    model.InitDialog();
    model.click(kManual);
    model.editFinished(kExposureEdit, "200", true);
    // The switch to 10 bits is tried on a super-speed link; the test stops here if the simulated
    // device did not give one.
    ASSERT_TRUE(m_camera->m_superSpeed);
    model.click(kAdc10);
    EXPECT_EQ(m_camera->m_bits, 10);
    const auto sent = lastBlock();
    // Changing the depth must send the exposure again, because the same 200 ms takes more lines at
    // 10 bits: 0x005AD3 = 23251 instead of 19375.
    EXPECT_EQ(sent[42], 0xD3);
    EXPECT_EQ(sent[43], 0x5A);
    EXPECT_EQ(sent[44], 0x00);
}
