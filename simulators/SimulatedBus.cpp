/*
 * Keeps the simulated devices in slot order and presents the plugged, recognised ones to the USB
 * code by index. Devices are started as they are added and report hot-plug events through a
 * callback that holds the bus weakly. The mutex guards the device list; starting, opening,
 * resetting and shutting down devices happen after it is released.
 */
#include "simulators/SimulatedBus.h"

#include "camera/usb/DeviceIdTable.h"
#include "platform/ThreadName.h"
#include "simulators/SimulatedConnection.h"

#include <algorithm>
#include <thread>

namespace lumetra::simulators {

std::shared_ptr<SimulatedBus> SimulatedBus::create(const SimulatorScenario& scenario) {
    auto bus = std::make_shared<SimulatedBus>();
    for (const DeviceScenario& device : scenario.devices) {
        bus->addDevice(device);
    }
    return bus;
}

std::shared_ptr<SimulatedBus> SimulatedBus::createDefault() {
    return create(SimulatorScenario::defaultScenario());
}

std::shared_ptr<SimulatedBus> SimulatedBus::createEmpty() {
    return create(SimulatorScenario{});
}

std::shared_ptr<SimulatedBus> SimulatedBus::createFromScenarioFile(const std::string& path,
                                                                   std::string& error) {
    auto scenario = SimulatorScenario::load(path, error);
    if (!scenario) {
        return nullptr;
    }
    return create(*scenario);
}

SimulatedBus::~SimulatedBus() {
    std::vector<std::shared_ptr<SimulatedDevice>> devices;
    {
        std::lock_guard lock(m_mutex);
        devices = std::move(m_devices);
    }
    const bool onADevicesWorker =
        std::any_of(devices.begin(), devices.end(),
                    [](const auto& device) { return device->onWorkerThread(); });
    if (!onADevicesWorker) {
        for (const auto& device : devices) {
            device->shutdown();
        }
        return;
    }
    // The last owner let go while a device's worker was reporting a hot-plug event, so this runs
    // on that worker, which cannot wait for itself. The devices are ended and released on a
    // thread of their own once that worker has returned from its report.
    std::thread([devices = std::move(devices)] {
        lumetra::platform::nameThisThread("sim-shutdown");
        for (const auto& device : devices) {
            device->shutdown();
        }
    }).detach();
}

SimulatedDevice& SimulatedBus::addDevice(const DeviceScenario& scenario) {
    std::shared_ptr<SimulatedDevice> device;
    {
        std::lock_guard lock(m_mutex);
        // Taking the slot number and appending under one lock keeps the number equal to the
        // device's index in the list.
        const int slot = static_cast<int>(m_devices.size());
        // A strong pointer here would form a cycle from bus to device to callback and back, and
        // the bus would never be destroyed. shared_from_this() needs a bus already owned by a
        // shared_ptr, which is why create() uses make_shared before it adds devices.
        std::weak_ptr<SimulatedBus> self =
            std::static_pointer_cast<SimulatedBus>(shared_from_this());
        device = std::make_shared<SimulatedDevice>(scenario, slot,
                                                   [self](const usb::HotplugEvent& event) {
                                                       if (auto bus = self.lock()) {
                                                           bus->notifyHotplug(event);
                                                       }
                                                   });
        m_devices.push_back(device);
    }
    // The lock is released first because m_mutex is not recursive: a hot-plug handler that asked
    // the bus for its devices on this thread would deadlock.
    device->start();
    return *device;
}

std::size_t SimulatedBus::slotCount() const {
    std::lock_guard lock(m_mutex);
    return m_devices.size();
}

SimulatedDevice& SimulatedBus::device(std::size_t slot) {
    std::lock_guard lock(m_mutex);
    // The reference stays valid after the lock is released, because devices leave the list only in
    // the destructor. at() throws std::out_of_range for a slot that does not exist.
    return *m_devices.at(slot);
}

// Counts index down over the accepted devices: with slots 0 and 2 plugged and recognised and slot
// 1 unplugged, index 1 gives slot 2. The conditions must match those in devices(), or an index
// taken from that list would reach another device. Plugging or unplugging between the two calls
// shifts the numbering.
std::shared_ptr<SimulatedDevice> SimulatedBus::visible(std::size_t index) {
    std::lock_guard lock(m_mutex);
    for (const auto& device : m_devices) {
        if (!device->isPlugged()) {
            continue;
        }
        const auto info = device->info();
        if (!usb::DeviceIdTable::find(info.vendorId, info.productId)) {
            continue;
        }
        if (index == 0) {
            return device;
        }
        --index;
    }
    return nullptr;
}

std::vector<usb::DeviceInfo> SimulatedBus::devices() {
    std::vector<usb::DeviceInfo> result;
    std::lock_guard lock(m_mutex);
    for (const auto& device : m_devices) {
        if (!device->isPlugged()) {
            continue;
        }
        auto info = device->info();
        if (usb::DeviceIdTable::find(info.vendorId, info.productId)) {
            result.push_back(std::move(info));
        }
    }
    return result;
}

std::shared_ptr<usb::DeviceConnection> SimulatedBus::open(std::size_t index, int& error) {
    auto device = visible(index);
    if (!device) {
        error = usb::error::kNoDevice;
        return nullptr;
    }
    std::uint64_t enumeration = 0;
    error = device->open(enumeration);
    if (error != usb::error::kNone) {
        return nullptr;
    }
    return std::make_shared<SimulatedConnection>(device, enumeration);
}

int SimulatedBus::resetDevice(std::size_t index) {
    // No connection supplies an enumeration number here, so the device's current count is passed
    // instead.
    auto device = visible(index);
    if (!device) {
        return usb::error::kNoDevice;
    }
    // A reset reaches the device even while opening it fails.
    return device->reset(device->enumerations());
}

} // namespace lumetra::simulators
