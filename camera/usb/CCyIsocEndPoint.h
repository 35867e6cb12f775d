#pragma once

#include "camera/usb/CCyUSBEndPoint.h"

namespace lumetra::usb {

// Isochronous endpoints are listed so that endpoint counts and addresses match the device, but
// the camera uses none; transfers on them are refused.
class CCyIsocEndPoint : public CCyUSBEndPoint {
public:
    using CCyUSBEndPoint::CCyUSBEndPoint;

    TransferContext beginTransfer(std::uint8_t* buffer, int length,
                                  Overlapped& overlapped) override;
    bool transfer(std::uint8_t* buffer, int& length) override;
};

} // namespace lumetra::usb
