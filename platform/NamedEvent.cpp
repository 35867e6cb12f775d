#include "platform/NamedEvent.h"

#include <map>

namespace lumetra::platform {

NamedEvent& NamedEvent::get(std::string_view name) {
    // Events are never destroyed while the program runs: a thread may still hold a reference
    // while another one shuts down, so the registry is intentionally leaked at exit.
    static std::mutex registryMutex;
    static auto* registry = new std::map<std::string, std::unique_ptr<NamedEvent>, std::less<>>();
    std::lock_guard lock(registryMutex);
    auto it = registry->find(name);
    if (it == registry->end()) {
        std::string key(name);
        it = registry->emplace(key, std::make_unique<NamedEvent>(key)).first;
    }
    return *it->second;
}

void NamedEvent::set() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_cv.notify_one();
}

void NamedEvent::reset() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool NamedEvent::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, timeout, [this] { return m_signalled; })) {
        return false;
    }
    m_signalled = false;
    return true;
}

void NamedEvent::wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
}

bool NamedEvent::tryTake() {
    std::lock_guard lock(m_mutex);
    bool was = m_signalled;
    m_signalled = false;
    return was;
}

} // namespace lumetra::platform
