/*
 * Hands messages and posted work to the installed dispatcher or poster, or runs them on the
 * calling thread when that slot is empty. The shutdown flag is tested before a slot is read, so
 * once it is set new calls end here with 0 or Refused.
 */
#include "platform/MessageCall.h"

#include <atomic>
#include <mutex>

namespace lumetra::platform {

namespace {
std::atomic<bool> g_shutdown{false};
std::mutex g_dispatcherMutex;
MessageDispatcher g_dispatcher;
WorkPoster g_poster;
} // namespace

std::intptr_t sendMessage(MessageReceiver* receiver, unsigned message, std::uintptr_t wParam,
                          std::intptr_t lParam) {
    if (receiver == nullptr || g_shutdown.load()) {
        return 0;
    }
    MessageDispatcher dispatcher;
    {
        std::lock_guard lock(g_dispatcherMutex);
        // Copied so the lock is free during the call: a handler may send messages itself, and a
        // blocking dispatcher would hold up other senders.
        dispatcher = g_dispatcher;
    }
    if (dispatcher) {
        return dispatcher(receiver, message, wParam, lParam);
    }
    return receiver->handleMessage(message, wParam, lParam);
}

void setMessageDispatcher(MessageDispatcher dispatcher) {
    std::lock_guard lock(g_dispatcherMutex);
    g_dispatcher = std::move(dispatcher);
}

PostResult postWork(std::function<void()> work) {
    if (g_shutdown.load()) {
        return PostResult::Refused;
    }
    WorkPoster poster;
    {
        std::lock_guard lock(g_dispatcherMutex);
        poster = g_poster;
    }
    if (poster) {
        // The poster takes the work by reference and may move it out, so it must not be used
        // afterwards.
        return poster(work);
    }
    work();
    return PostResult::RanNow;
}

void setWorkPoster(WorkPoster poster) {
    std::lock_guard lock(g_dispatcherMutex);
    g_poster = std::move(poster);
}

void beginShutdown() {
    g_shutdown.store(true);
}
bool shutdownBegun() {
    return g_shutdown.load();
}
void resetShutdownForTests() {
    g_shutdown.store(false);
}

} // namespace lumetra::platform
