#include "display/RedrawThread.h"

#include "platform/NamedEvent.h"
#include "platform/ThreadName.h"

#include <algorithm>

namespace lumetra::display {

using lumetra::platform::NamedEvent;

RedrawThread::RedrawThread(std::string eventName, std::chrono::milliseconds idleWait,
                           RenderRequest requestRender)
    : m_eventName(std::move(eventName)), m_idleWait(idleWait),
      m_requestRender(std::move(requestRender)) {}

RedrawThread::~RedrawThread() {
    stop();
}

std::chrono::milliseconds RedrawThread::delayAfterDraw(std::chrono::steady_clock::duration cost) {
    using std::chrono::milliseconds;
    constexpr milliseconds kShortest{100};
    constexpr milliseconds kLongest{1000};
    constexpr int kDrawShare = 6; // idle time per unit of draw time
    // Capped first, so that no cost overflows the product.
    const auto drawn = std::min(std::chrono::duration_cast<milliseconds>(cost), kLongest);
    return std::clamp(kDrawShare * drawn, kShortest, kLongest);
}

void RedrawThread::start() {
    if (m_thread.joinable()) {
        if (m_running.load()) {
            return;
        }
        m_thread.join(); // ended on its own; reap it before starting anew
    }
    m_running.store(true);
    m_thread = std::jthread([this](std::stop_token stop) {
        lumetra::platform::nameThisThread("redraw");
        run(stop);
    });
}

void RedrawThread::stop() {
    m_running.store(false);
    if (!m_thread.joinable()) {
        return;
    }
    m_thread.request_stop();
    { std::lock_guard lock(m_sleepMutex); }
    m_sleep.notify_all();
    // Wakes the event wait; a signal left over when the thread was elsewhere only makes the next
    // start render once, which it would do anyway.
    NamedEvent::signal(m_eventName);
    m_thread.join();
}

void RedrawThread::run(std::stop_token stop) {
    NamedEvent& event = NamedEvent::get(m_eventName);
    while (m_running.load() && !stop.stop_requested()) {
        if (!event.wait(m_idleWait)) {
            continue;
        }
        {
            std::unique_lock lock(m_sleepMutex);
            m_sleep.wait_for(lock, stop, delay(), [] { return false; });
        }
        if (m_running.load() && !stop.stop_requested()) {
            m_requestRender();
        }
    }
    m_running.store(false);
}

} // namespace lumetra::display
