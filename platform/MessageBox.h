#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lumetra::platform {

enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

struct BoxRequest {
    std::string text;
    std::string caption;
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
};

using BoxHandler = std::function<BoxAnswer(const BoxRequest&)>;

// The answer of a box's first button: what a box answers that nobody can see.
BoxAnswer firstButtonAnswer(BoxButtons buttons);

// The one message-box function of the program: callable from any thread. The application installs
// a handler that shows a modal box on the GUI thread; tests install a ScriptedResponder. Without a
// handler the text goes to stderr and the box is answered with its first button.
BoxAnswer messageBox(const std::string& text, BoxButtons buttons = BoxButtons::Ok,
                     BoxIcon icon = BoxIcon::None, const std::string& caption = {});
void setMessageBoxHandler(BoxHandler handler);

// A non-blocking notice (status bar, log): for reports that must never stop a worker, such as
// an internal-consistency tag seen while measuring frames. Without a handler: stderr.
using NoticeHandler = std::function<void(const std::string&)>;
void notice(const std::string& text);
void setNoticeHandler(NoticeHandler handler);

// Answers message boxes from a script and records every text shown. While it lives it is the
// installed handler; a box for which no answer was scripted is answered with its first button and
// counted as unexpected, so a test can fail and print the text.
class ScriptedResponder {
public:
    ScriptedResponder();
    ~ScriptedResponder();
    ScriptedResponder(const ScriptedResponder&) = delete;
    ScriptedResponder& operator=(const ScriptedResponder&) = delete;

    // Queues the answer of the next box.
    void answer(BoxAnswer next);
    // Boxes whose text contains `fragment` are expected and get `reply` (any number of times).
    void expect(const std::string& fragment, BoxAnswer reply);
    // The same, and `whileShown` runs (on the thread that shows the box) before the answer, as
    // what a user does while the box is up.
    void expect(const std::string& fragment, BoxAnswer reply, std::function<void()> whileShown);

    std::vector<BoxRequest> shown() const;
    std::vector<std::string> texts() const;
    std::vector<std::string> unexpected() const;
    std::vector<std::string> notices() const;
    void clear();

private:
    BoxAnswer respond(const BoxRequest& request);

    mutable std::mutex m_mutex;
    std::deque<BoxAnswer> m_answers;
    struct Expected {
        std::string fragment;
        BoxAnswer reply;
        std::function<void()> whileShown;
    };
    std::vector<Expected> m_expected;
    std::vector<BoxRequest> m_shown;
    std::vector<std::string> m_unexpected;
    std::vector<std::string> m_notices;
};

} // namespace lumetra::platform
