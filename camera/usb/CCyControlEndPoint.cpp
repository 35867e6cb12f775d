/*
 * Sends control requests on endpoint 0 and waits for each to finish. The setters fill one shared
 * set of setup fields that keep their values between calls, and transfer() copies them into a
 * local packet, while vendorRequest() builds its packet from its arguments alone. Both end in
 * send(), which checks the buffer, passes the packet to the connection and records the result as
 * the last error.
 */
#include "camera/usb/CCyControlEndPoint.h"

namespace lumetra::usb {

namespace {

// Longest data stage the kit sends in one control transfer.
constexpr int kMaxControlLength = 65535;

} // namespace

CCyControlEndPoint::CCyControlEndPoint(std::shared_ptr<DeviceConnection> connection)
    : CCyUSBEndPoint(std::move(connection), EndpointDescriptor{0, EndpointKind::Control, 512}) {}

void CCyControlEndPoint::setDirection(Direction direction) {
    std::lock_guard lock(m_setupMutex);
    m_direction = direction;
}

void CCyControlEndPoint::setRequestType(RequestType type) {
    std::lock_guard lock(m_setupMutex);
    m_type = type;
}

void CCyControlEndPoint::setRecipient(Recipient recipient) {
    std::lock_guard lock(m_setupMutex);
    m_recipient = recipient;
}

void CCyControlEndPoint::setRequest(std::uint8_t request) {
    std::lock_guard lock(m_setupMutex);
    m_request = request;
}

void CCyControlEndPoint::setValue(std::uint16_t value) {
    std::lock_guard lock(m_setupMutex);
    m_value = value;
}

void CCyControlEndPoint::setIndex(std::uint16_t index) {
    std::lock_guard lock(m_setupMutex);
    m_index = index;
}

bool CCyControlEndPoint::transfer(std::uint8_t* buffer, int& length) {
    ControlSetup setup;
    {
        // Held only for the copy, so the setters need not wait while the request is on the bus.
        std::lock_guard lock(m_setupMutex);
        // Direction is bit 7, type bits 5 and 6, recipient the low bits: Out, Vendor, Device gives
        // 2 << 5 = 0x40, and In makes it 0xC0.
        setup.requestType = static_cast<std::uint8_t>((m_direction == Direction::In ? 0x80 : 0x00) |
                                                      (static_cast<int>(m_type) << 5) |
                                                      static_cast<int>(m_recipient));
        setup.request = m_request;
        setup.value = m_value;
        setup.index = m_index;
    }
    return send(setup, buffer, length);
}

bool CCyControlEndPoint::vendorRequest(Direction direction, std::uint8_t request,
                                       std::uint16_t value, std::uint16_t index,
                                       std::uint8_t* buffer, int& length) {
    ControlSetup setup;
    setup.requestType = direction == Direction::In ? 0xC0 : 0x40;
    setup.request = request;
    setup.value = value;
    setup.index = index;
    return send(setup, buffer, length);
}

bool CCyControlEndPoint::send(const ControlSetup& setup, std::uint8_t* buffer, int& length) {
    // A null buffer is accepted with length 0, a request without a data stage.
    if (length < 0 || length > kMaxControlLength || (length > 0 && buffer == nullptr)) {
        length = 0;
        setLastError(error::kInvalidParameter);
        return false;
    }
    auto moved = static_cast<std::size_t>(length);
    const int result =
        connection().control(setup, buffer, moved, std::chrono::milliseconds(timeout()));
    // Written back on failure too. A short answer still succeeds here, unlike in the base class's
    // transfer().
    length = static_cast<int>(moved);
    setLastError(result);
    return result == error::kNone;
}

TransferContext CCyControlEndPoint::beginTransfer(std::uint8_t*, int, Overlapped&) {
    setLastError(error::kInvalidParameter);
    return nullptr;
}

} // namespace lumetra::usb
