#pragma once

#include <cstdint>
#include <functional>

namespace lumetra::platform {

// A window that receives the program's private messages (the UM_ table). Its handler always runs
// on the GUI thread.
class MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    virtual std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                        std::intptr_t lParam) = 0;
};

// The synchronous message call: runs the receiver's handler on the GUI thread and returns its
// result. On the GUI thread it is a direct call; from a worker it blocks until the handler has
// run. Once shutdown has begun it returns 0 at once, so workers can always be joined.
std::intptr_t sendMessage(MessageReceiver* receiver, unsigned message, std::uintptr_t wParam = 0,
                          std::intptr_t lParam = 0);

// The application installs the GUI-thread dispatcher; without one (plain core tests) the handler
// is called directly on the calling thread.
using MessageDispatcher =
    std::function<std::intptr_t(MessageReceiver*, unsigned, std::uintptr_t, std::intptr_t)>;
void setMessageDispatcher(MessageDispatcher dispatcher);

// What became of work handed to postWork.
enum class PostResult {
    RanNow,  // on the GUI thread, or with no dispatcher installed: it ran before the return
    Queued,  // it runs on the GUI thread later, or is dropped (destroyed unrun) at shutdown
    Refused, // shutdown has begun: it was destroyed unrun
};

// The posted counterpart of sendMessage: hands `work` to the GUI thread without waiting for it.
// Work posted from one thread runs in the order it was posted, and before any message that
// thread sends afterwards.
PostResult postWork(std::function<void()> work);
using WorkPoster = std::function<PostResult(std::function<void()>&)>;
void setWorkPoster(WorkPoster poster);

// Marks the start of shutdown: every later sendMessage returns 0 without running a handler.
void beginShutdown();
bool shutdownBegun();
// Tests that build and tear down several frames in one process clear the mark again.
void resetShutdownForTests();

} // namespace lumetra::platform
