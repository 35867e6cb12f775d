/*
 * Routes message boxes and notices to whichever handler is installed and falls back to stderr when
 * there is none. Both handler slots share one mutex, which is held only while a slot is copied or
 * replaced. The scripted responder fills both slots when constructed and empties them when
 * destroyed. In between it serves a box from the queued answers first, then from a matching
 * expectation, and last with the first button.
 */
#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdio>

namespace lumetra::platform {

namespace {

// Function-local statics are built on first use, so a handler can be installed even while another
// source file's globals are still being initialised.
std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}
BoxHandler& boxHandler() {
    static BoxHandler h;
    return h;
}
NoticeHandler& noticeHandler() {
    static NoticeHandler h;
    return h;
}

} // namespace

BoxAnswer firstButtonAnswer(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::Ok:
    case BoxButtons::OkCancel:
        return BoxAnswer::Ok;
    case BoxButtons::YesNo:
    case BoxButtons::YesNoCancel:
        return BoxAnswer::Yes;
    case BoxButtons::RetryCancel:
        return BoxAnswer::Retry;
    case BoxButtons::AbortRetryIgnore:
        return BoxAnswer::Abort;
    }
    // Reached only by a value outside the enumeration; with no default label, compilers can warn
    // when a new button set is not handled.
    return BoxAnswer::Ok;
}

BoxAnswer messageBox(const std::string& text, BoxButtons buttons, BoxIcon icon,
                     const std::string& caption) {
    BoxHandler handler;
    {
        // The handler is copied so that it runs unlocked: it may block for as long as a box is up,
        // and a nested messageBox() would deadlock on this non-recursive mutex.
        std::lock_guard lock(handlerMutex());
        handler = boxHandler();
    }
    BoxRequest request{text, caption, buttons, icon};
    if (handler) {
        return handler(request);
    }
    std::fprintf(stderr, "[message] %s\n", text.c_str());
    return firstButtonAnswer(buttons);
}

void setMessageBoxHandler(BoxHandler handler) {
    std::lock_guard lock(handlerMutex());
    boxHandler() = std::move(handler);
}

void notice(const std::string& text) {
    NoticeHandler handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = noticeHandler();
    }
    if (handler) {
        handler(text);
    } else {
        std::fprintf(stderr, "[notice] %s\n", text.c_str());
    }
}

void setNoticeHandler(NoticeHandler handler) {
    std::lock_guard lock(handlerMutex());
    noticeHandler() = std::move(handler);
}

ScriptedResponder::ScriptedResponder() {
    setMessageBoxHandler([this](const BoxRequest& r) { return respond(r); });
    setNoticeHandler([this](const std::string& text) {
        std::lock_guard lock(m_mutex);
        m_notices.push_back(text);
    });
}

ScriptedResponder::~ScriptedResponder() {
    // Empties the slots instead of restoring earlier handlers, which must be installed again if
    // still wanted.
    setMessageBoxHandler({});
    setNoticeHandler({});
}

void ScriptedResponder::answer(BoxAnswer next) {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(next);
}

void ScriptedResponder::expect(const std::string& fragment, BoxAnswer reply) {
    expect(fragment, reply, {});
}

void ScriptedResponder::expect(const std::string& fragment, BoxAnswer reply,
                               std::function<void()> whileShown) {
    std::lock_guard lock(m_mutex);
    m_expected.push_back({fragment, reply, std::move(whileShown)});
}

BoxAnswer ScriptedResponder::respond(const BoxRequest& request) {
    std::function<void()> whileShown;
    BoxAnswer reply;
    {
        std::lock_guard lock(m_mutex);
        m_shown.push_back(request);
        // A queued answer wins even over a matching expectation: that expectation's action does
        // not run, and the box is not counted as unexpected.
        if (!m_answers.empty()) {
            BoxAnswer a = m_answers.front();
            m_answers.pop_front();
            return a;
        }
        // The earliest registered match wins: after expect("disk", Yes) and expect("disk full",
        // No), a box saying "disk full" gets Yes.
        const auto match = std::find_if(m_expected.begin(), m_expected.end(), [&](const auto& e) {
            return request.text.find(e.fragment) != std::string::npos;
        });
        if (match == m_expected.end()) {
            m_unexpected.push_back(request.text);
            return firstButtonAnswer(request.buttons);
        }
        // Copied out because clear() or another expect() may invalidate the iterator once the lock
        // is released.
        whileShown = match->whileShown;
        reply = match->reply;
    }
    // Outside the lock: the action may show or answer boxes of its own.
    if (whileShown) {
        whileShown();
    }
    return reply;
}

std::vector<BoxRequest> ScriptedResponder::shown() const {
    std::lock_guard lock(m_mutex);
    return m_shown;
}

std::vector<std::string> ScriptedResponder::texts() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& r : m_shown) {
        out.push_back(r.text);
    }
    return out;
}

std::vector<std::string> ScriptedResponder::unexpected() const {
    std::lock_guard lock(m_mutex);
    return m_unexpected;
}

std::vector<std::string> ScriptedResponder::notices() const {
    std::lock_guard lock(m_mutex);
    return m_notices;
}

void ScriptedResponder::clear() {
    std::lock_guard lock(m_mutex);
    m_answers.clear();
    m_expected.clear();
    m_shown.clear();
    m_unexpected.clear();
    m_notices.clear();
}

} // namespace lumetra::platform
