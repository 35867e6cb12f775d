/*
 * Forwards the host's calls to the shared device, mostly with the enumeration number this
 * connection was opened with, so that the device can refuse a connection left over from before a
 * replug.
 */
#include "simulators/SimulatedConnection.h"

#include "simulators/SimulatedDevice.h"

namespace lumetra::simulators {

// The info is read through m_device, not through the parameter, which has already been moved from.
SimulatedConnection::SimulatedConnection(std::shared_ptr<SimulatedDevice> device,
                                         std::uint64_t enumeration)
    : m_device(std::move(device)), m_enumeration(enumeration), m_info(m_device->info()) {}

std::vector<usb::EndpointDescriptor> SimulatedConnection::endpoints() const {
    return m_device->endpoints(m_enumeration);
}

int SimulatedConnection::submit(const usb::TransferContext& transfer) {
    return m_device->submit(m_enumeration, transfer);
}

// No enumeration is needed here: the device looks for this very transfer among those still
// waiting.
void SimulatedConnection::cancel(const usb::TransferContext& transfer) {
    m_device->cancel(transfer);
}

std::size_t SimulatedConnection::abort(std::uint8_t endpointAddress) {
    return m_device->abort(endpointAddress);
}

int SimulatedConnection::clearHalt(std::uint8_t endpointAddress) {
    return m_device->clearHalt(m_enumeration, endpointAddress);
}

int SimulatedConnection::control(const usb::ControlSetup& setup, std::uint8_t* data,
                                 std::size_t& length, std::chrono::milliseconds) {
    return m_device->control(m_enumeration, setup, data, length);
}

int SimulatedConnection::reset() {
    return m_device->reset(m_enumeration);
}

bool SimulatedConnection::isPresent() const {
    return m_device->isPresent(m_enumeration);
}

} // namespace lumetra::simulators
