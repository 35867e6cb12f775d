#include "camera/usb/TransferEvent.h"

namespace lumetra::usb {

void TransferEvent::set() {
    m_signalled.store(true, std::memory_order_seq_cst);
    // Paired with the waiter's count: either it sees the signal before it sleeps or this sees it.
    if (m_waiters.load(std::memory_order_seq_cst) > 0) {
        { std::lock_guard lock(m_mutex); }
        m_cv.notify_all();
    }
}

void TransferEvent::reset() {
    m_signalled.store(false, std::memory_order_release);
}

bool TransferEvent::wait(std::chrono::milliseconds timeout) {
    if (m_signalled.exchange(false, std::memory_order_acq_rel)) {
        return true;
    }
    std::unique_lock lock(m_mutex);
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    const bool taken = m_cv.wait_for(lock, timeout, [this] { return m_signalled.exchange(false); });
    m_waiters.fetch_sub(1, std::memory_order_relaxed);
    return taken;
}

bool TransferEvent::isSet() const {
    return m_signalled.load();
}

} // namespace lumetra::usb
