#include "camera/usb/PendingTransfer.h"

namespace lumetra::usb {

PendingTransfer::PendingTransfer(std::uint8_t endpointAddress, std::size_t bufferLength,
                                 std::size_t requested, std::shared_ptr<TransferEvent> event)
    : m_endpointAddress(endpointAddress), m_requested(requested), m_buffer(bufferLength),
      m_event(std::move(event)) {}

void PendingTransfer::complete(int errorCode, std::size_t actualLength) {
    {
        std::lock_guard lock(m_mutex);
        if (m_complete) {
            return;
        }
        m_complete = true;
        m_error = errorCode;
        m_actual = actualLength;
    }
    m_doneCv.notify_all();
    if (m_event) {
        m_event->set();
    }
}

bool PendingTransfer::isComplete() const {
    std::lock_guard lock(m_mutex);
    return m_complete;
}

void PendingTransfer::waitComplete() const {
    std::unique_lock lock(m_mutex);
    m_doneCv.wait(lock, [this] { return m_complete; });
}

bool PendingTransfer::waitCompleteFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_doneCv.wait_for(lock, timeout, [this] { return m_complete; });
}

int PendingTransfer::errorCode() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::size_t PendingTransfer::actualLength() const {
    std::lock_guard lock(m_mutex);
    return m_actual;
}

} // namespace lumetra::usb
