#pragma once

#include "camera/usb/DeviceConnection.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct libusb_device_handle;
struct libusb_transfer;

namespace lumetra::usb {

class LibusbContext;

// An opened, claimed device over libusb. Shared by every kit device that opens the same device,
// so that one program never competes with itself for the claim. Destroying it cancels what is
// still queued and waits for those completions before the device is released.
class LibusbHandle : public DeviceConnection {
public:
    LibusbHandle(std::shared_ptr<LibusbContext> context, libusb_device_handle* handle,
                 DeviceInfo info, std::vector<EndpointDescriptor> endpoints);
    ~LibusbHandle() override;

    DeviceInfo info() const override { return m_info; }
    std::vector<EndpointDescriptor> endpoints() const override { return m_endpoints; }
    int submit(const TransferContext& transfer) override;
    void cancel(const TransferContext& transfer) override;
    std::size_t abort(std::uint8_t endpointAddress) override;
    int clearHalt(std::uint8_t endpointAddress) override;
    int control(const ControlSetup& setup, std::uint8_t* data, std::size_t& length,
                std::chrono::milliseconds timeout) override;
    int reset() override;
    bool isPresent() const override { return m_present.load(); }

    void markGone() { m_present.store(false); }
    // The event thread's completion of one transfer.
    void onCompleted(libusb_transfer* transfer);

    static int translate(int libusbError);

private:
    struct InFlight {
        TransferContext pending;
        libusb_transfer* transfer;
    };
    std::vector<TransferContext> cancelWhere(bool all, std::uint8_t address,
                                             const PendingTransfer* only);

    std::shared_ptr<LibusbContext> m_context;
    libusb_device_handle* m_handle;
    DeviceInfo m_info;
    std::vector<EndpointDescriptor> m_endpoints;
    std::atomic<bool> m_present{true};
    std::mutex m_mutex;
    std::vector<InFlight> m_inFlight;
};

} // namespace lumetra::usb
