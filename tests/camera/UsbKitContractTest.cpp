// The kit's contract, as the camera code relies on it, run against both back ends with the same
// device models behind them: the simulated bus, and libusb over Linux's usbfs emulated below it.
#include "camera/usb/CCyControlEndPoint.h"
#include "camera/usb/DeviceIdTable.h"
#include "camera/usb/KitDevice.h"
#include "camera/usb/LibusbBackend.h"
#include "simulators/BeamRenderer.h"
#include "simulators/SimulatedBus.h"
#include "simulators/UsbfsTestbed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace lumetra::usb;
using lumetra::simulators::BusSpeed;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::DeviceState;
using lumetra::simulators::FaultKind;
using lumetra::simulators::FaultScenario;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatedDevice;
using lumetra::simulators::SimulatorScenario;
using lumetra::simulators::UsbfsTestbed;

// The libusb road needs the emulation's preload library in this program.
const bool kPreloaded = (UsbfsTestbed::reexecPreloaded(), UsbfsTestbed::preloaded());

constexpr auto kWait = std::chrono::seconds(60);
constexpr int kSlots = 16;

enum class Road { SimulatedBus, Libusb };

// One bus of the kit and the device models behind it, on the road of the test's parameter.
class UsbKitContract : public ::testing::TestWithParam<Road> {
protected:
    void SetUp() override {
        if (GetParam() == Road::Libusb && !kPreloaded) {
            GTEST_FAIL() << "the usbfs emulation's preload library could not be loaded";
        }
    }
    void TearDown() override { dropBus(); }

    std::shared_ptr<UsbBackend> busWith(std::vector<DeviceScenario> devices) {
        dropBus();
        if (GetParam() == Road::SimulatedBus) {
            SimulatorScenario scenario;
            scenario.devices = std::move(devices);
            m_simulated = SimulatedBus::create(scenario);
            return m_simulated;
        }
        m_testbed = std::make_unique<UsbfsTestbed>();
        for (const DeviceScenario& device : devices) {
            m_testbed->addDevice(device);
        }
        std::string error;
        m_libusb = LibusbBackend::create(error);
        EXPECT_NE(m_libusb, nullptr) << error;
        return m_libusb;
    }
    SimulatedDevice& model(std::size_t slot) {
        return m_simulated ? m_simulated->device(slot) : m_testbed->device(slot);
    }
    // Waits until the bus shows the models' last plug change (libusb sees it through uevents).
    void settle() {
        if (m_testbed) {
            m_testbed->settle();
        }
    }

private:
    void dropBus() {
        m_simulated.reset();
        m_libusb.reset();
        m_testbed.reset();
    }

    std::shared_ptr<SimulatedBus> m_simulated;
    std::unique_ptr<UsbfsTestbed> m_testbed;
    std::shared_ptr<LibusbBackend> m_libusb;
};

// A control block asking for one frame of rows image rows from row 0, 12 bits, shortest exposure.
std::array<std::uint8_t, 256> frameRequest(int rows, bool acquire) {
    std::array<std::uint8_t, 256> block{};
    block[1] = static_cast<std::uint8_t>(rows);
    block[2] = static_cast<std::uint8_t>(rows >> 8);
    block[42] = 1;
    block[128] = acquire ? 1 : 0;
    block[134] = 1;
    block[140] = 1;
    return block;
}

bool sendBlock(KitDevice& device, std::array<std::uint8_t, 256> block) {
    int length = 256;
    return device.bulkOutEndpoint()->transfer(block.data(), length) && length == 256;
}

struct Slot {
    Overlapped overlapped;
    TransferContext context;
    std::vector<std::uint8_t> buffer;
};

std::vector<Slot> queueAll(CCyUSBEndPoint& in, int length) {
    std::vector<Slot> slots(kSlots);
    for (auto& slot : slots) {
        slot.buffer.assign(static_cast<std::size_t>(length), 0xEF);
        slot.context = in.beginTransfer(slot.buffer.data(), length, slot.overlapped);
        EXPECT_NE(slot.context, nullptr);
    }
    return slots;
}

TEST_P(UsbKitContract, OpenSucceedsOrFailsAsTheDeviceAllows) {
    struct Case {
        const char* name;
        std::uint32_t openFailures;
        int opensBeforeSuccess;
    };
    const Case cases[] = {{"no failure", 0, 0}, {"one failure", 1, 1}, {"three failures", 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceScenario camera;
        if (c.openFailures > 0) {
            FaultScenario fault;
            fault.kind = FaultKind::OpenFail;
            fault.count = c.openFailures;
            camera.faults.push_back(fault);
        }
        auto bus = busWith({camera});
        KitDevice device(bus, false);
        ASSERT_EQ(device.deviceCount(), 1);
        int failed = 0;
        // What the camera code does: on a failed open, reset the device and try again.
        while (!device.open(0) && failed < 10) {
            EXPECT_FALSE(device.isOpen());
            EXPECT_EQ(device.endpointCount(), 0);
            EXPECT_TRUE(device.reset());
            ++failed;
        }
        // libusb's back end makes one claim of its own when it first lists the device (does
        // another program hold it?), which takes the first failure.
        const int expected = GetParam() == Road::Libusb ? std::max(0, c.opensBeforeSuccess - 1)
                                                        : c.opensBeforeSuccess;
        EXPECT_EQ(failed, expected);
        EXPECT_TRUE(device.isOpen());
        EXPECT_EQ(device.friendlyName(), "BulkloopExample");
    }
}

TEST_P(UsbKitContract, OpeningAnAbsentIndexFails) {
    auto bus = busWith({DeviceScenario{}});
    KitDevice device(bus, false);
    EXPECT_FALSE(device.open(1));
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(device.lastError(), error::kNoDevice);
    EXPECT_TRUE(device.open(0));
}

TEST_P(UsbKitContract, EndpointsFollowTheDeviceAndItsLinkSpeed) {
    struct Case {
        const char* name;
        DeviceState state;
        BusSpeed speed;
        int endpoints;
        std::uint16_t packet;
        bool superSpeed;
        const char* friendlyName;
    };
    const Case cases[] = {
        {"camera, SuperSpeed", DeviceState::Camera, BusSpeed::Super, 3, 16384, true,
         "BulkloopExample"},
        {"camera, high speed", DeviceState::Camera, BusSpeed::High, 3, 512, false,
         "BulkloopExample"},
        {"camera, full speed", DeviceState::Camera, BusSpeed::Full, 3, 64, false,
         "BulkloopExample"},
        {"boot loader", DeviceState::BootLoader, BusSpeed::High, 1, 0, false, "BootLoader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceScenario scenario;
        scenario.state = c.state;
        scenario.speed = c.speed;
        auto bus = busWith({scenario});
        KitDevice device(bus);
        ASSERT_TRUE(device.isOpen());
        EXPECT_EQ(device.endpointCount(), c.endpoints);
        EXPECT_EQ(device.isSuperSpeed(), c.superSpeed);
        EXPECT_EQ(device.friendlyName(), c.friendlyName);
        ASSERT_NE(device.endpoint(0), nullptr);
        EXPECT_EQ(device.endpoint(0)->kind(), EndpointKind::Control);
        EXPECT_EQ(device.endpoint(c.endpoints), nullptr);
        for (int i = 1; i < device.endpointCount(); ++i) {
            EXPECT_EQ(device.endpoint(i)->kind(), EndpointKind::Bulk);
            EXPECT_EQ(device.endpoint(i)->maxPacketSize(), c.packet);
        }
        if (c.endpoints == 3) {
            EXPECT_FALSE(device.endpoint(1)->isIn());
            EXPECT_TRUE(device.endpoint(2)->isIn());
            EXPECT_EQ(device.endpoint(2)->address(), 0x81);
        }
    }
}

TEST_P(UsbKitContract, SixteenQueuedTransfersCarryAFrameByteForByte) {
    // The request lengths the grab thread uses: the reported packet size, and a sixteenth of it
    // on SuperSpeed with turbo off. Each completed slot is queued again, as the grab thread does.
    struct Case {
        const char* name;
        BusSpeed speed;
        int divisor;
        int transfers;
    };
    const Case cases[] = {
        {"SuperSpeed, turbo", BusSpeed::Super, 1, 16},
        {"SuperSpeed, turbo off", BusSpeed::Super, 16, 256},
        {"high speed", BusSpeed::High, 1, 512},
    };
    // 64 rows of 4096 bytes.
    constexpr int kRows = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceScenario scenario;
        scenario.speed = c.speed;
        scenario.beam.noise = 3;
        auto bus = busWith({scenario});
        KitDevice device(bus);
        ASSERT_TRUE(device.isOpen());
        CCyUSBEndPoint& in = *device.bulkInEndpoint();
        const int length = in.maxPacketSize() / c.divisor;
        auto slots = queueAll(in, length);
        EXPECT_EQ(in.lastError(), error::kIoPending);

        ASSERT_TRUE(sendBlock(device, frameRequest(kRows, true)));
        std::vector<std::uint8_t> received;
        for (int k = 0; k < c.transfers; ++k) {
            Slot& slot = slots[k % kSlots];
            ASSERT_TRUE(in.waitForTransfer(slot.overlapped, 5000)) << "transfer " << k;
            int moved = length;
            ASSERT_TRUE(in.finishTransfer(slot.buffer.data(), moved, slot.overlapped, slot.context))
                << "transfer " << k;
            ASSERT_EQ(moved, length) << "transfer " << k;
            EXPECT_EQ(slot.context, nullptr);
            received.insert(received.end(), slot.buffer.begin(), slot.buffer.end());
            slot.context = in.beginTransfer(slot.buffer.data(), length, slot.overlapped);
        }
        // Slot order is stream order: the bytes are the frame as the camera renders it.
        lumetra::simulators::FrameGeometry geometry;
        geometry.rows = kRows;
        std::vector<std::uint8_t> expected(geometry.bytes());
        lumetra::simulators::BeamRenderer renderer(scenario.beam.seed);
        const double exposureMs = (1 + 4.3) * 129 * 12 / 150000.0; // one line at 12 bits
        renderer.render(geometry, scenario.beam, true, exposureMs, expected.data());
        EXPECT_EQ(received, expected);
        EXPECT_EQ(model(0).framesSent(), 1u);
        // Nothing beyond the frame: every slot queued after it is still waiting.
        for (Slot& slot : slots) {
            EXPECT_FALSE(in.waitForTransfer(slot.overlapped, 0));
        }
        in.abort();
    }
}

TEST_P(UsbKitContract, FinishingAQueuedTransferLeavesItQueued) {
    auto bus = busWith({DeviceScenario{}});
    KitDevice device(bus);
    CCyUSBEndPoint& in = *device.bulkInEndpoint();
    Overlapped overlapped;
    std::vector<std::uint8_t> buffer(in.maxPacketSize());
    TransferContext context = in.beginTransfer(buffer.data(), in.maxPacketSize(), overlapped);
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(in.waitForTransfer(overlapped, 1));
    EXPECT_EQ(in.lastError(), error::kIoPending);
    int length = in.maxPacketSize();
    EXPECT_FALSE(in.finishTransfer(buffer.data(), length, overlapped, context));
    EXPECT_EQ(in.lastError(), error::kIoPending);
    ASSERT_NE(context, nullptr);

    // A status request answers it; the same context then finishes.
    auto block = frameRequest(64, false);
    block[129] = 1;
    ASSERT_TRUE(sendBlock(device, block));
    ASSERT_TRUE(in.waitForTransfer(overlapped, 5000));
    length = in.maxPacketSize();
    EXPECT_TRUE(in.finishTransfer(buffer.data(), length, overlapped, context));
    EXPECT_EQ(length, 256);
}

// A transfer shows as complete before its completion signals the slot's event, so a wait that
// saw the record's last transfer complete may already have queued the next one when that signal
// lands. The late signal is not taken for the completion of the queued transfer, which still
// finishes with its own answer.
TEST_P(UsbKitContract, ALateSignalOfTheLastTransferIsNotTakenForTheQueuedOne) {
    auto bus = busWith({DeviceScenario{}});
    KitDevice device(bus);
    CCyUSBEndPoint& in = *device.bulkInEndpoint();
    Overlapped overlapped;
    std::vector<std::uint8_t> buffer(in.maxPacketSize());
    TransferContext context = in.beginTransfer(buffer.data(), in.maxPacketSize(), overlapped);
    ASSERT_NE(context, nullptr);
    overlapped.event->set();
    EXPECT_FALSE(in.waitForTransfer(overlapped, 50));
    EXPECT_EQ(in.lastError(), error::kIoPending);
    EXPECT_FALSE(context->isComplete());

    auto block = frameRequest(64, false);
    block[129] = 1;
    ASSERT_TRUE(sendBlock(device, block));
    ASSERT_TRUE(in.waitForTransfer(overlapped, 5000));
    int length = in.maxPacketSize();
    EXPECT_TRUE(in.finishTransfer(buffer.data(), length, overlapped, context));
    EXPECT_EQ(length, 256);
}

// A slot's record keeps its last transfer and arms it again for the next one, so a stream of
// small transfers allocates nothing; one the caller still holds is never armed under it.
TEST_P(UsbKitContract, ARecordsTransferIsArmedAgainOnlyOnceNobodyHoldsIt) {
    auto bus = busWith({DeviceScenario{}});
    KitDevice device(bus);
    CCyUSBEndPoint& in = *device.bulkInEndpoint();
    Overlapped overlapped;
    std::vector<std::uint8_t> buffer(in.maxPacketSize());
    const int length = in.maxPacketSize();
    auto statusRequest = frameRequest(64, false);
    statusRequest[129] = 1;
    auto answer = [&](TransferContext& context) {
        EXPECT_TRUE(sendBlock(device, statusRequest));
        EXPECT_TRUE(in.waitForTransfer(overlapped, 5000));
        int moved = length;
        EXPECT_TRUE(in.finishTransfer(buffer.data(), moved, overlapped, context));
        return moved;
    };

    TransferContext first = in.beginTransfer(buffer.data(), length, overlapped);
    ASSERT_NE(first, nullptr);
    const PendingTransfer* firstObject = first.get();
    EXPECT_EQ(answer(first), 256);
    // libusb's event thread signals the slot from inside its completion and lets go of the
    // transfer just after: a moment later nobody but the record holds it.
    const auto letGo = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (overlapped.spare.use_count() > 1 && std::chrono::steady_clock::now() < letGo) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TransferContext again = in.beginTransfer(buffer.data(), length, overlapped);
    ASSERT_EQ(again.get(), firstObject);
    EXPECT_FALSE(again->isComplete());
    EXPECT_EQ(answer(again), 256);

    // Completed but not finished: the caller still holds it, so the next one is new and the
    // held one keeps its own outcome.
    TransferContext held = in.beginTransfer(buffer.data(), length, overlapped);
    ASSERT_TRUE(sendBlock(device, statusRequest));
    ASSERT_TRUE(in.waitForTransfer(overlapped, 5000));
    TransferContext next = in.beginTransfer(buffer.data(), length, overlapped);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next.get(), held.get());
    EXPECT_TRUE(held->isComplete());
    EXPECT_FALSE(next->isComplete());
    int moved = length;
    EXPECT_TRUE(in.finishTransfer(buffer.data(), moved, overlapped, held));
    EXPECT_EQ(moved, 256);
    in.abort();
}

TEST_P(UsbKitContract, AbortWaitsForEveryCancellation) {
    auto bus = busWith({DeviceScenario{}});
    KitDevice device(bus);
    CCyUSBEndPoint& in = *device.bulkInEndpoint();
    auto slots = queueAll(in, in.maxPacketSize());
    ASSERT_TRUE(in.abort());
    EXPECT_EQ(in.lastError(), error::kIoPending);
    for (auto& slot : slots) {
        // Already signalled: abort returned only after every completion had run.
        EXPECT_TRUE(slot.overlapped.event->isSet());
        EXPECT_TRUE(in.waitForTransfer(slot.overlapped, 0));
        int length = in.maxPacketSize();
        EXPECT_FALSE(in.finishTransfer(slot.buffer.data(), length, slot.overlapped, slot.context));
        EXPECT_EQ(in.lastError(), error::kCancelled);
        EXPECT_EQ(length, 0);
    }
    // Nothing queued: abort succeeds and reports nothing pending.
    EXPECT_TRUE(in.abort());
    EXPECT_EQ(in.lastError(), error::kNone);
}

TEST_P(UsbKitContract, UnplugFailsEveryPendingTransfer) {
    auto bus = busWith({DeviceScenario{}});
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HotplugEvent> events;
    auto subscription = bus->subscribe([&](const HotplugEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    });
    KitDevice device(bus);
    CCyUSBEndPoint& in = *device.bulkInEndpoint();
    auto slots = queueAll(in, in.maxPacketSize());

    model(0).unplug();
    settle();
    for (auto& slot : slots) {
        ASSERT_TRUE(in.waitForTransfer(slot.overlapped, 1000));
        int length = in.maxPacketSize();
        EXPECT_FALSE(in.finishTransfer(slot.buffer.data(), length, slot.overlapped, slot.context));
        EXPECT_EQ(in.lastError(), error::kNoDevice);
    }
    EXPECT_FALSE(device.isPresent());
    EXPECT_EQ(device.deviceCount(), 0);
    Overlapped overlapped;
    std::vector<std::uint8_t> buffer(in.maxPacketSize());
    EXPECT_EQ(in.beginTransfer(buffer.data(), in.maxPacketSize(), overlapped), nullptr);
    EXPECT_EQ(in.lastError(), error::kNoDevice);

    // Plugged back in, it is a new enumeration: the old handle stays dead, a new open works once
    // the arrival has been reported.
    model(0).replug();
    settle();
    EXPECT_FALSE(device.isPresent());
    // The departure, then the arrival. (libusb may also report the first arrival late, when its
    // monitor starts after the device came: the order from the departure on is what counts.)
    auto leftThenArrived = [&] {
        auto left = std::find_if(events.begin(), events.end(), [](const HotplugEvent& e) {
            return e.kind == HotplugEventKind::Left;
        });
        return left != events.end() && left + 1 != events.end() ? left + 1 : events.end();
    };
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kWait, [&] { return leftThenArrived() != events.end(); }));
    const HotplugEvent arrival = *leftThenArrived();
    lock.unlock();
    EXPECT_EQ(arrival.kind, HotplugEventKind::Arrived);
    EXPECT_EQ(arrival.device.friendlyName, "BulkloopExample");
    KitDevice again(bus);
    EXPECT_TRUE(again.isOpen()) << "error " << again.lastError();
}

TEST_P(UsbKitContract, ShortInLengthsAreRoundedUpToAPacket) {
    // A one-byte request receives a whole status block from the device; only the byte asked for
    // reaches the caller's buffer, and nothing beyond it is written.
    auto bus = busWith({DeviceScenario{}});
    KitDevice device(bus);
    CCyUSBEndPoint& in = *device.bulkInEndpoint();
    std::array<std::uint8_t, 8> buffer{};
    buffer.fill(0x5A);
    Overlapped overlapped;
    TransferContext context = in.beginTransfer(buffer.data(), 1, overlapped);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->bufferLength(), 1024u); // one SuperSpeed packet, not a whole burst
    auto block = frameRequest(64, false);
    block[129] = 1;
    ASSERT_TRUE(sendBlock(device, block));
    ASSERT_TRUE(in.waitForTransfer(overlapped, 5000));
    EXPECT_EQ(context->actualLength(), 256u);
    int length = 1;
    EXPECT_TRUE(in.finishTransfer(buffer.data(), length, overlapped, context));
    EXPECT_EQ(length, 1);
    for (std::size_t i = 1; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], 0x5A) << "byte " << i;
    }
}

TEST_P(UsbKitContract, SynchronousTransfersNeedTheWholeLength) {
    DeviceScenario scenario;
    FaultScenario badStatus;
    badStatus.kind = FaultKind::BadStatus;
    scenario.faults.push_back(badStatus);
    auto bus = busWith({scenario});
    KitDevice device(bus);
    CCyUSBEndPoint& in = *device.bulkInEndpoint();
    in.setTimeout(5000);
    auto block = frameRequest(64, false);
    block[129] = 1;
    ASSERT_TRUE(sendBlock(device, block));
    std::array<std::uint8_t, 256> status{};
    int length = 256;
    EXPECT_FALSE(in.transfer(status.data(), length)); // a garbled, short reply
    EXPECT_LT(length, 256);
    block[129] = 0;
    ASSERT_TRUE(sendBlock(device, block));
    block[129] = 1;
    ASSERT_TRUE(sendBlock(device, block));
    length = 256;
    EXPECT_TRUE(in.transfer(status.data(), length));
    EXPECT_EQ(length, 256);
    // Nothing to read: the synchronous read gives up after its time-out.
    in.setTimeout(20);
    length = 256;
    EXPECT_FALSE(in.transfer(status.data(), length));
    EXPECT_EQ(length, 0);
}

TEST_P(UsbKitContract, StallHoldsUntilTheEndpointIsReset) {
    auto bus = busWith({DeviceScenario{}});
    KitDevice device(bus);
    CCyUSBEndPoint& in = *device.bulkInEndpoint();
    model(0).injectFault(FaultKind::Stall);
    Overlapped overlapped;
    std::vector<std::uint8_t> buffer(in.maxPacketSize());
    TransferContext context = in.beginTransfer(buffer.data(), in.maxPacketSize(), overlapped);
    ASSERT_TRUE(in.waitForTransfer(overlapped, 1000));
    int length = in.maxPacketSize();
    EXPECT_FALSE(in.finishTransfer(buffer.data(), length, overlapped, context));
    EXPECT_EQ(in.lastError(), error::kStall);
    EXPECT_TRUE(in.reset());
    context = in.beginTransfer(buffer.data(), in.maxPacketSize(), overlapped);
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(in.waitForTransfer(overlapped, 1));
}

TEST_P(UsbKitContract, ControlEndpointRefusesAsynchronousTransfers) {
    DeviceScenario scenario;
    scenario.state = DeviceState::BootLoader;
    auto bus = busWith({scenario});
    KitDevice device(bus);
    ASSERT_NE(device.controlEndpoint(), nullptr);
    Overlapped overlapped;
    std::uint8_t byte = 0;
    EXPECT_EQ(device.controlEndpoint()->beginTransfer(&byte, 1, overlapped), nullptr);
    EXPECT_EQ(device.controlEndpoint()->lastError(), error::kInvalidParameter);
}

TEST_P(UsbKitContract, DevicesOutsideTheIdTableAreInvisible) {
    auto bus = busWith({DeviceScenario{}});
    DeviceIdTable::set({{DeviceIdTable::kVendorId, DeviceIdTable::kBootLoaderProductId,
                         "BootLoader", DeviceIdTable::Role::BootLoader}});
    KitDevice device(bus, false);
    EXPECT_EQ(device.deviceCount(), 0);
    DeviceIdTable::restoreDefaults();
    EXPECT_EQ(device.deviceCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, UsbKitContract,
                         ::testing::Values(Road::SimulatedBus, Road::Libusb),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             return info.param == Road::SimulatedBus ? "SimulatedBus" : "Libusb";
                         });

// What only the libusb road has: the kernel's own URB failures and the device's descriptors.
class UsbKitLibusbEmulated : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kPreloaded) {
            GTEST_FAIL() << "the usbfs emulation's preload library could not be loaded";
        }
    }
    std::shared_ptr<LibusbBackend> start() {
        std::string error;
        auto backend = LibusbBackend::create(error);
        EXPECT_NE(backend, nullptr) << error;
        return backend;
    }
};

TEST_F(UsbKitLibusbEmulated, UrbFailuresOfTheKernelBecomeTheKitsErrors) {
    struct Case {
        const char* name;
        int status;
        int error;
        bool stillPresent;
    };
    const Case cases[] = {
        {"stalled endpoint", -EPIPE, error::kStall, true},
        {"protocol error on the wire", -EPROTO, error::kGeneralFailure, true},
        {"CRC error", -EILSEQ, error::kGeneralFailure, true},
        {"babble", -EOVERFLOW, error::kOverflow, true},
        {"device gone", -ENODEV, error::kNoDevice, false},
        {"host controller shut down", -ESHUTDOWN, error::kNoDevice, false},
    };
    UsbfsTestbed testbed;
    testbed.addDevice(DeviceScenario{});
    auto backend = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitDevice device(backend);
        ASSERT_TRUE(device.isOpen());
        CCyUSBEndPoint& in = *device.bulkInEndpoint();
        testbed.failNextUrb(0, SimulatedDevice::kBulkIn, c.status);
        Overlapped overlapped;
        std::vector<std::uint8_t> buffer(in.maxPacketSize());
        TransferContext context = in.beginTransfer(buffer.data(), in.maxPacketSize(), overlapped);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(in.waitForTransfer(overlapped, 5000));
        int length = in.maxPacketSize();
        EXPECT_FALSE(in.finishTransfer(buffer.data(), length, overlapped, context));
        EXPECT_EQ(in.lastError(), c.error);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(device.isPresent(), c.stillPresent);
        if (!c.stillPresent) {
            // The handle is given up; the device itself is still on the bus and opens anew.
            KitDevice again(backend);
            EXPECT_TRUE(again.isOpen());
        }
    }
}

TEST_F(UsbKitLibusbEmulated, ACameraWithoutItsBulkEndpointsIsRefused) {
    struct Case {
        const char* name;
        UsbfsTestbed::Descriptors descriptors;
    };
    const Case cases[] = {
        {"interrupt endpoints only", UsbfsTestbed::Descriptors::NoBulkEndpoint},
        {"configuration cut short", UsbfsTestbed::Descriptors::TruncatedConfiguration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsbfsTestbed testbed;
        testbed.addDevice(DeviceScenario{}, c.descriptors);
        auto backend = start();
        KitDevice device(backend, false);
        // Listed or not (libusb may drop a device whose configuration it cannot read), it never
        // opens, and asking costs no more than a failed open.
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_FALSE(device.open(0));
        EXPECT_FALSE(device.isOpen());
        EXPECT_EQ(device.endpointCount(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
        EXPECT_EQ(testbed.device(0).log().total(), 0u) << "nothing reaches the device";
    }
    // The same device with its real descriptors opens.
    UsbfsTestbed testbed;
    testbed.addDevice(DeviceScenario{});
    auto backend = start();
    KitDevice device(backend);
    EXPECT_TRUE(device.isOpen());
    EXPECT_EQ(device.endpointCount(), 3);
}

TEST(UsbKitLibusb, StartsAndListsOnlyTheCamerasIds) {
    std::string error;
    auto backend = LibusbBackend::create(error);
    if (!backend) {
        GTEST_SKIP() << "libusb unavailable here: " << error;
    }
    KitDevice device(backend, false);
    const int count = device.deviceCount();
    for (const DeviceInfo& info : backend->devices()) {
        EXPECT_TRUE(DeviceIdTable::find(info.vendorId, info.productId).has_value());
    }
    if (count == 0) {
        EXPECT_FALSE(device.open(0));
        EXPECT_FALSE(device.isOpen());
        EXPECT_EQ(device.endpointCount(), 0);
        return;
    }
    ASSERT_TRUE(device.open(0));
    EXPECT_GE(device.endpointCount(), 1);
    EXPECT_EQ(device.endpoint(0)->kind(), EndpointKind::Control);
}

} // namespace
