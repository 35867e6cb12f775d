/*
 * Binds a shared simulated device to one enumeration number behind the general connection
 * interface; the device itself does the work and outlives any connection to it.
 */
#pragma once

#include "camera/usb/DeviceConnection.h"

#include <memory>

namespace lumetra::simulators {

class SimulatedDevice;

// A kit device's hold on one enumeration of a simulated device.
class SimulatedConnection : public usb::DeviceConnection {
public:
    SimulatedConnection(std::shared_ptr<SimulatedDevice> device, std::uint64_t enumeration);

    usb::DeviceInfo info() const override { return m_info; }
    std::vector<usb::EndpointDescriptor> endpoints() const override;
    int submit(const usb::TransferContext& transfer) override;
    void cancel(const usb::TransferContext& transfer) override;
    std::size_t abort(std::uint8_t endpointAddress) override;
    int clearHalt(std::uint8_t endpointAddress) override;
    int control(const usb::ControlSetup& setup, std::uint8_t* data, std::size_t& length,
                std::chrono::milliseconds timeout) override;
    int reset() override;
    bool isPresent() const override;

private:
    // Must stay declared before m_info: members are initialised in this order, and the constructor
    // fills m_info by calling through m_device.
    std::shared_ptr<SimulatedDevice> m_device;
    std::uint64_t m_enumeration;
    usb::DeviceInfo m_info;
};

} // namespace lumetra::simulators
