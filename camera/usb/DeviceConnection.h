#pragma once

#include "camera/usb/PendingTransfer.h"
#include "camera/usb/UsbTypes.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace lumetra::usb {

// The eight setup bytes of a control transfer, without the length (taken from the buffer).
struct ControlSetup {
    std::uint8_t requestType = 0; // bmRequestType: direction, type, recipient
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
};

// One opened device as a back end sees it. Error results are the codes of UsbTypes.h (0 = done).
// Every operation is thread-safe. After the device has left the bus every queued transfer is
// completed with error::kNoDevice and every further call fails with it.
class DeviceConnection {
public:
    virtual ~DeviceConnection() = default;

    virtual DeviceInfo info() const = 0;
    // The endpoints of the interface, control endpoint excluded, in descriptor order.
    virtual std::vector<EndpointDescriptor> endpoints() const = 0;

    // Queues a transfer on its endpoint; 0 when queued. The back end completes it exactly once.
    virtual int submit(const TransferContext& transfer) = 0;
    // Cancels one queued transfer and returns once its completion has run.
    virtual void cancel(const TransferContext& transfer) = 0;
    // Cancels every queued transfer of the endpoint and returns once all their completions have
    // run; the result is how many were still queued.
    virtual std::size_t abort(std::uint8_t endpointAddress) = 0;
    // Clears a halt (stall) of the endpoint.
    virtual int clearHalt(std::uint8_t endpointAddress) = 0;
    // A synchronous control transfer; length is the data length in, the bytes moved out.
    virtual int control(const ControlSetup& setup, std::uint8_t* data, std::size_t& length,
                        std::chrono::milliseconds timeout) = 0;
    // Resets the device's port. The device usually re-enumerates.
    virtual int reset() = 0;
    // False once the device has left the bus.
    virtual bool isPresent() const = 0;
};

} // namespace lumetra::usb
