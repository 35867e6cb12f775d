// The camera on the simulated bus: the block exchanges as the simulated camera logged them, the
// grab thread end to end, and the camera list with its enumeration. The fault recoveries run on
// libusb too, over the emulated usbfs with the same device models behind it.
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CImageRecord.h"
#include "camera/CameraGrabThread.h"
#include "camera/usb/CCyUSBEndPoint.h"
#include "camera/usb/LibusbBackend.h"
#include "camera/usb/UsbBackend.h"
#include "platform/MessageBox.h"
#include "platform/NamedEvent.h"
#include "platform/ProgressSink.h"
#include "simulators/BeamRenderer.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedCamera.h"
#include "simulators/UsbfsTestbed.h"
#include "tests/camera/CountingProgress.h"
#include "tests/support/Bounded.h"

#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using lumetra::platform::NamedEvent;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::BeamRenderer;
using lumetra::simulators::BusSpeed;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::DeviceState;
using lumetra::simulators::FaultKind;
using lumetra::simulators::FrameGeometry;
using lumetra::simulators::SensorKind;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatedCamera;
using lumetra::simulators::SimulatedDevice;
using lumetra::simulators::SimulatorScenario;
using lumetra::simulators::UsbfsTestbed;
using Block = std::array<std::uint8_t, 256>;

// The libusb road needs the emulation's preload library in this program.
const bool kPreloaded = (UsbfsTestbed::reexecPreloaded(), UsbfsTestbed::preloaded());

enum class Road { SimulatedBus, Libusb };

std::string roadName(Road road) {
    return road == Road::SimulatedBus ? "SimulatedBus" : "Libusb";
}

// A simulated bus made the bus of this run for one test, with the process-wide camera flags
// restored afterwards.
class SimulatedBusTest : public ::testing::Test {
protected:
    void TearDown() override {
        lumetra::usb::UsbBackend::setActive(SimulatedBus::createEmpty());
        m_testbed.reset();
        g_statusReadPending = false;
        g_fourMegapixelSensor = false;
        lumetra::platform::setProgressSink(nullptr);
    }

    // Plugs the devices on the bus of m_road and makes it the bus of this run.
    void start(std::vector<DeviceScenario> devices) {
        if (m_road == Road::Libusb) {
            ASSERT_TRUE(kPreloaded) << "the usbfs emulation's preload library is not loaded";
            m_testbed = std::make_unique<UsbfsTestbed>();
            for (const DeviceScenario& device : devices) {
                m_testbed->addDevice(device);
            }
            std::string error;
            auto libusb = lumetra::usb::LibusbBackend::create(error);
            ASSERT_NE(libusb, nullptr) << error;
            lumetra::usb::UsbBackend::setActive(libusb);
            return;
        }
        SimulatorScenario scenario;
        scenario.devices = std::move(devices);
        m_bus = SimulatedBus::create(scenario);
        lumetra::usb::UsbBackend::setActive(m_bus);
    }

    static DeviceScenario quietCamera(SensorKind sensor = SensorKind::TwoMegapixel) {
        DeviceScenario d;
        d.sensor = sensor;
        d.beam.noise = 0;
        return d;
    }

    // Without turbo the grab thread waits 3 s per transfer; on a USB 2.0 link its transfers are
    // whole packets, and a small window keeps the frames short.
    static void withoutTurbo(CCameraDevice& camera) {
        camera.m_turbo = false;
        camera.m_area = {0, 500, 2048, 532};
        camera.m_areaChanged = true;
    }

    SimulatedDevice& device(std::size_t slot = 0) {
        return m_testbed ? m_testbed->device(slot) : m_bus->device(slot);
    }

    std::vector<Block> blocksSince(std::size_t first) {
        auto blocks = device(0).log().controlBlocks();
        return {blocks.begin() + static_cast<std::ptrdiff_t>(std::min(first, blocks.size())),
                blocks.end()};
    }

    Road m_road = Road::SimulatedBus;
    std::shared_ptr<SimulatedBus> m_bus;
    std::unique_ptr<UsbfsTestbed> m_testbed; // the libusb road: outlives the bus of this run
    ScriptedResponder m_responder;
};

// A test of the camera's own recoveries, run on both roads.
class OnBothRoads : public SimulatedBusTest, public ::testing::WithParamInterface<Road> {
protected:
    void SetUp() override { m_road = GetParam(); }
};

// (command, requests) of every block.
std::vector<std::pair<int, int>> commandsOf(const std::vector<Block>& blocks) {
    std::vector<std::pair<int, int>> out;
    for (const auto& b : blocks) {
        out.emplace_back(b[128], b[129]);
    }
    return out;
}

using Pairs = std::vector<std::pair<int, int>>;

// --- Open and status ----------------------------------------------------------------------------

struct OpenCase {
    SensorKind sensor;
    int height;
    std::uint8_t register86;
};

class OpenSequence : public SimulatedBusTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenSequence, StatusAtOpenThenStatusRead) {
    const auto& c = GetParam();
    start({quietCamera(c.sensor)});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    const auto blocks = blocksSince(0);
    EXPECT_EQ(commandsOf(blocks), (Pairs{{0, 0}, {2, 0}, {0, 0}, {0, 0}, {0, 1}, {0, 0}}));
    // Once the status told the sensor, the block carries that sensor's defaults.
    EXPECT_EQ(blocks.back()[1] | (blocks.back()[2] << 8), c.height);
    EXPECT_EQ(blocks.back()[86], c.register86);
    EXPECT_EQ(camera.m_height, c.height);
    EXPECT_EQ(camera.m_rows, c.height);
    EXPECT_EQ(camera.m_area, (CameraRect{0, 0, 2048, c.height}));
    EXPECT_EQ(g_fourMegapixelSensor.load(), c.height == 2048);
    EXPECT_FALSE(g_statusReadPending);
    EXPECT_EQ(camera.GetSerialNumber(), "123456");
    EXPECT_EQ(camera.m_identity[2], 1);
    EXPECT_EQ(camera.m_identity[3], 70);
    EXPECT_TRUE(camera.m_superSpeed);
    EXPECT_TRUE(m_responder.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(BothSensors, OpenSequence,
                         ::testing::Values(OpenCase{SensorKind::TwoMegapixel, 1088, 8},
                                           OpenCase{SensorKind::FourMegapixel, 2048, 14}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName(c.height, "rows");
                         });

TEST_P(OnBothRoads, StatusReadRetriesAfterBadReplies) {
    start({quietCamera()});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    for (FaultKind fault : {FaultKind::BadStatus, FaultKind::TransferError}) {
        const auto first = device().log().controlBlocks().size();
        camera.m_identity.setSerialChars("999999");
        device().injectFault(fault);
        ASSERT_TRUE(camera.ReadStatus())
            << lumetra::simulators::SimulatorScenario::faultName(fault);
        // Preset, idle, then two attempts of request-read-lower.
        EXPECT_EQ(commandsOf(blocksSince(first)),
                  (Pairs{{0, 0}, {0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 0}}));
        EXPECT_EQ(camera.GetSerialNumber(), "123456");
        EXPECT_FALSE(g_statusReadPending);
    }
}

TEST_F(SimulatedBusTest, StatusReadOfUnpluggedCameraFailsAndStaysPending) {
    start({quietCamera()});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    device().unplug();
    EXPECT_FALSE(camera.ReadStatus());
    EXPECT_TRUE(g_statusReadPending);
    EXPECT_FALSE(camera.IsConnected());
}

TEST_F(SimulatedBusTest, OpenRetriesAfterOpenFailures) {
    auto d = quietCamera();
    d.faults.push_back({FaultKind::OpenFail, std::nullopt, std::nullopt, 3});
    start({d});
    CCameraDevice camera;
    EXPECT_TRUE(camera.Open(0, false));
    EXPECT_TRUE(m_responder.texts().empty());
}

TEST_F(SimulatedBusTest, OpenWithoutDeviceShowsDriverError) {
    start({});
    CCameraDevice camera;
    m_responder.expect("Lumetra error driver", lumetra::platform::BoxAnswer::Ok);
    EXPECT_FALSE(camera.Open(0, false));
    EXPECT_EQ(
        m_responder.texts(),
        (std::vector<std::string>{"Lumetra error driver. Please contact Norvexa support team."}));
}

struct LinkCase {
    BusSpeed speed;
    bool opens;
    bool superSpeed;
    std::size_t turboLength;
    std::size_t plainLength;
};

class LinkSpeed : public SimulatedBusTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkSpeed, TransferLengthFollowsPacketSize) {
    const auto& c = GetParam();
    auto d = quietCamera();
    d.speed = c.speed;
    start({d});
    CCameraDevice camera;
    ASSERT_EQ(camera.Open(0, false), c.opens);
    if (!c.opens) {
        // A full-speed packet cannot hold a status block: refused before any exchange.
        EXPECT_TRUE(device().log().controlBlocks().empty());
        return;
    }
    EXPECT_EQ(camera.m_superSpeed, c.superSpeed);
    camera.m_turbo = true;
    EXPECT_EQ(camera.TransferLength(), c.turboLength);
    camera.m_turbo = false;
    EXPECT_EQ(camera.TransferLength(), c.plainLength);
}

INSTANTIATE_TEST_SUITE_P(Speeds, LinkSpeed,
                         ::testing::Values(LinkCase{BusSpeed::Super, true, true, 16384, 1024},
                                           LinkCase{BusSpeed::High, true, false, 512, 512},
                                           LinkCase{BusSpeed::Full, false, false, 0, 0}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             return lumetra::test::caseName(c.speed == BusSpeed::Super  ? "super"
                                                            : c.speed == BusSpeed::High ? "high"
                                                                                        : "full",
                                                            "speed");
                         });

TEST_F(SimulatedBusTest, IsConnectedAsksForThisCamera) {
    start({quietCamera(), quietCamera()});
    CCameraDevice idle;
    EXPECT_TRUE(idle.IsConnected()); // never opened
    EXPECT_FALSE(idle.HasOpenDevice());
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    EXPECT_TRUE(camera.IsConnected());
    EXPECT_TRUE(camera.HasOpenDevice());
    device(0).unplug();
    // The other camera is still on the bus; this one is gone.
    EXPECT_FALSE(camera.IsConnected());
    EXPECT_FALSE(camera.HasOpenDevice());
}

// --- Frame request, stop, re-arm, EEPROM -------------------------------------------------------

TEST_F(SimulatedBusTest, FrameRequestWithoutTriggerPulsesArm) {
    start({quietCamera()});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    const auto first = device().log().controlBlocks().size();
    ASSERT_TRUE(camera.StartAcquisition(true));
    const auto blocks = blocksSince(first);
    EXPECT_EQ(commandsOf(blocks), (Pairs{{0x80, 0}, {0, 0}, {1, 0}}));
    for (const auto& b : blocks) {
        EXPECT_EQ(b[134] & 0x20, 0);
    }
    EXPECT_FALSE(camera.m_settingsDirty);
    EXPECT_TRUE(camera.m_frameRequested);
    // Nothing more goes out until the settings are dirty again.
    EXPECT_FALSE(camera.StartAcquisition(false));
    EXPECT_EQ(blocksSince(first).size(), blocks.size());
}

TEST_F(SimulatedBusTest, FrameRequestWithTriggerWritesTriggerExposure) {
    start({quietCamera()});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    camera.m_bits = 10;
    camera.m_externalTrigger = true;
    const auto first = device().log().controlBlocks().size();
    ASSERT_TRUE(camera.StartAcquisition(true));
    const auto blocks = blocksSince(first);
    // 10-bit request bit, trigger request bit; then the trigger exposure, then acquire.
    EXPECT_EQ(commandsOf(blocks), (Pairs{{0, 0x48}, {0, 0x48}, {1, 0x48}}));
    EXPECT_EQ(blocks[0][134] & 0x20, 0x20);
    // 0.2 s x 150 MHz / 10 bits = 3 000 000 clocks.
    const std::uint32_t clocks = blocks[1][144] | (blocks[1][145] << 8) | (blocks[1][146] << 16);
    EXPECT_EQ(clocks, 3000000u);
    EXPECT_EQ(blocks[0][144] | (blocks[0][145] << 8) | (blocks[0][146] << 16), 0);
}

TEST_F(SimulatedBusTest, StopWritesIdleAndTakesPendingArea) {
    start({quietCamera()});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    camera.m_pendingArea = {0, 0, 512, 512};
    const auto first = device().log().controlBlocks().size();
    ASSERT_TRUE(camera.StopAcquisition());
    EXPECT_EQ(commandsOf(blocksSince(first)), (Pairs{{0, 0}}));
    EXPECT_EQ(camera.m_area, (CameraRect{0, 0, 512, 512}));
    EXPECT_TRUE(camera.m_pendingArea.empty());
    EXPECT_TRUE(camera.m_areaChanged);
}

TEST_F(SimulatedBusTest, EepromStoreAndErase) {
    start({quietCamera()});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    camera.m_identity[0] = 1;
    camera.m_identity.setSerialChars("765432");
    camera.m_identity.setCalibrationTime(1234567);
    auto first = device().log().controlBlocks().size();
    ASSERT_TRUE(camera.StoreIdentity(1));
    auto blocks = blocksSince(first);
    EXPECT_EQ(commandsOf(blocks), (Pairs{{0, 2}, {0, 0}}));
    EXPECT_EQ(blocks[0][255], 1);
    EXPECT_EQ(blocks[0][255 - 17], '7');
    const auto stored = device().identity();
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), camera.m_identity.bytes().begin()));

    first = device().log().controlBlocks().size();
    ASSERT_TRUE(camera.EraseEeprom(1));
    EXPECT_EQ(commandsOf(blocksSince(first)), (Pairs{{0, 4}, {0, 0}}));
    EXPECT_EQ(device().identity()[17], 0xFF);
}

using lumetra::test::CountingProgress;
using lumetra::test::installCountingProgress;

TEST_F(SimulatedBusTest, RestartRearmsReopensAndRequestsFrame) {
    start({quietCamera()});
    auto progress = installCountingProgress();
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    const auto first = device().log().controlBlocks().size();
    ASSERT_TRUE(camera.RestartCommunication());
    const auto pairs = commandsOf(blocksSince(first));
    // Stop, re-arm (idle, arm, idle), the quick open's status read, idle, addressing, request.
    EXPECT_EQ(pairs, (Pairs{{0, 0},
                            {0, 0},
                            {0x80, 0},
                            {0, 0},
                            {0, 0},
                            {0, 0},
                            {0, 1},
                            {0, 0},
                            {0, 0},
                            {0, 0},
                            {0x80, 0},
                            {0, 0},
                            {1, 0}}));
    EXPECT_EQ(progress->titles(), (std::vector<std::string>{"Restarting communication"}));
    EXPECT_FALSE(camera.m_restarting);
}

TEST_F(SimulatedBusTest, QuickReopenKeepsSensorHeight) {
    start({quietCamera(SensorKind::TwoMegapixel)});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    ASSERT_TRUE(camera.Open(0, true));
    EXPECT_EQ(camera.m_height, 1088);
    EXPECT_FALSE(g_fourMegapixelSensor);
    EXPECT_EQ(camera.m_completedFrame.size(), 2u * 2048u * 1088u);
}

TEST_F(SimulatedBusTest, SecondRestartWaitsForTheFirst) {
    start({quietCamera()});
    auto progress = installCountingProgress();
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    std::atomic<bool> firstResult{false};
    std::jthread first([&] { firstResult = camera.RestartCommunication(); });
    while (!camera.m_restarting) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(camera.RestartCommunication());
    EXPECT_FALSE(camera.m_restarting); // returned only once the first had ended
    first.join();
    EXPECT_TRUE(firstResult);
    EXPECT_EQ(progress->titles().size(), 1u);
}

TEST_F(SimulatedBusTest, CancelledRestartReportsAndFails) {
    start({quietCamera()});
    auto progress = installCountingProgress();
    progress->m_cancel = true;
    m_responder.expect("Restart communication was interrupted", lumetra::platform::BoxAnswer::Ok);
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    EXPECT_FALSE(camera.RestartCommunication());
    EXPECT_EQ(m_responder.texts().size(), 1u);
    EXPECT_FALSE(camera.m_restarting);
}

// --- Conversion of the simulated scene ----------------------------------------------------------

struct SceneCase {
    int bits;
    int mode; // pixel addressing
    CameraRect area;
};

class SceneConversion : public ::testing::TestWithParam<SceneCase> {};

// The camera's block, read by the simulated camera, selects the stream layout; the renderer's
// stream converted by the camera must give the scene the renderer drew, pixel for pixel.
TEST_P(SceneConversion, ReproducesRenderedScene) {
    const auto& c = GetParam();
    g_fourMegapixelSensor = false;
    CCameraDevice camera;
    camera.m_bits = c.bits;
    camera.m_requestedAddressingMode = c.mode;
    camera.m_requestedPixelFactor = c.mode == 0 ? 1 : 2;
    camera.ApplyBinningMode();
    if (!c.area.empty()) {
        camera.m_area = c.area;
        camera.m_areaChanged = true;
    }
    if (camera.m_areaChanged) {
        camera.SetRegionOfInterest(camera.m_area.top, camera.m_area.left, camera.m_area.bottom,
                                   camera.m_area.right);
        if (camera.m_pixelFactor != 2) {
            camera.m_rows = camera.m_lpszRegisters.u16(1);
            camera.m_firstRow = camera.m_lpszRegisters.u16(3);
        }
    }
    camera.ApplyBitDepthPreset();

    DeviceScenario scenario;
    scenario.sensor = SensorKind::TwoMegapixel;
    scenario.beam.noise = 0;
    scenario.beam.x = 700;
    scenario.beam.y = 500;
    scenario.beam.countsPerMs = 400;
    SimulatedCamera simulated(scenario);
    simulated.onControlBlock(camera.m_lpszRegisters.bytes());
    const FrameGeometry geometry = simulated.geometry();
    ASSERT_EQ(geometry.bytes(), std::min(camera.FrameLength(), geometry.bytes()));
    ASSERT_EQ(geometry.bytes(), camera.FrameLength()) << "frame length as the camera counts it";

    BeamRenderer renderer(scenario.beam.seed);
    camera.m_completedFrame.assign(CCameraDevice::FrameCapacity(), 0);
    const double exposureMs = 5.0;
    renderer.render(geometry, scenario.beam, true, exposureMs, camera.m_completedFrame.data());
    camera.m_newFrame = true;
    CImageRecord record;
    camera.ConvertFrame(record);

    const float scale = geometry.bits == 10 ? 0.25f : 1.0f;
    const float amplitude = static_cast<float>(scenario.beam.countsPerMs * exposureMs) * scale;
    const float background = static_cast<float>(scenario.beam.background) * scale + 0.5f;
    const float full = static_cast<float>((1 << geometry.bits) - 1);
    const auto& beam = scenario.beam;
    int mismatches = 0;
    for (int r = 0; r < geometry.rows; ++r) {
        for (int x = 0; x < geometry.width(); ++x) {
            double profile;
            if (geometry.factor == 1) {
                profile = BeamRenderer::profileAt(beam, x, geometry.firstRow + r);
            } else if (geometry.average) {
                profile = (BeamRenderer::profileAt(beam, 2 * x, 2 * r) +
                           BeamRenderer::profileAt(beam, 2 * x + 1, 2 * r) +
                           BeamRenderer::profileAt(beam, 2 * x, 2 * r + 1) +
                           BeamRenderer::profileAt(beam, 2 * x + 1, 2 * r + 1)) /
                          4;
            } else {
                profile = BeamRenderer::profileAt(beam, 2 * x, 2 * r);
            }
            const float v =
                std::clamp(background + amplitude * static_cast<float>(profile), 0.0f, full);
            const int expected = static_cast<int>(static_cast<std::uint16_t>(v));
            const int row = geometry.firstRow + r;
            const int got = record.m_pixels[static_cast<std::size_t>(row) * 2048 + x];
            if (got != expected && ++mismatches < 5) {
                ADD_FAILURE() << "row " << row << " column " << x << " want " << expected << " got "
                              << got;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    if (c.area.empty()) {
        // A peak well above the background: the scene is not flat.
        camera.TrackPeak(record);
        EXPECT_GT(record.m_peakValue, static_cast<int>(background) + 100);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SceneConversion,
    ::testing::Values(SceneCase{12, 0, {}}, SceneCase{10, 0, {}}, SceneCase{12, 1, {}},
                      SceneCase{10, 1, {}}, SceneCase{12, 2, {}}, SceneCase{10, 2, {}},
                      // Active-area windows: inside, and at the sensor's edge
                      // (rows rounded up to 32 must still lie on the sensor).
                      SceneCase{12, 0, {500, 400, 900, 650}}, SceneCase{10, 0, {600, 0, 1100, 20}},
                      SceneCase{12, 0, {0, 0, 2048, 20}}),
    [](const auto& info) {
        const auto& c = info.param;
        return lumetra::test::caseName(c.bits, "bit", "mode", c.mode, "area", c.area.left,
                                       c.area.top, c.area.right, c.area.bottom);
    });

// --- The grab thread end to end -----------------------------------------------------------------

// Plays the processing thread's part: wait for a frame, set the next exposure, request the next
// frame before converting this one.
class FrameConsumer {
public:
    explicit FrameConsumer(CCameraDevice& camera) : m_camera(camera) {}

    // A wake that finds no new frame is not one: the grab thread replaces a frame left untaken
    // past its hand-over limit (a slow consumer on a loaded machine) and signals again for the
    // frame already taken. The processing thread waits on; so does this.
    bool next(CImageRecord& record, std::chrono::milliseconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || !NamedEvent::get("IMAGE_READY").wait(left)) {
                return false;
            }
            if (m_beforeRequest) {
                m_beforeRequest();
            }
            m_camera.StartAcquisition(false);
            if (m_camera.ConvertFrame(record) && m_camera.m_bytesConverted > 0) {
                return true;
            }
            ++m_wakesWithoutAFrame;
        }
    }

    std::function<void()> m_beforeRequest;
    int m_wakesWithoutAFrame = 0;

private:
    CCameraDevice& m_camera;
};

// Starts capture as the frame's capture start does, and stops it at the end.
class Capture {
public:
    explicit Capture(CCameraDevice& camera) : m_camera(camera) {
        NamedEvent::get("IMAGE_READY").reset();
        camera.m_lpszRegisters[CameraControlBlock::kCommand] = 0;
        camera.m_grabStopRequest = false;
        camera.m_frameRequested = false;
        EXPECT_TRUE(camera.StartCaptureThread());
        camera.ApplyBinningMode();
        camera.SendRegisters();
        camera.StartAcquisition(false);
    }
    // Cancelling the queued reads ends the thread at once rather than at its next time-out.
    ~Capture() {
        m_camera.m_grabStopRequest = true;
        if (m_camera.m_inEndpoint) {
            m_camera.m_inEndpoint->abort();
        }
        m_camera.JoinCaptureThread();
    }

private:
    CCameraDevice& m_camera;
};

int centreValue(const CImageRecord& record, int row, int column) {
    return record.m_pixels[static_cast<std::size_t>(row) * record.m_width + column];
}

// A beam on row 540 of the 2-megapixel sensor with nothing around it: the window rows 508-571
// taken below frame it.
DeviceScenario beamOnRow540() {
    DeviceScenario d;
    d.sensor = SensorKind::TwoMegapixel;
    d.beam.noise = 0;
    d.beam.x = 1024;
    d.beam.y = 540;
    d.beam.countsPerMs = 200;
    d.beam.background = 0;
    return d;
}

TEST_F(SimulatedBusTest, FiveHundredStampedFramesArriveInOrder) {
    auto d = beamOnRow540();
    // Without turbo the stall limit is 5 s, so a loaded test machine cannot drop a frame; on a
    // USB 2.0 link the transfers stay whole packets.
    d.speed = BusSpeed::High;
    start({d});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    camera.m_turbo = false;
    // A consumer held up past the hand-over limit would see its frame replaced by the next one,
    // and every stamp after it one late; this test is about the order, not about slow consumers.
    camera.m_handOverLimit = 120s;
    // A 64-row window around the beam keeps the frames small.
    camera.m_area = {0, 1088 - 572, 2048, 1088 - 508};
    camera.m_areaChanged = true;
    // Each frame is stamped by its exposure: frame k is exposed for 10 + k lines.
    int nextStamp = 0;
    auto setExposure = [&](int k) {
        auto lock = camera.LockRegisters();
        camera.m_lpszRegisters.setU24(CameraControlBlock::kExposureLines,
                                      static_cast<std::uint32_t>(10 + k));
    };
    setExposure(0);
    const double period = 129.0 * 12 / 150000000.0 * 1000.0; // ms per line
    auto stampValue = [&](int k) {
        return static_cast<int>(0.5f + static_cast<float>(200.0 * (10 + k + 4.3) * period));
    };

    Capture capture(camera);
    FrameConsumer consumer(camera);
    consumer.m_beforeRequest = [&] { setExposure(++nextStamp); };
    CImageRecord record;
    constexpr int kFrames = 500;
    std::vector<int> received;
    for (int k = 0; k < kFrames; ++k) {
        ASSERT_TRUE(consumer.next(record)) << "frame " << k;
        EXPECT_EQ(camera.m_bytesConverted, 65 * 4096); // the window rows and the one after
        received.push_back(centreValue(record, 540, 1024));
        // A torn frame would mix two exposures: both window edges carry this frame's too.
        const int edge = centreValue(record, 508, 1024);
        const int otherEdge = centreValue(record, 571, 1024);
        EXPECT_GT(edge, 0);
        EXPECT_GT(otherEdge, 0);
        EXPECT_LE(edge, received.back());
        EXPECT_LE(otherEdge, received.back());
    }
    for (int k = 0; k < kFrames; ++k) {
        EXPECT_EQ(received[static_cast<std::size_t>(k)], stampValue(k))
            << "frame " << k << " (wakes without a frame: " << consumer.m_wakesWithoutAFrame
            << ", transfer waits timed out: " << camera.m_transferWaitsTimedOut << ")";
        if (k > 0 &&
            received[static_cast<std::size_t>(k)] == received[static_cast<std::size_t>(k - 1)]) {
            ADD_FAILURE() << "stamps " << k - 1 << " and " << k << " are equal";
            break;
        }
    }
    EXPECT_EQ(device().framesSent(), static_cast<std::uint64_t>(kFrames));
    EXPECT_TRUE(m_responder.texts().empty());
}

// A camera that stalls halfway through a frame in turbo: the partial frame is dropped, and what
// the camera had already sent of it stays out of the next one, which another request brings
// whole (the beam on its row, nothing above it) without a restart.
TEST_F(SimulatedBusTest, AFrameTheCameraStalledInIsDroppedAndLeavesTheNextWhole) {
    auto d = beamOnRow540();
    d.beam.major = 20;
    d.beam.minor = 20;
    start({d});
    auto progress = installCountingProgress();
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    ASSERT_TRUE(camera.m_turbo);
    // A 64-row window: sixteen transfers a frame, as many as the grab thread keeps queued.
    camera.m_area = {0, 1088 - 572, 2048, 1088 - 508};
    camera.m_areaChanged = true;
    // Well past the turbo stall limit of half a second, however loaded the machine.
    device().pauseNextFrame(1500ms);
    Capture capture(camera);
    for (int waited = 0; camera.m_framesDropped == 0 && waited < 300; ++waited) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(camera.m_framesDropped, 1);
    // The request the processing thread makes on its next wake.
    camera.StartAcquisition(false);
    FrameConsumer consumer(camera);
    CImageRecord record;
    ASSERT_TRUE(consumer.next(record));
    EXPECT_EQ(camera.m_bytesConverted, 65 * 4096);
    const int centre = centreValue(record, 540, 1024);
    EXPECT_GT(centre, 100);
    // The beam is 20 pixels wide: the window's first rows see none of it.
    EXPECT_EQ(centreValue(record, 510, 1024), 0);
    EXPECT_EQ(camera.m_framesDropped, 1);
    EXPECT_TRUE(progress->titles().empty());
    // The boxes by name: a load-only failure here must say which one came.
    EXPECT_EQ(m_responder.texts(), std::vector<std::string>{});
}

struct RecoveryCase {
    FaultKind fault;
    Road road = Road::SimulatedBus;
};

class StreamRecovery : public SimulatedBusTest,
                       public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(StreamRecovery, RestartsCommunicationAndStreamingResumes) {
    m_road = GetParam().road;
    auto d = quietCamera();
    start({d});
    auto progress = installCountingProgress();
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    camera.m_exposure = 0.001f;
    camera.m_lpszRegisters.setExposure(0.001f, 12);
    Capture capture(camera);
    FrameConsumer consumer(camera);
    CImageRecord record;
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(consumer.next(record)) << "before the fault, frame " << k;
    }
    device().injectFault(GetParam().fault);
    int after = 0;
    for (int tries = 0; tries < 20 && after < 3; ++tries) {
        if (consumer.next(record)) {
            ++after;
        }
    }
    EXPECT_EQ(after, 3) << "streaming did not resume";
    EXPECT_EQ(progress->titles(), (std::vector<std::string>{"Restarting communication"}));
    EXPECT_FALSE(camera.m_commError);
    EXPECT_TRUE(camera.m_running);
    EXPECT_TRUE(m_responder.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, StreamRecovery,
                         ::testing::Values(RecoveryCase{FaultKind::Stall},
                                           RecoveryCase{FaultKind::TransferError},
                                           RecoveryCase{FaultKind::ShortFrame},
                                           RecoveryCase{FaultKind::Stall, Road::Libusb},
                                           RecoveryCase{FaultKind::TransferError, Road::Libusb},
                                           RecoveryCase{FaultKind::ShortFrame, Road::Libusb}),
                         [](const auto& info) {
                             const auto& c = info.param;
                             const std::string name = lumetra::test::caseName(
                                 lumetra::simulators::SimulatorScenario::faultName(c.fault));
                             return c.road == Road::Libusb ? name + "Libusb" : name;
                         });

// Another thread restarts the communication while frames stream, as the processing thread does
// after a failed request: the grab thread hands its transfers over for the restart (nothing it
// reads is rewritten under it) and takes the stream up again afterwards.
TEST_F(SimulatedBusTest, RestartFromAnotherThreadWhileStreamingResumesTheStream) {
    start({quietCamera()});
    auto progress = installCountingProgress();
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    camera.m_exposure = 0.001f;
    camera.m_lpszRegisters.setExposure(0.001f, 12);
    withoutTurbo(camera);
    Capture capture(camera);

    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    std::jthread consumer([&](std::stop_token stop) {
        FrameConsumer frameConsumer(camera);
        CImageRecord record;
        while (!stop.stop_requested()) {
            if (frameConsumer.next(record, 200ms)) {
                std::lock_guard lock(mutex);
                ++frames;
                changed.notify_all();
            }
        }
    });
    auto awaitFrames = [&](int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return frames >= n; });
    };

    ASSERT_TRUE(awaitFrames(3));
    ASSERT_TRUE(camera.RestartCommunication());
    int atRestart = 0;
    {
        std::lock_guard lock(mutex);
        atRestart = frames;
    }
    EXPECT_TRUE(awaitFrames(atRestart + 3)) << "streaming did not resume";
    consumer.request_stop();
    consumer.join();
    EXPECT_EQ(progress->titles(), (std::vector<std::string>{"Restarting communication"}));
    EXPECT_FALSE(camera.m_commError);
    EXPECT_TRUE(camera.m_running);
    EXPECT_TRUE(m_responder.texts().empty());
}

TEST_P(OnBothRoads, UnplugEndsCaptureWithOneCommunicationError) {
    start({quietCamera()});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    camera.m_lpszRegisters.setExposure(0.001f, 12);
    {
        Capture capture(camera);
        FrameConsumer consumer(camera);
        CImageRecord record;
        ASSERT_TRUE(consumer.next(record));
        device().unplug();
        // The grab thread gives up by itself, with the error flag for the processing thread.
        for (int i = 0; i < 200 && camera.m_running; ++i) {
            NamedEvent::get("IMAGE_READY").wait(50ms);
        }
        EXPECT_FALSE(camera.m_running);
        EXPECT_TRUE(camera.m_commError);
    }
    // No box of its own: the processing thread's one message is the only one the user sees.
    EXPECT_TRUE(m_responder.texts().empty());
    // libusb learns of the departure from its uevent, a moment after the transfers failed.
    for (int i = 0; i < 100 && camera.IsConnected(); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(camera.IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Roads, OnBothRoads, ::testing::Values(Road::SimulatedBus, Road::Libusb),
                         [](const auto& info) { return roadName(info.param); });

TEST_F(SimulatedBusTest, StopRequestEndsGrabThreadAtItsNextTimeout) {
    auto d = quietCamera();
    d.speed = BusSpeed::High;
    start({d});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    camera.m_lpszRegisters.setExposure(0.001f, 12);
    withoutTurbo(camera);
    ASSERT_TRUE(camera.StartCaptureThread());
    camera.StartAcquisition(false);
    FrameConsumer consumer(camera);
    CImageRecord record;
    ASSERT_TRUE(consumer.next(record));
    camera.m_grabStopRequest = true;
    camera.JoinCaptureThread();
    EXPECT_FALSE(camera.m_running);
    EXPECT_FALSE(camera.m_grabStopRequest);
    EXPECT_FALSE(camera.m_commError);
    EXPECT_EQ(camera.m_lpszRegisters[128], 0);
    EXPECT_EQ(commandsOf(blocksSince(device().log().controlBlocks().size() - 1)), (Pairs{{0, 0}}));
}

TEST_F(SimulatedBusTest, ExternalTriggerWaitsForPulse) {
    auto d = quietCamera();
    d.speed = BusSpeed::High;
    start({d});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    camera.m_lpszRegisters.setExposure(0.001f, 12);
    camera.m_exposure = 0.001f;
    camera.m_externalTrigger = true;
    withoutTurbo(camera);
    Capture capture(camera);
    FrameConsumer consumer(camera);
    CImageRecord record;
    device().pulseTrigger();
    ASSERT_TRUE(consumer.next(record));
    const auto cancelledBefore =
        device().log().totalOf(lumetra::simulators::TransferLog::Kind::Cancelled);
    // No pulse: the grab thread's 3 s wait times out, no frame comes, and the queued reads stay
    // queued (no abort, no restart).
    const int timedOut = camera.m_transferWaitsTimedOut;
    ASSERT_TRUE(lumetra::test::spinUntil([&] { return camera.m_transferWaitsTimedOut > timedOut; },
                                         [] { std::this_thread::sleep_for(10ms); }, 60s))
        << "the grab thread's wait did not time out";
    EXPECT_FALSE(NamedEvent::get("IMAGE_READY").tryTake());
    EXPECT_FALSE(camera.m_restarting);
    EXPECT_EQ(device().log().totalOf(lumetra::simulators::TransferLog::Kind::Cancelled),
              cancelledBefore);
    device().pulseTrigger();
    ASSERT_TRUE(consumer.next(record));
}

TEST_F(SimulatedBusTest, TwoByTwoAfterWindowStreamsWholeFrames) {
    start({quietCamera()});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    camera.m_lpszRegisters.setExposure(0.001f, 12);
    camera.m_area = {0, 500, 2048, 564};
    camera.m_areaChanged = true;
    {
        Capture capture(camera);
        FrameConsumer consumer(camera);
        CImageRecord record;
        ASSERT_TRUE(consumer.next(record));
        EXPECT_EQ(camera.m_bytesConverted, 65 * 4096); // the window rows and the one after
    }
    camera.m_requestedAddressingMode = 2;
    camera.m_requestedPixelFactor = 2;
    camera.m_settingsDirty = true;
    Capture capture(camera);
    FrameConsumer consumer(camera);
    CImageRecord record;
    ASSERT_TRUE(consumer.next(record));
    EXPECT_EQ(camera.m_bytesConverted, 544 * 2048);
}

TEST_F(SimulatedBusTest, FailedStatusReadDoesNotStreamSilently) {
    start({quietCamera()});
    CCameraDevice camera;
    ASSERT_TRUE(camera.Open(0, false));
    g_statusReadPending = true; // as a failed status read leaves it
    camera.m_lpszRegisters.setExposure(0.001f, 12);
    Capture capture(camera);
    FrameConsumer consumer(camera);
    CImageRecord record;
    // The status thread completes the read and goes on as the grab thread.
    ASSERT_TRUE(consumer.next(record));
    EXPECT_FALSE(g_statusReadPending);
    EXPECT_TRUE(camera.m_running);
}

// --- Camera list and enumeration ----------------------------------------------------------------

TEST_F(SimulatedBusTest, StandbyCameraStandsInForEmptyList) {
    start({});
    CCameraList list;
    CCameraDevice* first = GetCurrentCamera(list);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetCurrentCamera(list), first);
    EXPECT_TRUE(list.m_standbyCreated);
    EnumerateCameras(false, list);
    EXPECT_TRUE(list.m_cameras.empty());
    EXPECT_EQ(GetCurrentCamera(list), first);
    list.m_index = -1;
    EXPECT_EQ(GetCurrentCamera(list), first);
}

// The stand-by camera is never opened, not even by a restart asked of it: the device at its
// index belongs to no camera object yet.
TEST_F(SimulatedBusTest, RestartOfTheStandbyCameraOpensNothing) {
    start({quietCamera()});
    auto progress = installCountingProgress();
    CCameraList list;
    CCameraDevice* standby = GetCurrentCamera(list);
    EXPECT_FALSE(standby->RestartCommunication());
    EXPECT_FALSE(standby->m_opened);
    EXPECT_EQ(device().log().total(), 0u);
    EXPECT_TRUE(progress->titles().empty());
}

TEST_F(SimulatedBusTest, EnumerationKeepsCamerasAndDropsStandby) {
    auto second = quietCamera(SensorKind::FourMegapixel);
    second.serial = "222222";
    DeviceScenario programmer;
    programmer.state = DeviceState::Programmer;
    start({quietCamera(), programmer, second});
    CCameraList list;
    GetCurrentCamera(list);
    EnumerateCameras(false, list);
    ASSERT_EQ(list.m_cameras.size(), 2u);
    EXPECT_EQ(list.m_index, 0);
    EXPECT_FALSE(list.m_standby);
    EXPECT_FALSE(list.m_standbyCreated);
    EXPECT_EQ(list.m_cameras[0]->GetSerialNumber(), "123456");
    EXPECT_EQ(list.m_cameras[1]->GetSerialNumber(), "222222");
    EXPECT_EQ(list.m_cameras[1]->m_deviceIndex, 2);
    EXPECT_EQ(GetCurrentCamera(list), list.m_cameras[0].get());
}

TEST_F(SimulatedBusTest, BootLoaderCamerasAreListedAfterFirmwareDownload) {
    DeviceScenario a;
    a.state = DeviceState::BootLoader;
    a.serial = "314159";
    DeviceScenario b = a;
    b.serial = "271828";
    start({a, b});
    CCameraList list;
    EnumerateCameras(false, list);
    ASSERT_EQ(list.m_cameras.size(), 2u);
    EXPECT_EQ(list.m_cameras[0]->GetSerialNumber(), "314159");
    EXPECT_EQ(list.m_cameras[1]->GetSerialNumber(), "271828");
    EXPECT_FALSE(list.m_cameras[0]->m_loadingFirmware);
    EXPECT_EQ(device(0).state(), DeviceState::Camera);
    EXPECT_EQ(device(1).state(), DeviceState::Camera);
}

TEST_F(SimulatedBusTest, ServiceModeReplacesInvalidSerial) {
    auto odd = quietCamera();
    odd.serial = "12A456";
    start({odd});
    CCameraList plain;
    EnumerateCameras(false, plain);
    ASSERT_EQ(plain.m_cameras.size(), 1u);
    EXPECT_EQ(plain.m_cameras[0]->GetSerialNumber(), "12456");
    ClearCameraList(plain);
    CCameraList service;
    EnumerateCameras(true, service);
    ASSERT_EQ(service.m_cameras.size(), 1u);
    EXPECT_EQ(service.m_cameras[0]->GetSerialNumber(), "111111");
}

} // namespace
