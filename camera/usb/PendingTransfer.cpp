/*
 * Carries one transfer's outcome from the completing thread to whoever polls or waits for it.
 * Completion claims the pending state, writes the result, publishes it, signals the event and then
 * wakes waiters, in that order. Polling needs only the published state, while the blocking waits
 * also hold out for the event. A finished object can be armed again and goes back to pending.
 */
#include "camera/usb/PendingTransfer.h"

namespace lumetra::usb {

PendingTransfer::PendingTransfer(std::uint8_t endpointAddress, std::size_t bufferLength,
                                 std::size_t requested, std::shared_ptr<TransferEvent> event)
    : m_endpointAddress(endpointAddress), m_requested(requested), m_buffer(bufferLength),
      m_event(std::move(event)) {}

void PendingTransfer::complete(int errorCode, std::size_t actualLength) {
    int expected = kPending;
    // Only one caller can move the state on from pending, so a second completion cannot overwrite
    // the first result.
    if (!m_state.compare_exchange_strong(expected, kCompleting, std::memory_order_acq_rel)) {
        return;
    }
    m_error = errorCode;
    m_actual = actualLength;
    m_completedAt = std::chrono::steady_clock::now();
    m_state.store(kComplete, std::memory_order_seq_cst);
    if (m_event) {
        m_event->set();
    }
    // A waiter returns only once the slot's event is set too: abort and cancel promise that every
    // completion has run when they return.
    m_settled.store(true, std::memory_order_seq_cst);
    // Paired with the waiter's count: either it sees the flag before it sleeps or this sees it.
    if (m_waiters.load(std::memory_order_seq_cst) > 0) {
        { std::lock_guard lock(m_mutex); }
        // The empty lock above waits out a waiter that has tested the flag but is not yet asleep;
        // without it this notification could fall into that gap and be lost.
        m_doneCv.notify_all();
    }
}

bool PendingTransfer::rearm(std::uint8_t endpointAddress, std::size_t bufferLength,
                            std::size_t requested, const std::shared_ptr<TransferEvent>& event) {
    // Capacity counts, not the last length: storage for 16384 bytes can serve 512 and then 16384
    // again, but is refused for more than it holds.
    if (m_state.load(std::memory_order_acquire) != kComplete ||
        m_endpointAddress != endpointAddress || m_event != event ||
        m_buffer.capacity() < bufferLength) {
        return false;
    }
    m_buffer.resize(bufferLength);
    m_requested = requested;
    m_error = 0;
    m_actual = 0;
    m_armedAt = std::chrono::steady_clock::now();
    backendHandle = nullptr;
    m_settled.store(false, std::memory_order_relaxed);
    // Stored last, with release: from here complete can claim the object again and must find the
    // fields already cleared.
    m_state.store(kPending, std::memory_order_release);
    return true;
}

bool PendingTransfer::outcome(int& errorCode, std::size_t& actualLength) const {
    if (m_state.load(std::memory_order_acquire) != kComplete) {
        return false;
    }
    errorCode = m_error;
    actualLength = m_actual;
    return true;
}

bool PendingTransfer::isComplete() const {
    return m_state.load(std::memory_order_acquire) == kComplete;
}

void PendingTransfer::waitComplete() const {
    std::unique_lock lock(m_mutex);
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    m_doneCv.wait(lock, [this] { return m_settled.load(); });
    m_waiters.fetch_sub(1, std::memory_order_relaxed);
}

bool PendingTransfer::waitCompleteFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    const bool done = m_doneCv.wait_for(lock, timeout, [this] { return m_settled.load(); });
    m_waiters.fetch_sub(1, std::memory_order_relaxed);
    return done;
}

// Gives 0 while incomplete too; outcome tells the cases apart.
int PendingTransfer::errorCode() const {
    int code = 0;
    std::size_t actual = 0;
    return outcome(code, actual) ? code : 0;
}

std::size_t PendingTransfer::actualLength() const {
    int code = 0;
    std::size_t actual = 0;
    return outcome(code, actual) ? actual : 0;
}

} // namespace lumetra::usb
