#pragma once

#include "camera/usb/DeviceConnection.h"
#include "camera/usb/Overlapped.h"
#include "camera/usb/PendingTransfer.h"
#include "camera/usb/UsbTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace lumetra::usb {

// One endpoint of an opened kit device. Transfers are asynchronous (begin, wait, finish, with a
// per-slot Overlapped record) or synchronous. Every call records its outcome in lastError():
// error::kIoPending while the transfer it handled is still queued.
//
// Thread-safe: a grab thread may wait on its slots while another thread aborts the endpoint.
class CCyUSBEndPoint {
public:
    CCyUSBEndPoint(std::shared_ptr<DeviceConnection> connection, EndpointDescriptor descriptor);
    virtual ~CCyUSBEndPoint();
    CCyUSBEndPoint(const CCyUSBEndPoint&) = delete;
    CCyUSBEndPoint& operator=(const CCyUSBEndPoint&) = delete;

    std::uint8_t address() const { return m_descriptor.address; }
    bool isIn() const { return (m_descriptor.address & 0x80) != 0; }
    EndpointKind kind() const { return m_descriptor.kind; }
    std::uint16_t maxPacketSize() const { return m_descriptor.maxPacketSize; }
    // One packet on the bus; on SuperSpeed a sixteenth of maxPacketSize at the camera's burst.
    std::uint16_t wirePacketSize() const {
        return m_descriptor.wirePacketSize != 0 ? m_descriptor.wirePacketSize
                                                : m_descriptor.maxPacketSize;
    }

    // Time-out of synchronous transfers, in milliseconds.
    std::uint32_t timeout() const { return m_timeoutMs.load(); }
    void setTimeout(std::uint32_t milliseconds) { m_timeoutMs.store(milliseconds); }

    int lastError() const { return m_lastError.load(); }

    // Queues a transfer of length bytes. OUT data is copied at once; an IN length is rounded up to
    // whole bus packets (wirePacketSize) so that a full packet never overflows the host's buffer.
    // An IN transfer completes when its buffer is full or a short packet ends the device's
    // message. Resets the slot's event. Null (and lastError set) when it could not be queued.
    virtual TransferContext beginTransfer(std::uint8_t* buffer, int length, Overlapped& overlapped);
    // True when the slot's transfer has completed (done, failed or cancelled) within the
    // time-out; false with error::kIoPending otherwise.
    bool waitForTransfer(Overlapped& overlapped, std::uint32_t timeoutMs);
    // Collects a completed transfer: IN data is copied into buffer (at most the length the
    // transfer was begun with) and length becomes the bytes moved. True on success. When the
    // transfer is still queued: false with error::kIoPending, and the context stays valid so it
    // can be finished later. Otherwise the context is released.
    bool finishTransfer(std::uint8_t* buffer, int& length, Overlapped& overlapped,
                        TransferContext& context);

    // Synchronous transfer within timeout(): true when the whole length was moved; length
    // becomes the bytes moved. When nothing completed in time the transfer is cancelled and
    // lastError() is error::kTimeout.
    virtual bool transfer(std::uint8_t* buffer, int& length);

    // Cancels every queued transfer of this endpoint and waits until all have completed.
    bool abort();
    // Cancels what is queued and clears the endpoint's halt.
    bool reset();

protected:
    void setLastError(int code) { m_lastError.store(code); }
    DeviceConnection& connection() { return *m_connection; }

private:
    std::shared_ptr<DeviceConnection> m_connection;
    EndpointDescriptor m_descriptor;
    std::atomic<std::uint32_t> m_timeoutMs{10000};
    std::atomic<int> m_lastError{error::kNone};
};

} // namespace lumetra::usb
