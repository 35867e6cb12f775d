/*
 * Merges bursts of requests into single runs of a stored callback, spaced by at least one screen
 * interval. request() arms a single-shot timer unless it is already active, and the timeout calls
 * run(). run() restarts the elapsed clock from which the next request() works out its wait.
 */
#include "platform/ScreenPacedCall.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace lumetra::platform {

ScreenPacedCall::ScreenPacedCall(std::function<void()> work)
    : m_work(std::move(work)), m_interval(screenInterval()) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { run(); });
}

std::chrono::microseconds ScreenPacedCall::screenInterval() {
    double hertz = 60.0;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            hertz = screen->refreshRate();
        }
    }
    // A screen that reports nothing sensible is taken for an ordinary one.
    if (!std::isfinite(hertz) || hertz < 20.0 || hertz > 500.0) {
        hertz = 60.0;
    }
    return std::chrono::microseconds(std::lround(1e6 / hertz));
}

void ScreenPacedCall::request() {
    if (m_timer.isActive()) {
        return; // the run owed shows this request's state too
    }
    std::chrono::milliseconds wait{0};
    if (m_sinceRun.isValid()) {
        const auto since = std::chrono::nanoseconds(m_sinceRun.nsecsElapsed());
        if (since < m_interval) {
            // Rounded up, since a wait cut to whole milliseconds would end inside the interval:
            // 16667 us less 10000 us elapsed gives 7 ms, not 6.
            wait = std::chrono::ceil<std::chrono::milliseconds>(m_interval - since);
        }
    }
    m_timer.start(wait);
}

void ScreenPacedCall::run() {
    m_timer.stop();
    // Restarted before the work, so the interval counts from start to start.
    m_sinceRun.start();
    m_work();
}

} // namespace lumetra::platform
