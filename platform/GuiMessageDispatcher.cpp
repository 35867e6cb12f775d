#include "platform/GuiMessageDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace lumetra::platform {

namespace {

// One queued call, shared by the sender and the GUI thread. A call that has not started when
// shutdown begins is dropped and its sender released; a call already running is waited for, so the
// work may safely refer to the sender's stack.
struct PendingCall {
    enum class Phase { Queued, Running, Done, Dropped };
    std::function<void()> work;
    Phase phase = Phase::Queued;
};

// How often a waiting sender looks at the core's shutdown mark, for a shutdown begun without
// GuiMessageDispatcher::shutdown() (which wakes the senders at once).
constexpr auto kShutdownPoll = std::chrono::milliseconds(20);

GuiMessageDispatcher* g_instance = nullptr;

// The state the queued drains serve. The drain posted to the GUI thread carries nothing: the
// posted event is handed over inside Qt, where ThreadSanitizer cannot see the hand-over, so the
// drain finds its state here, under a lock of our own.
std::mutex g_drainMutex;
std::weak_ptr<GuiMessageDispatcher::State> g_drainState;

// The GUI-thread object the drains are posted to. They are posted by method name, so the event
// is made and freed inside Qt: a posted functor would be built by the worker in our code and
// destroyed by the GUI thread after a hand-over ThreadSanitizer cannot see.
class DrainTarget : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void drainQueued();
};

} // namespace

struct GuiMessageDispatcher::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<PendingCall>> queue;
    // A drain is posted to the GUI thread and has not begun: further calls join it. One drain
    // per call would pile up behind a worker that keeps several calls queued, and each of them
    // would run whatever was queued by then.
    bool drainPosted = false;
    bool closed = false;
    QPointer<QObject> context; // lives on the GUI thread; queued drains run there

    bool stopping() const { return closed || shutdownBegun(); }

    // GUI thread: runs the calls queued when it began, each one that was not dropped. A call
    // queued meanwhile waits for the next drain: a worker that queues its next call while the
    // last one runs would otherwise keep the GUI thread here, away from its input, timers and
    // paints, for as long as it keeps pace.
    int drain() {
        int count = 0;
        std::size_t left = 0;
        {
            std::lock_guard lock(mutex);
            left = queue.size();
        }
        for (; left > 0; --left) {
            std::shared_ptr<PendingCall> call;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) {
                    return count;
                }
                call = queue.front();
                queue.pop_front();
                if (call->phase != PendingCall::Phase::Queued) {
                    continue;
                }
                if (stopping()) {
                    call->phase = PendingCall::Phase::Dropped;
                    cv.notify_all();
                    continue;
                }
                call->phase = PendingCall::Phase::Running;
            }
            call->work();
            ++count;
            {
                std::lock_guard lock(mutex);
                call->phase = PendingCall::Phase::Done;
            }
            cv.notify_all();
        }
        return count;
    }

    // Worker: queues the call and asks the GUI thread to drain; false when it cannot be queued.
    bool enqueue(const std::shared_ptr<PendingCall>& call) {
        // Posted under the lock: the dispatcher's destructor deletes the target under it.
        std::lock_guard lock(mutex);
        if (stopping() || !context) {
            return false;
        }
        queue.push_back(call);
        if (!drainPosted) {
            drainPosted = true;
            QMetaObject::invokeMethod(context.data(), "drainQueued", Qt::QueuedConnection);
        }
        return true;
    }

    // GUI thread: the posted drain. A call queued from here on posts the next one, which Qt
    // delivers in its next round of posted events, after the event loop has served its input.
    void runPostedDrain() {
        {
            std::lock_guard lock(mutex);
            drainPosted = false;
        }
        drain();
    }

    // Worker: queues the call and waits until it ran or was dropped; true when it ran.
    bool runQueued(std::function<void()> work) {
        auto call = std::make_shared<PendingCall>();
        call->work = std::move(work);
        if (!enqueue(call)) {
            return false;
        }
        std::unique_lock lock(mutex);
        for (;;) {
            switch (call->phase) {
            case PendingCall::Phase::Done:
                return true;
            case PendingCall::Phase::Dropped:
                return false;
            case PendingCall::Phase::Queued:
                if (stopping()) {
                    call->phase = PendingCall::Phase::Dropped;
                    return false;
                }
                break;
            case PendingCall::Phase::Running:
                break;
            }
            cv.wait_for(lock, kShutdownPoll);
        }
    }
};

void DrainTarget::drainQueued() {
    std::shared_ptr<GuiMessageDispatcher::State> state;
    {
        std::lock_guard lock(g_drainMutex);
        state = g_drainState.lock();
    }
    if (state) {
        state->runPostedDrain();
    }
}

bool isGuiThread() {
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

GuiMessageDispatcher::GuiMessageDispatcher() : m_state(std::make_shared<State>()) {
    if (auto* app = QCoreApplication::instance()) {
        m_state->context = new DrainTarget(app);
    }
    g_instance = this;
    {
        std::lock_guard lock(g_drainMutex);
        g_drainState = m_state;
    }
    std::weak_ptr<State> weak = m_state;
    setMessageDispatcher([weak](MessageReceiver* receiver, unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam) -> std::intptr_t {
        if (isGuiThread()) {
            return receiver->handleMessage(message, wParam, lParam);
        }
        auto state = weak.lock();
        if (!state) {
            return 0;
        }
        std::intptr_t result = 0;
        auto ran = state->runQueued([&result, receiver, message, wParam, lParam] {
            result = receiver->handleMessage(message, wParam, lParam);
        });
        return ran ? result : 0;
    });
    setWorkPoster([weak](std::function<void()>& work) {
        if (isGuiThread()) {
            work();
            return PostResult::RanNow;
        }
        auto state = weak.lock();
        if (!state) {
            return PostResult::Refused;
        }
        auto call = std::make_shared<PendingCall>();
        call->work = std::move(work);
        return state->enqueue(call) ? PostResult::Queued : PostResult::Refused;
    });
}

GuiMessageDispatcher::~GuiMessageDispatcher() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }
    m_state->cv.notify_all();
    // Workers that still call in find no dispatcher state and get 0.
    setMessageDispatcher(
        [](MessageReceiver*, unsigned, std::uintptr_t, std::intptr_t) { return std::intptr_t{0}; });
    setWorkPoster([](std::function<void()>&) { return PostResult::Refused; });
    if (g_instance == this) {
        g_instance = nullptr;
    }
    QObject* target = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        target = m_state->context.data();
        m_state->context = nullptr;
    }
    delete target;
}

GuiMessageDispatcher* GuiMessageDispatcher::instance() {
    return g_instance;
}

bool GuiMessageDispatcher::runOnGuiThread(const std::function<void()>& work) {
    if (isGuiThread()) {
        if (m_state->stopping()) {
            return false;
        }
        work();
        return true;
    }
    return m_state->runQueued(work);
}

bool GuiMessageDispatcher::post(std::function<void()> work) {
    auto call = std::make_shared<PendingCall>();
    call->work = std::move(work);
    return m_state->enqueue(call);
}

void GuiMessageDispatcher::shutdown() {
    beginShutdown();
    {
        std::lock_guard lock(m_state->mutex);
        for (auto& call : m_state->queue) {
            if (call->phase == PendingCall::Phase::Queued) {
                call->phase = PendingCall::Phase::Dropped;
            }
        }
        m_state->queue.clear();
    }
    m_state->cv.notify_all();
}

int GuiMessageDispatcher::serveQueuedCalls() {
    return m_state->drain();
}

bool GuiMessageDispatcher::serveCallsUntil(const std::function<bool()>& done,
                                           std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        m_state->drain();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::unique_lock lock(m_state->mutex);
        m_state->cv.wait_for(lock, std::chrono::milliseconds(2),
                             [&] { return !m_state->queue.empty(); });
    }
}

} // namespace lumetra::platform

#include "GuiMessageDispatcher.moc"
