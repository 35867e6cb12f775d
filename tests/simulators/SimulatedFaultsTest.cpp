/*
 * Runs device faults and flash programming against an in-memory USB bus, driving it through the
 * same KitDevice and endpoint calls that a real device would get. A test describes a device in a
 * scenario, builds a bus from it, opens a KitDevice on that bus and then checks both what the host
 * sees and what the simulator holds. Frame tests go through the bulk endpoints, while programmer
 * tests go through vendor requests on the control endpoint. Hot-plug events come by callback, so a
 * recorder has to be subscribed before the event it is to catch.
 */
#include "camera/usb/CCyControlEndPoint.h"
#include "camera/usb/KitDevice.h"
#include "simulators/SimulatedBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

using namespace lumetra::simulators;
using namespace lumetra::usb;

// An upper bound for waits that should succeed. They end as soon as their condition holds, so the
// full minute passes only when something fails.
constexpr auto kSlow = std::chrono::seconds(60);

// Records the bus's hot-plug events for a test to await.
class EventRecorder {
public:
    explicit EventRecorder(UsbBackend& bus)
        : m_subscription(bus.subscribe([this](const HotplugEvent& event) {
              std::lock_guard lock(m_mutex);
              m_events.push_back(event.kind);
              m_changed.notify_all();
          })) {}

    // The count is a total since construction, not since the last call, so a test waits for 1 and
    // later for 2. Events that came before the call count too, and false means the time ran out.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kSlow, [&] { return m_events.size() >= count; });
    }
    // Returns a copy taken under the lock, so the caller can index it while the callback goes on
    // adding events.
    std::vector<HotplugEventKind> events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<HotplugEventKind> m_events;
    // Must stay the last member: its callback uses the mutex, condition and vector, which are
    // therefore built before it and destroyed after it.
    HotplugSubscription m_subscription;
};

// Puts one device on a new bus, where the tests reach it as device 0.
std::shared_ptr<SimulatedBus> busOf(const DeviceScenario& device) {
    SimulatorScenario scenario;
    scenario.devices.push_back(device);
    return SimulatedBus::create(scenario);
}

// Asks for a frame of 64 lines and reads it with synchronous packet-sized reads.
struct FrameResult {
    std::size_t bytes = 0;
    int error = 0;
};

// Reads are awaited generously, so that a busy machine does not cut a frame short. A frame meant
// to end early is told by `sender` and `sentBytes`: once that many bytes have come and the
// simulator counts the frame as sent, nothing more is on its way, and the next read is awaited
// only briefly, to see it time out.
FrameResult grab64(KitDevice& device, const SimulatedDevice* sender = nullptr,
                   std::size_t sentBytes = 0) {
    // The same block is sent three times: with byte 128 clear, then set before the reads, then
    // clear again after them. Only that byte changes between the sends.
    std::array<std::uint8_t, 256> block{};
    block[1] = 64;
    block[42] = 1;
    block[134] = 1;
    block[140] = 1;
    int length = 256;
    device.bulkOutEndpoint()->transfer(block.data(), length);
    block[128] = 1;
    // The length is passed by reference and may come back changed, so it is set again before each
    // transfer.
    length = 256;
    device.bulkOutEndpoint()->transfer(block.data(), length);
    CCyUSBEndPoint& in = *device.bulkInEndpoint();
    in.setTimeout(static_cast<std::uint32_t>(std::chrono::milliseconds(kSlow).count()));
    const std::uint64_t sentBefore = sender ? sender->framesSent() : 0;
    FrameResult result;
    std::vector<std::uint8_t> buffer(in.maxPacketSize());
    while (result.bytes < 64 * 4096) {
        // The comparison is for equality, so sentBytes has to be a total that the packet-sized
        // reads land on exactly. For a short frame that is 32 * 4096 = 131072 bytes, half of the
        // 262144 the loop asks for.
        if (sender && result.bytes == sentBytes) {
            EXPECT_TRUE(sender->waitForFrames(sentBefore + 1, kSlow))
                << "the simulator did not count the frame as sent after " << sentBytes << " bytes";
            in.setTimeout(200);
        }
        int moved = in.maxPacketSize();
        const bool ok = in.transfer(buffer.data(), moved);
        // Added before the result is checked, so bytes delivered by a failing read are counted as
        // well.
        result.bytes += static_cast<std::size_t>(moved);
        if (!ok) {
            result.error = in.lastError();
            break;
        }
    }
    block[128] = 0;
    length = 256;
    device.bulkOutEndpoint()->transfer(block.data(), length);
    return result;
}

TEST(SimulatedFaults, InjectedFaultsHitTheNextFrame) {
    struct Case {
        FaultKind kind;
        std::size_t bytes;
        int error;
    };
    const Case cases[] = {
        {FaultKind::ShortFrame, 32 * 4096, error::kTimeout},
        {FaultKind::TransferError, 0, error::kGeneralFailure},
        {FaultKind::Stall, 0, error::kStall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SimulatorScenario::faultName(c.kind));
        // Each case gets its own bus and device, so no fault or endpoint state carries over from
        // the case before.
        auto bus = busOf(DeviceScenario{});
        KitDevice device(bus);
        bus->device(0).injectFault(c.kind);
        // Only the short frame ends in silence, and naming the sender keeps its last read from
        // waiting the full minute. The other faults make a read fail outright, before any byte has
        // come.
        const FrameResult faulty = c.kind == FaultKind::ShortFrame
                                       ? grab64(device, &bus->device(0), c.bytes)
                                       : grab64(device);
        EXPECT_EQ(faulty.bytes, c.bytes);
        EXPECT_EQ(faulty.error, c.error);
        // A stalled USB endpoint stays halted until it is cleared, so the pipe is reset before
        // another frame is asked for.
        device.bulkInEndpoint()->reset();
        // One fault, one frame: the next one is whole again.
        const FrameResult next = grab64(device);
        EXPECT_EQ(next.bytes, 64u * 4096u);
        EXPECT_EQ(next.error, 0);
    }
}

TEST(SimulatedFaults, ScenarioUnplugsAfterFramesAndTestReplugs) {
    DeviceScenario scenario;
    FaultScenario unplug;
    unplug.kind = FaultKind::Unplug;
    // Two whole frames must get through first, so both grabs below expect every byte and the
    // device leaves after the second.
    unplug.afterFrames = 2;
    scenario.faults.push_back(unplug);
    auto bus = busOf(scenario);
    EventRecorder recorder(*bus);
    KitDevice device(bus);
    EXPECT_EQ(grab64(device).bytes, 64u * 4096u);
    EXPECT_EQ(grab64(device).bytes, 64u * 4096u);
    ASSERT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(recorder.events()[0], HotplugEventKind::Left);
    EXPECT_FALSE(device.isPresent());
    EXPECT_EQ(grab64(device).error, error::kNoDevice);

    bus->device(0).replug();
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.events()[1], HotplugEventKind::Arrived);
    // The device is opened again by index after the replug, before the next frame is asked for.
    ASSERT_TRUE(device.open(0));
    EXPECT_EQ(grab64(device).bytes, 64u * 4096u);
}

TEST(SimulatedFaults, TimedFaultsFireFromTheScenario) {
    DeviceScenario scenario;
    FaultScenario unplug;
    unplug.kind = FaultKind::Unplug;
    unplug.afterMs = 1;
    FaultScenario replug;
    replug.kind = FaultKind::Replug;
    replug.afterMs = 2;
    scenario.faults = {unplug, replug};
    // The bus starts empty so that the recorder can subscribe first. With triggers at 1 and 2 ms,
    // a device present from the start could leave before anyone was listening.
    auto bus = SimulatedBus::create(SimulatorScenario{});
    EventRecorder recorder(*bus);
    bus->addDevice(scenario);
    ASSERT_TRUE(recorder.waitFor(2));
    EXPECT_EQ(recorder.events()[0], HotplugEventKind::Left);
    EXPECT_EQ(recorder.events()[1], HotplugEventKind::Arrived);
    // One enumeration for the first attachment and one for the replug.
    EXPECT_EQ(bus->device(0).enumerations(), 2u);
}

TEST(SimulatedFaults, ABootLoaderReplugsAsABootLoader) {
    DeviceScenario scenario;
    scenario.state = DeviceState::BootLoader;
    auto bus = busOf(scenario);
    bus->device(0).unplug();
    bus->device(0).replug();
    EXPECT_TRUE(bus->device(0).waitForState(DeviceState::BootLoader, kSlow));
}

class SimulatedProgrammerTest : public ::testing::Test {
protected:
    void SetUp() override { start(programmer()); }
    static DeviceScenario programmer() {
        DeviceScenario scenario;
        scenario.state = DeviceState::Programmer;
        return scenario;
    }
    // Can be called again within a test to swap in another scenario. The old device is released
    // before its bus is replaced, and the control pointer is fetched anew because it belongs to
    // the device.
    void start(const DeviceScenario& scenario) {
        device.reset();
        bus = busOf(scenario);
        device = std::make_unique<KitDevice>(bus);
        ASSERT_TRUE(device->isOpen());
        control = device->controlEndpoint();
    }
    // The page number travels in the index field and the data is one full page, so page 5 covers
    // flash bytes 1280 to 1535.
    bool writePage(std::uint16_t page, std::uint8_t fill) {
        std::array<std::uint8_t, 256> bytes;
        bytes.fill(fill);
        int length = 256;
        return request(Direction::Out, 0xC2, 0, page, bytes.data(), length);
    }
    bool identify() {
        std::array<std::uint8_t, 512> reply{};
        int length = 512;
        return request(Direction::In, 0xB0, 0, 0, reply.data(), length);
    }
    // Sets every field on each call, because the endpoint object is shared by all requests and
    // would otherwise carry over values from the one before.
    bool request(CCyControlEndPoint::Direction direction, std::uint8_t code, std::uint16_t value,
                 std::uint16_t index, std::uint8_t* data, int& length) {
        control->setRecipient(CCyControlEndPoint::Recipient::Device);
        control->setRequestType(CCyControlEndPoint::RequestType::Vendor);
        control->setDirection(direction);
        control->setRequest(code);
        control->setValue(value);
        control->setIndex(index);
        return control->transfer(data, length);
    }

    std::shared_ptr<SimulatedBus> bus;
    std::unique_ptr<KitDevice> device;
    CCyControlEndPoint* control = nullptr;
    using Direction = CCyControlEndPoint::Direction;
};

TEST_F(SimulatedProgrammerTest, IdentifiesItself) {
    // Zero-filled, so the text compared below is terminated even if the reply holds only its
    // letters.
    std::array<std::uint8_t, 512> reply{};
    int length = 512;
    ASSERT_TRUE(request(Direction::In, 0xB0, 0, 0, reply.data(), length));
    EXPECT_STREQ(reinterpret_cast<const char*>(reply.data()), "FX3PROG");
    EXPECT_EQ(device->friendlyName(), "FlashProgrammer");
    EXPECT_EQ(device->endpointCount(), 1);
}

TEST_F(SimulatedProgrammerTest, ErasesWithABusyStatusAndWritesPages) {
    std::array<std::uint8_t, 256> page{};
    for (std::size_t i = 0; i < page.size(); ++i) {
        // Every byte value occurs once, so a shifted or misplaced byte shows up in the comparison.
        page[i] = static_cast<std::uint8_t>(i);
    }
    int length = 256;
    ASSERT_TRUE(request(Direction::Out, 0xC2, 0, 300, page.data(), length));
    int none = 0;
    ASSERT_TRUE(request(Direction::Out, 0xC4, 1, 1, nullptr, none)); // page 300 is in sector 1
    int polls = 0;
    // Starts as busy so that the loop asks at least once. The limit of 100 polls turns an erase
    // that never ends into a failure instead of a hang.
    std::uint8_t status = 1;
    while (status != 0 && polls < 100) {
        int one = 1;
        ASSERT_TRUE(request(Direction::In, 0xC4, 0, 0, &status, one));
        ++polls;
    }
    // The busy answers plus the final one that reports zero.
    EXPECT_EQ(polls, SimulatedProgrammer::kBusyPolls + 1);
    auto flash = bus->device(0).flash();
    // This byte held 7 after the first write, so 0xFF shows that the erase really cleared it.
    EXPECT_EQ(flash[300 * 256 + 7], 0xFF);
    length = 256;
    ASSERT_TRUE(request(Direction::Out, 0xC2, 0, 300, page.data(), length));
    flash = bus->device(0).flash();
    EXPECT_TRUE(std::equal(page.begin(), page.end(), flash.begin() + 300 * 256));
    EXPECT_EQ(flash[301 * 256], 0xFF);
}

TEST_F(SimulatedProgrammerTest, RefusesRequestsOutsideTheFlash) {
    std::array<std::uint8_t, 256> page{};
    int length = 256;
    // Page numbers count from 0, and page 16384 would start at byte 4194304, which has to be
    // refused as past the end. Sector 64 below is the same kind of limit for erasing.
    EXPECT_FALSE(request(Direction::Out, 0xC2, 0, 16384, page.data(), length));
    EXPECT_EQ(control->lastError(), error::kStall);
    int none = 0;
    EXPECT_FALSE(request(Direction::Out, 0xC4, 1, 64, nullptr, none));
    // A page write must carry the full 256 bytes, so a shorter one is refused even at a valid
    // page.
    length = 100;
    EXPECT_FALSE(request(Direction::Out, 0xC2, 0, 0, page.data(), length));
    length = 4;
    EXPECT_FALSE(request(Direction::In, 0x99, 0, 0, page.data(), length));
}

TEST_F(SimulatedProgrammerTest, ATransferErrorFailsItsNextRequestOnly) {
    bus->device(0).injectFault(FaultKind::TransferError);
    EXPECT_FALSE(writePage(7, 0x00));
    EXPECT_EQ(control->lastError(), error::kGeneralFailure);
    EXPECT_EQ(bus->device(0).flash()[7 * 256], 0xFF); // the page never reached the flash
    EXPECT_TRUE(writePage(7, 0x00));
    EXPECT_EQ(bus->device(0).flash()[7 * 256], 0x00);
    EXPECT_TRUE(identify());
}

TEST_F(SimulatedProgrammerTest, ABadStatusKeepsTheEraseBusy) {
    bus->device(0).injectFault(FaultKind::BadStatus);
    int none = 0;
    ASSERT_TRUE(request(Direction::Out, 0xC4, 1, 0, nullptr, none));
    // Ten times the poll limit of the ordinary erase test, so a merely slow erase would not pass
    // for a stuck one.
    for (int poll = 0; poll < 1000; ++poll) {
        // Preset to zero, so a request that succeeded without filling in the status would fail the
        // check.
        std::uint8_t status = 0;
        int one = 1;
        ASSERT_TRUE(request(Direction::In, 0xC4, 0, 0, &status, one));
        ASSERT_EQ(status, 1) << "poll " << poll;
    }
}

TEST_F(SimulatedProgrammerTest, APageTriggerFiresAsThatManyPagesAreWritten) {
    DeviceScenario scenario = programmer();
    FaultScenario fault;
    fault.kind = FaultKind::TransferError;
    fault.afterPages = 3;
    scenario.faults.push_back(fault);
    // Replaces the plain programmer that SetUp has already started.
    start(scenario);
    EXPECT_TRUE(identify()); // not a page: the trigger waits
    for (std::uint16_t page = 0; page < 3; ++page) {
        EXPECT_TRUE(writePage(page, 0x11)) << page;
    }
    // Pages 0, 1 and 2 reach the trigger's count of three, so the fault falls on the fourth write.
    EXPECT_FALSE(writePage(3, 0x11));
    EXPECT_TRUE(writePage(3, 0x11)); // it fires once
    EXPECT_TRUE(writePage(4, 0x11));
}

TEST_F(SimulatedProgrammerTest, TheFlashFileIsCreatedErasedKeptCurrentAndReadAgain) {
    // The process id keeps test processes running at the same time from sharing one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("lumetra-flash-" + std::to_string(::getpid()) + ".bin");
    // A leftover file would be loaded instead of created, and the check for an erased start would
    // then depend on its contents.
    std::filesystem::remove(path);
    // Opens the file afresh on each call, so it sees what is on disk at that moment. A missing
    // file gives an empty vector.
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>());
    };
    DeviceScenario scenario = programmer();
    scenario.flashFile = path.string();
    start(scenario);
    auto file = read();
    ASSERT_EQ(file.size(), SimulatedProgrammer::kFlashBytes);
    EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](std::uint8_t b) { return b == 0xFF; }));

    ASSERT_TRUE(writePage(5, 0x5A));
    file = read(); // while the device still runs
    EXPECT_EQ(file[5 * 256], 0x5A);
    EXPECT_EQ(file[5 * 256 + 255], 0x5A);
    EXPECT_EQ(file[6 * 256], 0xFF);

    // A new run of the device starts from what the file holds.
    start(scenario);
    EXPECT_EQ(bus->device(0).flash()[5 * 256], 0x5A);
    int none = 0;
    ASSERT_TRUE(request(Direction::Out, 0xC4, 1, 0, nullptr, none));
    // Sector 0 includes page 5. The file is read without polling the status first, so the erase
    // must already be in it when the request returns.
    EXPECT_EQ(read()[5 * 256], 0xFF);
    std::filesystem::remove(path);
}

} // namespace
