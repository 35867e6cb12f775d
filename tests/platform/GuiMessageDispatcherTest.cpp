#include "platform/GuiMessageDispatcher.h"
#include "platform/GuiMessageBox.h"

#include "tests/support/Bounded.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace lumetra::platform;

namespace {

// Records every message with the thread that handled it.
class RecordingReceiver : public MessageReceiver {
public:
    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam) override {
        std::lock_guard lock(mutex);
        calls.push_back({message, wParam, QThread::currentThread()});
        if (onCall) {
            onCall(calls.size());
        }
        return static_cast<std::intptr_t>(wParam) + lParam;
    }
    struct Call {
        unsigned message;
        std::uintptr_t wParam;
        QThread* thread;
    };
    std::recursive_mutex mutex;
    std::vector<Call> calls;
    std::function<void(std::size_t)> onCall;
};

struct ShutdownReset {
    ~ShutdownReset() { resetShutdownForTests(); }
};

// Runs the GUI event loop until `finished` is set by a worker.
void runUntil(std::atomic<bool>& finished) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (finished) {
            loop.quit();
        }
    });
    poll.start(1);
    loop.exec();
}

} // namespace

TEST(GuiMessageDispatcher, OnTheGuiThreadTheCallIsDirect) {
    GuiMessageDispatcher dispatcher;
    RecordingReceiver receiver;
    // No event loop runs: a queued call would never return.
    EXPECT_EQ(sendMessage(&receiver, 0x405, 2, 3), 5);
    ASSERT_EQ(receiver.calls.size(), 1u);
    EXPECT_EQ(receiver.calls[0].thread, QThread::currentThread());
}

TEST(GuiMessageDispatcher, ThousandCallsFromAWorkerRunInOrderOnTheGuiThread) {
    GuiMessageDispatcher dispatcher;
    RecordingReceiver receiver;
    std::atomic<bool> finished{false};
    std::vector<std::intptr_t> results;
    std::jthread worker([&] {
        for (std::uintptr_t i = 0; i < 1000; ++i) {
            results.push_back(sendMessage(&receiver, 0x41D, i, 1));
        }
        finished = true;
    });
    runUntil(finished);
    worker.join();
    ASSERT_EQ(receiver.calls.size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(receiver.calls[i].wParam, i);
        EXPECT_EQ(receiver.calls[i].thread, QThread::currentThread());
        EXPECT_EQ(results[i], static_cast<std::intptr_t>(i) + 1);
    }
}

TEST(GuiMessageDispatcher, SeveralWorkersEachKeepTheirOrder) {
    GuiMessageDispatcher dispatcher;
    RecordingReceiver receiver;
    constexpr int kWorkers = 4;
    constexpr std::uintptr_t kCalls = 250;
    std::atomic<int> done{0};
    std::atomic<bool> finished{false};
    std::vector<std::jthread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (std::uintptr_t i = 0; i < kCalls; ++i) {
                sendMessage(&receiver, 0x400 + w, i);
            }
            if (++done == kWorkers) {
                finished = true;
            }
        });
    }
    runUntil(finished);
    workers.clear();
    std::vector<std::uintptr_t> next(kWorkers, 0);
    for (const auto& call : receiver.calls) {
        const int w = static_cast<int>(call.message - 0x400);
        EXPECT_EQ(call.wParam, next[w]++);
    }
    for (auto n : next) {
        EXPECT_EQ(n, kCalls);
    }
}

TEST(GuiMessageDispatcher, ShutdownReleasesSendersAndRunsNothingOnADestroyedReceiver) {
    ShutdownReset reset;
    GuiMessageDispatcher dispatcher;
    auto receiver = std::make_unique<RecordingReceiver>();
    std::atomic<int> zeroResults{0};
    // Several senders keep calls pending while the receiver goes away in the middle of the run.
    std::vector<std::jthread> workers;
    RecordingReceiver* target = receiver.get();
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            // Each sender ends only when a call returns 0 after shutdown.
            for (;;) {
                if (sendMessage(target, 0x41E, 1, 1) == 0 && shutdownBegun()) {
                    ++zeroResults;
                    return;
                }
            }
        });
    }
    std::atomic<bool> closed{false};
    receiver->onCall = [&](std::size_t count) {
        if (count == 100 && !closed) {
            closed = true;
            // The frame closes from inside a handler: shutdown, then the receiver is destroyed
            // once this call has returned.
            QTimer::singleShot(0, [&] {
                dispatcher.shutdown();
                receiver.reset();
            });
        }
    };
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        while (!closed || receiver) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Drains queued after the shutdown must not reach the destroyed receiver.
        QCoreApplication::processEvents();
        loop.quit();
    });
    loop.exec();
    workers.clear(); // joins: none may hang
    EXPECT_EQ(zeroResults.load(), 3);
}

TEST(GuiMessageDispatcher, CoreShutdownReleasesASenderTheGuiThreadNeverServes) {
    ShutdownReset reset;
    GuiMessageDispatcher dispatcher;
    RecordingReceiver receiver;
    std::atomic<bool> sending{false};
    std::intptr_t result = -1;
    std::jthread worker([&] {
        sending = true;
        result = sendMessage(&receiver, 0x434, 7, 7);
    });
    while (!sending) {
        std::this_thread::yield();
    }
    // The GUI thread blocks on the worker without serving it: only the shutdown mark frees it.
    beginShutdown();
    worker.join();
    EXPECT_EQ(result, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.calls.empty());
}

TEST(GuiMessageDispatcher, ServeCallsUntilRunsTheWorkersCallsWhileWaiting) {
    GuiMessageDispatcher dispatcher;
    RecordingReceiver receiver;
    std::atomic<bool> ended{false};
    std::jthread worker([&] {
        for (int i = 0; i < 20; ++i) {
            sendMessage(&receiver, 0x402, i);
        }
        ended = true;
    });
    EXPECT_TRUE(dispatcher.serveCallsUntil([&] { return ended.load(); }, std::chrono::seconds(30)));
    worker.join();
    EXPECT_EQ(receiver.calls.size(), 20u);
}

TEST(GuiMessageDispatcher, PostedWorkDoesNotWaitAndRunsBeforeTheWorkersNextMessage) {
    GuiMessageDispatcher dispatcher;
    RecordingReceiver receiver;
    std::vector<int> order; // GUI thread only
    std::vector<PostResult> posted;
    // The GUI thread serves nothing while the worker posts: a waiting post would never return.
    std::jthread([&] {
        for (int i = 0; i < 3; ++i) {
            posted.push_back(postWork([&order, i] { order.push_back(i); }));
        }
    }).join();
    EXPECT_EQ(posted, std::vector<PostResult>(3, PostResult::Queued));
    EXPECT_TRUE(order.empty());

    // The list is read where the message is handled, on the GUI thread that also runs the posts.
    std::size_t postsRunBeforeTheMessage = 0;
    receiver.onCall = [&](std::size_t) { postsRunBeforeTheMessage = order.size(); };
    std::atomic<bool> finished{false};
    std::jthread worker([&] {
        postWork([&order] { order.push_back(3); });
        sendMessage(&receiver, 0x410, 0);
        finished = true;
    });
    runUntil(finished);
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    // The message ran after every posted call, the one posted just before it included.
    ASSERT_EQ(receiver.calls.size(), 1u);
    EXPECT_EQ(receiver.calls[0].thread, QThread::currentThread());
    EXPECT_EQ(postsRunBeforeTheMessage, 4u);
}

// A worker that keeps several calls queued and queues the next one while the GUI thread runs
// the last, as a measuring thread does that keeps pace with a slow GUI thread, still leaves the
// GUI thread to its other input between two rounds of calls: here a line that arrives on a socket,
// as the command inlet of a linked instance reads it. Each call waits until its successor is
// queued, which forces that interleaving.
TEST(GuiMessageDispatcher, AWorkerThatKeepsPaceDoesNotShutOutTheGuiThreadsInput) {
    GuiMessageDispatcher dispatcher;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::atomic<bool> inputRead{false};
    int callsRun = 0; // GUI thread only
    int callsBeforeInput = -1;
    QSocketNotifier notifier(fds[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char byte = 0;
        EXPECT_EQ(::read(fds[0], &byte, 1), 1);
        notifier.setEnabled(false);
        callsBeforeInput = callsRun;
        inputRead = true;
    });

    constexpr int kDepth = 8; // calls the worker keeps queued
    constexpr int kLimit = 5000;
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0; // the call that runs, by number
    int queued = 0;  // calls queued so far
    bool stopped = false;
    const auto call = [&](int n) {
        return [&, n] {
            if (++callsRun == 1) {
                EXPECT_EQ(::write(fds[1], "\n", 1), 1);
            }
            std::unique_lock lock(mutex);
            running = n;
            changed.notify_all();
            changed.wait(lock, [&] { return queued >= n + kDepth || stopped; });
        };
    };
    std::atomic<bool> finished{false};
    std::jthread worker([&] {
        for (int n = 1; n <= kLimit && !inputRead; ++n) {
            if (n > kDepth) {
                // The call that this one replaces runs.
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return running >= n - kDepth; });
            }
            postWork(call(n));
            std::lock_guard lock(mutex);
            queued = n;
            changed.notify_all();
        }
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        changed.notify_all();
        finished = true;
    });
    runUntil(finished);
    worker.join();
    // Every call queued runs, the ones left for a later drain included.
    EXPECT_TRUE(lumetra::test::spinUntil([&] { return callsRun == queued; },
                                         [] { QCoreApplication::processEvents(); }));
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_TRUE(inputRead);
    // The line waits for the round of calls under way, and at most one more.
    EXPECT_LE(callsBeforeInput, 2 * kDepth)
        << "the input waited for " << callsBeforeInput << " calls";
}

TEST(GuiMessageDispatcher, PostedWorkRunsAtOnceOnTheGuiThreadAndIsDroppedAtShutdown) {
    ShutdownReset reset;
    GuiMessageDispatcher dispatcher;
    int ran = 0;
    EXPECT_EQ(postWork([&] { ++ran; }), PostResult::RanNow);
    EXPECT_EQ(ran, 1);

    // Work queued before the shutdown is destroyed unrun, so what it owns is released.
    auto owned = std::make_shared<int>(0);
    std::jthread([&] { postWork([&ran, owned] { ++ran; }); }).join();
    dispatcher.shutdown();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(postWork([&] { ++ran; }), PostResult::Refused);
    EXPECT_EQ(ran, 1);
}

TEST(GuiMessageDispatcher, AfterTheDispatcherIsGoneWorkersGetZero) {
    RecordingReceiver receiver;
    { GuiMessageDispatcher dispatcher; }
    std::intptr_t result = -1;
    std::jthread([&] { result = sendMessage(&receiver, 0x405, 1, 1); }).join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(receiver.calls.empty());
    setMessageDispatcher({});
}

TEST(GuiMessageBox, AWorkersBoxIsShownModallyOnTheGuiThread) {
    GuiMessageDispatcher dispatcher;
    installGuiMessageBoxHandler();
    std::atomic<bool> finished{false};
    BoxAnswer answer = BoxAnswer::Ok;
    QThread* shownOn = nullptr;
    std::jthread worker([&] {
        answer = messageBox("Disconnect the camera?", BoxButtons::YesNo, BoxIcon::Question);
        finished = true;
    });
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            EXPECT_EQ(box->text(), "Disconnect the camera?");
            EXPECT_EQ(box->windowTitle(), "PC-Lumetra");
            shownOn = box->thread();
            box->button(QMessageBox::No)->click();
        }
    });
    clicker.start(5);
    runUntil(finished);
    worker.join();
    setMessageBoxHandler({});
    EXPECT_EQ(answer, BoxAnswer::No);
    EXPECT_EQ(shownOn, QThread::currentThread());
}

TEST(GuiMessageBox, EscapeGivesCancelOrTheNegativeAnswer) {
    struct Case {
        BoxButtons buttons;
        BoxAnswer expected;
    };
    const Case cases[] = {{BoxButtons::Ok, BoxAnswer::Ok},
                          {BoxButtons::OkCancel, BoxAnswer::Cancel},
                          {BoxButtons::YesNo, BoxAnswer::No},
                          {BoxButtons::YesNoCancel, BoxAnswer::Cancel}};
    for (const auto& c : cases) {
        QTimer::singleShot(0, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->reject();
            }
        });
        EXPECT_EQ(showGuiMessageBox({"text", "", c.buttons, BoxIcon::None}), c.expected);
    }
}
