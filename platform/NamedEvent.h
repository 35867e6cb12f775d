#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace lumetra::platform {

// A process-local, named, auto-reset event. Every name maps to one event that lives for the whole
// run, so a signal set before anyone waits is kept (never lost) and two program instances never
// share an event. Thread-safe.
class NamedEvent {
public:
    // The event of this name, created on first use.
    static NamedEvent& get(std::string_view name);

    // Shorthand of "create, set, close": sets the named event.
    static void signal(std::string_view name) { get(name).set(); }

    // Signals the event; one waiter (present or future) takes the signal.
    void set();
    // Clears a pending signal.
    void reset();
    // Waits until the event is signalled or the time-out passes; true when the signal was taken
    // (which resets the event).
    bool wait(std::chrono::milliseconds timeout);
    // Waits without a time-out.
    void wait();
    // Takes a pending signal without waiting; true when there was one.
    bool tryTake();

    const std::string& name() const { return m_name; }

    explicit NamedEvent(std::string name) : m_name(std::move(name)) {}
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

private:
    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

} // namespace lumetra::platform
