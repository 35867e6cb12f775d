#pragma once

#include "camera/usb/TransferEvent.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace lumetra::usb {

// One queued transfer. It owns its data buffer, so a caller's buffer never has to outlive the
// transfer: OUT data is copied in when the transfer begins, IN data copied out when it is
// finished. Completed exactly once by the back end (data moved, failure or cancellation); the
// slot's event is set after the result is in place. Thread-safe.
class PendingTransfer {
public:
    PendingTransfer(std::uint8_t endpointAddress, std::size_t bufferLength, std::size_t requested,
                    std::shared_ptr<TransferEvent> event);

    bool isIn() const { return (m_endpointAddress & 0x80) != 0; }
    std::uint8_t endpointAddress() const { return m_endpointAddress; }
    // The caller's length; the buffer may be longer (IN lengths are rounded up to whole packets).
    std::size_t requestedLength() const { return m_requested; }
    std::uint8_t* data() { return m_buffer.data(); }
    std::size_t bufferLength() const { return m_buffer.size(); }

    // Back end: records the outcome and signals the slot. Later calls are ignored.
    void complete(int errorCode, std::size_t actualLength);

    // Arms a completed transfer again for these lengths on this endpoint with this event, keeping
    // its buffer's storage (what the last transfer left in it is never reported: only the bytes
    // moved are). False, leaving it alone, when it does not fit. Only its sole owner may call it.
    bool rearm(std::uint8_t endpointAddress, std::size_t bufferLength, std::size_t requested,
               const std::shared_ptr<TransferEvent>& event);
    // The outcome: false while incomplete.
    bool outcome(int& errorCode, std::size_t& actualLength) const;

    bool isComplete() const;
    // Blocks until the transfer has completed and its event is set (used by abort to wait for
    // every cancellation).
    void waitComplete() const;
    // The same with a limit; true when it has completed.
    bool waitCompleteFor(std::chrono::milliseconds timeout) const;
    int errorCode() const;
    std::size_t actualLength() const;
    // When the transfer was last armed (queued) and when it completed; the latter is valid once
    // the outcome is. Together they tell a device that kept a queued transfer waiting from a
    // caller that came late to one the device had long finished.
    std::chrono::steady_clock::time_point armedAt() const { return m_armedAt; }
    std::chrono::steady_clock::time_point completedAt() const { return m_completedAt; }

    // Back-end bookkeeping (the libusb transfer, the simulator's queue entry).
    void* backendHandle = nullptr;

private:
    std::uint8_t m_endpointAddress;
    std::size_t m_requested;
    std::vector<std::uint8_t> m_buffer;
    std::shared_ptr<TransferEvent> m_event;
    // Pending, being completed, complete. The outcome is written between the last two, so a
    // reader that sees Complete (acquire) sees the outcome; completion costs no lock unless a
    // thread waits for it.
    enum State : int { kPending, kCompleting, kComplete };
    std::atomic<int> m_state{kPending};
    std::atomic<bool> m_settled{false}; // complete and the slot's event set
    int m_error = 0;
    std::size_t m_actual = 0;
    std::chrono::steady_clock::time_point m_armedAt = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_completedAt{};
    mutable std::atomic<int> m_waiters{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_doneCv;
};

using TransferContext = std::shared_ptr<PendingTransfer>;

} // namespace lumetra::usb
