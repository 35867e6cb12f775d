/*
 * Interrupt endpoints take all their transfer behaviour from the base class.
 */
#pragma once

#include "camera/usb/CCyUSBEndPoint.h"

namespace lumetra::usb {

class CCyInterruptEndPoint : public CCyUSBEndPoint {
public:
    using CCyUSBEndPoint::CCyUSBEndPoint;
};

} // namespace lumetra::usb
