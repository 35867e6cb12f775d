#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace lumetra::display {

// The redraw thread of a display view: waits on the view's named auto-reset event, lets further
// requests gather for the redraw delay, then asks the view to render once. It never renders
// itself: the request callback hands the work to the GUI thread, which owns every OpenGL
// context. The thread runs only between start() and stop().
class RedrawThread {
public:
    using RenderRequest = std::function<void()>;

    RedrawThread(std::string eventName, std::chrono::milliseconds idleWait,
                 RenderRequest requestRender);
    ~RedrawThread();
    RedrawThread(const RedrawThread&) = delete;
    RedrawThread& operator=(const RedrawThread&) = delete;

    // Starts the thread unless it runs; call from the owner's thread.
    void start();
    // Ends the thread and joins it; returns at once when it is not running.
    void stop();
    bool running() const { return m_running.load(); }

    void setDelay(std::chrono::milliseconds delay) { m_delayMs.store(int(delay.count())); }
    // The delay after a draw that kept the GUI thread for `cost`: the usual 100 ms, or six times
    // the draw when that is longer, so that a slow view (a software renderer takes some 70 ms
    // over the 3D surface) spends at most a seventh of the GUI thread's time drawing; never more
    // than a second, so that a live view still changes every second.
    static std::chrono::milliseconds delayAfterDraw(std::chrono::steady_clock::duration cost);
    std::chrono::milliseconds delay() const { return std::chrono::milliseconds(m_delayMs.load()); }
    const std::string& eventName() const { return m_eventName; }

private:
    void run(std::stop_token stop);

    std::string m_eventName;
    std::chrono::milliseconds m_idleWait;
    RenderRequest m_requestRender;
    std::atomic<bool> m_running{false};
    std::atomic<int> m_delayMs{100};
    std::mutex m_sleepMutex;
    std::condition_variable_any m_sleep;
    std::jthread m_thread;
};

} // namespace lumetra::display
