#pragma once

#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedDevice.h"
#include "simulators/SimulatorScenario.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra::simulators {

// The simulated USB bus: the devices of a scenario behind the kit's back-end interface. A real
// part of the program (LUMETRA_SIMULATE), and the bus every kit and camera test runs on.
class SimulatedBus : public usb::UsbBackend {
public:
    static std::shared_ptr<SimulatedBus> create(const SimulatorScenario& scenario);
    // One camera: 2048 x 2048 sensor, serial "123456", firmware 1.70, SuperSpeed, centred beam.
    static std::shared_ptr<SimulatedBus> createDefault();
    static std::shared_ptr<SimulatedBus> createEmpty();
    // Null with error set when the file is not a valid scenario.
    static std::shared_ptr<SimulatedBus> createFromScenarioFile(const std::string& path,
                                                                std::string& error);
    ~SimulatedBus() override;

    std::vector<usb::DeviceInfo> devices() override;
    std::shared_ptr<usb::DeviceConnection> open(std::size_t index, int& error) override;
    int resetDevice(std::size_t index) override;

    // Devices by scenario slot, plugged or not.
    std::size_t slotCount() const;
    SimulatedDevice& device(std::size_t slot);
    // Plugs in one more device.
    SimulatedDevice& addDevice(const DeviceScenario& scenario);

    SimulatedBus() = default;

private:
    // The device behind kit index n (plugged devices the id table accepts, in slot order).
    std::shared_ptr<SimulatedDevice> visible(std::size_t index);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<SimulatedDevice>> m_devices;
};

} // namespace lumetra::simulators
