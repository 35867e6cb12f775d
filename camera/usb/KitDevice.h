#pragma once

#include "camera/usb/CCyControlEndPoint.h"
#include "camera/usb/CCyUSBEndPoint.h"
#include "camera/usb/DeviceConnection.h"
#include "camera/usb/UsbBackend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumetra::usb {

// The kit device: a view of the bus (UsbBackend) that opens one of its devices by index and lists
// that device's endpoints. Entry 0 of the endpoint list is the control endpoint, then the
// interface's endpoints in descriptor order. Not thread-safe itself (one owner); its endpoints
// are.
class KitDevice {
public:
    // On the bus of this run; with openFirst, device 0 is opened at once when there is one.
    explicit KitDevice(bool openFirst = true);
    explicit KitDevice(std::shared_ptr<UsbBackend> backend, bool openFirst = true);
    virtual ~KitDevice();
    KitDevice(const KitDevice&) = delete;
    KitDevice& operator=(const KitDevice&) = delete;

    // Devices present on the bus (those of the id table that are not busy), at most 255.
    std::uint8_t deviceCount() const;

    // Opens device number index (0-based), closing the one open before. True on success: the
    // handle is then valid, the endpoint list built and the link speed known.
    bool open(std::uint8_t index);
    void close();
    // Whether the last open left a usable handle.
    bool isOpen() const { return m_connection != nullptr; }
    // Resets the open device, or else the device of the last open attempt.
    bool reset();

    int endpointCount() const { return static_cast<int>(m_endpoints.size()); }
    // Null outside 0 .. endpointCount() - 1.
    CCyUSBEndPoint* endpoint(int index) const;
    CCyControlEndPoint* controlEndpoint() const { return m_control; }
    // The first bulk endpoint of that direction, or null.
    CCyUSBEndPoint* bulkInEndpoint() const;
    CCyUSBEndPoint* bulkOutEndpoint() const;

    bool isSuperSpeed() const { return m_info.speed == LinkSpeed::Super; }
    LinkSpeed linkSpeed() const { return m_info.speed; }
    // "BootLoader", "BulkloopExample", ... from the id table; empty when nothing is open.
    const std::string& friendlyName() const { return m_info.friendlyName; }
    std::uint16_t vendorId() const { return m_info.vendorId; }
    std::uint16_t productId() const { return m_info.productId; }
    // Still on the bus (false once the open device was unplugged).
    bool isPresent() const;
    int lastError() const { return m_lastError; }

    const std::shared_ptr<UsbBackend>& backend() const { return m_backend; }

private:
    std::shared_ptr<UsbBackend> m_backend;
    std::shared_ptr<DeviceConnection> m_connection;
    std::vector<std::unique_ptr<CCyUSBEndPoint>> m_endpoints;
    CCyControlEndPoint* m_control = nullptr;
    DeviceInfo m_info;
    int m_lastIndex = 0;
    int m_lastError = error::kNone;
};

} // namespace lumetra::usb
