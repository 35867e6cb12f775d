#pragma once

#include "camera/usb/CCyUSBEndPoint.h"

#include <cstdint>
#include <mutex>

namespace lumetra::usb {

// Endpoint 0. A transfer is described by the setup fields set beforehand, then sent with
// transfer() (synchronous, within timeout()); asynchronous transfers are refused.
class CCyControlEndPoint : public CCyUSBEndPoint {
public:
    enum class Direction { Out, In };
    enum class RequestType { Standard = 0, Class = 1, Vendor = 2 };
    enum class Recipient { Device = 0, Interface = 1, Endpoint = 2, Other = 3 };

    explicit CCyControlEndPoint(std::shared_ptr<DeviceConnection> connection);

    void setDirection(Direction direction);
    void setRequestType(RequestType type);
    void setRecipient(Recipient recipient);
    void setRequest(std::uint8_t request);
    void setValue(std::uint16_t value);
    void setIndex(std::uint16_t index);

    // Sends the request set above: length bytes out, or up to length bytes in.
    bool transfer(std::uint8_t* buffer, int& length) override;
    // One whole vendor request to the device in a single call (no shared setup state).
    bool vendorRequest(Direction direction, std::uint8_t request, std::uint16_t value,
                       std::uint16_t index, std::uint8_t* buffer, int& length);

    TransferContext beginTransfer(std::uint8_t* buffer, int length,
                                  Overlapped& overlapped) override;

private:
    bool send(const ControlSetup& setup, std::uint8_t* buffer, int& length);

    std::mutex m_setupMutex;
    Direction m_direction = Direction::Out;
    RequestType m_type = RequestType::Vendor;
    Recipient m_recipient = Recipient::Device;
    std::uint8_t m_request = 0;
    std::uint16_t m_value = 0;
    std::uint16_t m_index = 0;
};

} // namespace lumetra::usb
