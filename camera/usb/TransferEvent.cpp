#include "camera/usb/TransferEvent.h"

namespace lumetra::usb {

void TransferEvent::set() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_cv.notify_all();
}

void TransferEvent::reset() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool TransferEvent::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [this] { return m_signalled; })) {
        return false;
    }
    m_signalled = false;
    return true;
}

bool TransferEvent::isSet() const {
    std::lock_guard lock(m_mutex);
    return m_signalled;
}

} // namespace lumetra::usb
