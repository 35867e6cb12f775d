/*
 * Opens one device of the bus through the back end and builds the endpoint objects for it. open()
 * fills the connection, the device info and the endpoint list together, and close() empties them
 * together, so isOpen() stands for all of them. Endpoint pointers handed out belong to the list
 * and die with the next open() or close().
 */
#include "camera/usb/KitDevice.h"

#include "camera/usb/CCyBulkEndPoint.h"
#include "camera/usb/CCyInterruptEndPoint.h"
#include "camera/usb/CCyIsocEndPoint.h"

#include <algorithm>

namespace lumetra::usb {

KitDevice::KitDevice(bool openFirst) : KitDevice(UsbBackend::active(), openFirst) {}

KitDevice::KitDevice(std::shared_ptr<UsbBackend> backend, bool openFirst)
    : m_backend(std::move(backend)) {
    if (openFirst && deviceCount() > 0) {
        open(0);
    }
}

KitDevice::~KitDevice() {
    close();
}

std::uint8_t KitDevice::deviceCount() const {
    if (!m_backend) {
        return 0;
    }
    // Clamped before the cast, because 300 devices would otherwise come out as 44.
    return static_cast<std::uint8_t>(std::min<std::size_t>(m_backend->devices().size(), 255));
}

bool KitDevice::open(std::uint8_t index) {
    close();
    // Stored before anything can fail, so that reset() can reach a device that would not open.
    m_lastIndex = index;
    if (!m_backend) {
        m_lastError = error::kNoDevice;
        return false;
    }
    // The variable does not get in the way of error::kNone: a name before :: is not looked up
    // among variables.
    int error = error::kNone;
    std::shared_ptr<DeviceConnection> connection = m_backend->open(index, error);
    if (!connection) {
        // A failed open must not leave lastError() at kNone, even if the back end gave no code.
        m_lastError = error != error::kNone ? error : error::kNoDevice;
        return false;
    }
    m_connection = connection;
    m_info = connection->info();
    auto control = std::make_unique<CCyControlEndPoint>(connection);
    m_control = control.get();
    m_endpoints.push_back(std::move(control));
    for (const EndpointDescriptor& descriptor : connection->endpoints()) {
        switch (descriptor.kind) {
        case EndpointKind::Bulk:
            m_endpoints.push_back(std::make_unique<CCyBulkEndPoint>(connection, descriptor));
            break;
        case EndpointKind::Interrupt:
            m_endpoints.push_back(std::make_unique<CCyInterruptEndPoint>(connection, descriptor));
            break;
        case EndpointKind::Isochronous:
            m_endpoints.push_back(std::make_unique<CCyIsocEndPoint>(connection, descriptor));
            break;
        // Skipped, as entry 0 already is the control endpoint.
        case EndpointKind::Control:
            break;
        }
    }
    m_lastError = error::kNone;
    return true;
}

void KitDevice::close() {
    // Queued transfers are left alone: another kit device may share the connection's claim of
    // the device, and the back end completes or cancels them when the last user lets go.
    m_endpoints.clear();
    m_control = nullptr;
    m_connection.reset();
    m_info = DeviceInfo{};
}

// The connection and the endpoint list are left as they are, even if the device re-enumerates.
bool KitDevice::reset() {
    int result = error::kNoDevice;
    if (m_connection) {
        result = m_connection->reset();
    } else if (m_backend) {
        result = m_backend->resetDevice(static_cast<std::size_t>(m_lastIndex));
    }
    m_lastError = result;
    return result == error::kNone;
}

CCyUSBEndPoint* KitDevice::endpoint(int index) const {
    if (index < 0 || index >= endpointCount()) {
        return nullptr;
    }
    return m_endpoints[static_cast<std::size_t>(index)].get();
}

CCyUSBEndPoint* KitDevice::bulkInEndpoint() const {
    for (const auto& endpoint : m_endpoints) {
        if (endpoint->kind() == EndpointKind::Bulk && endpoint->isIn()) {
            return endpoint.get();
        }
    }
    return nullptr;
}

CCyUSBEndPoint* KitDevice::bulkOutEndpoint() const {
    for (const auto& endpoint : m_endpoints) {
        if (endpoint->kind() == EndpointKind::Bulk && !endpoint->isIn()) {
            return endpoint.get();
        }
    }
    return nullptr;
}

bool KitDevice::isPresent() const {
    return m_connection && m_connection->isPresent();
}

} // namespace lumetra::usb
