#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumetra::usb {

// An unnamed auto-reset event: the completion signal of one transfer slot. The kit sets it when a
// transfer queued with it completes, fails or is cancelled. Thread-safe.
class TransferEvent {
public:
    void set();
    void reset();
    // True when the signal was taken within the time-out (which resets the event).
    bool wait(std::chrono::milliseconds timeout);
    bool isSet() const;

private:
    // Set and reset cost no lock unless a thread waits: a slot's event changes with every one of
    // its transfers.
    std::atomic<bool> m_signalled{false};
    std::atomic<int> m_waiters{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
};

} // namespace lumetra::usb
