#include "display/RedrawThread.h"

#include "platform/NamedEvent.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using lumetra::display::RedrawThread;
using lumetra::platform::NamedEvent;
using namespace std::chrono_literals;

namespace {
struct RenderCounter {
    std::mutex mutex;
    std::condition_variable cv;
    int renders = 0;

    void onRender() {
        std::lock_guard lock(mutex);
        ++renders;
        cv.notify_all();
    }
    bool awaitRenders(int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return renders >= n; });
    }
    int count() {
        std::lock_guard lock(mutex);
        return renders;
    }
};
} // namespace

// Requests made before the thread wakes are one render, and the thread lets further requests
// gather for its delay before it asks for it: the render comes no sooner than the delay after
// the start (a bound that load can only make longer), and a thread that renders at once fails.
TEST(RedrawThread, RequestsGatheredBeforeAWakeUpRenderOnceAfterTheDelay) {
    RenderCounter counter;
    std::chrono::steady_clock::time_point rendered;
    RedrawThread thread("test-redraw-gather", 500ms, [&] {
        rendered = std::chrono::steady_clock::now();
        counter.onRender();
    });
    constexpr auto kDelay = 300ms;
    thread.setDelay(kDelay);
    for (int i = 0; i < 5; ++i) {
        NamedEvent::signal("test-redraw-gather");
    }
    const auto started = std::chrono::steady_clock::now();
    thread.start();
    EXPECT_TRUE(thread.running());
    ASSERT_TRUE(counter.awaitRenders(1));
    {
        std::lock_guard lock(counter.mutex);
        EXPECT_GE(rendered - started, kDelay) << "rendered before the delay was over";
    }
    NamedEvent::signal("test-redraw-gather");
    ASSERT_TRUE(counter.awaitRenders(2));
    thread.stop();
    EXPECT_EQ(counter.count(), 2);
    EXPECT_FALSE(thread.running());
}

TEST(RedrawThread, StopsDuringItsDelayAndRestarts) {
    RenderCounter counter;
    RedrawThread thread("test-redraw-restart", 500ms, [&] { counter.onRender(); });
    thread.stop(); // not running: nothing to do
    thread.setDelay(1h);
    thread.start();
    NamedEvent::signal("test-redraw-restart");
    thread.stop(); // must not wait out the hour
    EXPECT_EQ(counter.count(), 0);
    thread.setDelay(0ms);
    thread.start();
    NamedEvent::signal("test-redraw-restart");
    EXPECT_TRUE(counter.awaitRenders(1));
}

// A draw that keeps the GUI thread long is followed by a longer wait, so that drawing takes at
// most a seventh of that thread's time; a quick one keeps the usual 100 ms, and however slow the
// draws, a live view still changes every second.
TEST(RedrawThread, DelayAfterADrawGrowsWithTheDrawButStaysWithinASecond) {
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    const struct {
        std::chrono::steady_clock::duration cost;
        milliseconds delay;
    } cases[] = {
        {microseconds(0), 100ms},   {milliseconds(5), 100ms},    {milliseconds(16), 100ms},
        {milliseconds(17), 102ms},  {milliseconds(70), 420ms},   {microseconds(70900), 420ms},
        {milliseconds(166), 996ms}, {milliseconds(167), 1000ms}, {std::chrono::hours(1), 1000ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RedrawThread::delayAfterDraw(c.cost), c.delay)
            << std::chrono::duration_cast<microseconds>(c.cost).count() << " us";
    }
}
