#pragma once

#include "platform/MessageCall.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace lumetra::platform {

// The Qt side of the synchronous message call. Installed once the QApplication exists: on the GUI
// thread a message is a direct call; from any other thread the call is queued to the GUI thread
// and the sender blocks until the handler has run. Once shutdown has begun (shutdown() here, or
// beginShutdown() of the core) every call returns 0 at once, calls already waiting included, and
// queued calls that have not started are dropped, so no handler runs on a frame being destroyed
// and every worker can be joined.
class GuiMessageDispatcher {
public:
    GuiMessageDispatcher();
    // Uninstalls: later calls from workers return 0 without running anything.
    ~GuiMessageDispatcher();
    GuiMessageDispatcher(const GuiMessageDispatcher&) = delete;
    GuiMessageDispatcher& operator=(const GuiMessageDispatcher&) = delete;

    // The installed dispatcher, or null.
    static GuiMessageDispatcher* instance();

    // Runs `work` on the GUI thread and waits for it; false when shutdown began before it ran.
    // On the GUI thread it runs at once.
    bool runOnGuiThread(const std::function<void()>& work);

    // Queues `work` to the GUI thread without waiting, also from the GUI thread itself (it runs
    // once control returns to the event loop), in order with the calls sent from the same thread;
    // false when shutdown has begun. Work still queued at shutdown is destroyed unrun.
    bool post(std::function<void()> work);

    // Begins shutdown and releases every waiting sender.
    void shutdown();

    // GUI thread only: runs the calls that workers are waiting for until `done` holds or the
    // time-out passes; true when `done` held. Used where the GUI thread must wait for a worker
    // that may itself be sending to the GUI thread.
    bool serveCallsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // GUI thread only: runs the calls queued so far; returns how many ran.
    int serveQueuedCalls();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

bool isGuiThread();

} // namespace lumetra::platform
