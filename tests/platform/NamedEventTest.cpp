/*
 * Checks that NamedEvent keeps a signal until one wait consumes it, and that a name leads to the
 * same event everywhere.
 */
#include "platform/NamedEvent.h"

#include <gtest/gtest.h>

#include <thread>

using lumetra::platform::NamedEvent;
using namespace std::chrono_literals;

TEST(NamedEvent, SignalBeforeWaitIsKeptAndAutoResets) {
    NamedEvent::signal("test-kept");
    EXPECT_TRUE(NamedEvent::get("test-kept").wait(0ms));
    EXPECT_FALSE(NamedEvent::get("test-kept").wait(1ms));
}

TEST(NamedEvent, SameNameIsSameEvent) {
    EXPECT_EQ(&NamedEvent::get("test-same"), &NamedEvent::get("test-same"));
    EXPECT_NE(&NamedEvent::get("test-same"), &NamedEvent::get("test-other"));
}

TEST(NamedEvent, WakesWaiterOnAnotherThread) {
    auto& event = NamedEvent::get("test-thread");
    // The thread joins when the test's scope ends. Whether set() comes before or after the wait
    // begins, the waiter gets the signal.
    std::jthread waiter([&] { EXPECT_TRUE(event.wait(60s)); });
    event.set();
}

TEST(NamedEvent, ResetDropsPendingSignal) {
    auto& event = NamedEvent::get("test-reset");
    event.set();
    event.reset();
    EXPECT_FALSE(event.tryTake());
}
