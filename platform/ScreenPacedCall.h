#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace lumetra::platform {

// Work a person cannot see faster than the screen refreshes (a table of results, a graph): a
// request runs the work once control is back in the event loop, and no sooner than one screen
// interval after its last run. Any number of requests before that run cost one run, and that run
// sees the newest state. GUI thread; the work never runs after the object is gone.
class ScreenPacedCall {
public:
    explicit ScreenPacedCall(std::function<void()> work);
    ScreenPacedCall(const ScreenPacedCall&) = delete;
    ScreenPacedCall& operator=(const ScreenPacedCall&) = delete;

    void request();
    bool pending() const { return m_timer.isActive(); }

    // One refresh of the primary screen (60 Hz when no screen says otherwise).
    static std::chrono::microseconds screenInterval();

private:
    void run();

    std::function<void()> m_work;
    QTimer m_timer;
    QElapsedTimer m_sinceRun;
    std::chrono::microseconds m_interval;
};

} // namespace lumetra::platform
