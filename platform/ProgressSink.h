#pragma once

#include <memory>
#include <string>

namespace lumetra::platform {

// The modeless progress window of long camera operations (communication restart, enumeration):
// a title, a text, a position from 0 to 100 and a Cancel button. Called from worker threads;
// the shell's implementation marshals to the GUI thread and disables the main window while a
// window is shown. The default does nothing and is never cancelled.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Shows the window.
    virtual void begin(const std::string& title, const std::string& text) {}
    virtual void setText(const std::string& text) {}
    // Position in per cent, 0 to 100.
    virtual void setPosition(int percent) {}
    // Whether the user pressed Cancel since begin().
    virtual bool cancelled() const { return false; }
    // Closes the window and enables the main window again.
    virtual void end() {}
};

// The sink of this run; a no-op sink unless one was installed. Thread-safe.
std::shared_ptr<ProgressSink> progressSink();
// Installs the sink (null restores the no-op one).
void setProgressSink(std::shared_ptr<ProgressSink> sink);

} // namespace lumetra::platform
