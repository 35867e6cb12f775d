#pragma once

#include <memory>
#include <string>

namespace lumetra::platform {

// The modeless progress window of long camera operations (communication restart, enumeration):
// a title, a text, a position from 0 to 100 and a Cancel button. Called from worker threads;
// the shell's implementation marshals to the GUI thread and disables the main window while a
// window is shown.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Shows the window.
    virtual void begin(const std::string& title, const std::string& text) = 0;
    virtual void setText(const std::string& text) = 0;
    // Position in per cent, 0 to 100.
    virtual void setPosition(int percent) = 0;
    // Whether the user pressed Cancel since begin().
    virtual bool cancelled() const = 0;
    // Closes the window and enables the main window again.
    virtual void end() = 0;
};

// The sink of this run: the installed one, else one that writes the texts to the standard error
// (a program without windows: the benchmarks, the library's tests), never cancelled. Thread-safe.
std::shared_ptr<ProgressSink> progressSink();
// Installs the sink (null restores the standard-error one).
void setProgressSink(std::shared_ptr<ProgressSink> sink);

} // namespace lumetra::platform
