/*
 * Refuses both kinds of transfer before anything reaches the connection, leaving invalid parameter
 * as the last error.
 */
#include "camera/usb/CCyIsocEndPoint.h"

namespace lumetra::usb {

TransferContext CCyIsocEndPoint::beginTransfer(std::uint8_t*, int, Overlapped&) {
    setLastError(error::kInvalidParameter);
    return nullptr;
}

bool CCyIsocEndPoint::transfer(std::uint8_t*, int& length) {
    length = 0;
    setLastError(error::kInvalidParameter);
    return false;
}

} // namespace lumetra::usb
