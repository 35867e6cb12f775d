#pragma once

#include "platform/ProgressSink.h"

#include <memory>

class CProgressDialog;

namespace lumetra::shell {

// The program's progress sink: a CProgressDialog on the GUI thread for the long camera
// operations that run on worker threads (the communication restart). The calls are posted to the
// GUI thread in order and never wait for it, so a worker that reports progress can always be
// joined by a GUI thread that is waiting for it. Begin disables the main window; end (or Cancel)
// enables it again. Cancel reaches the worker at its next call or poll.
class ProgressDialogSink : public platform::ProgressSink {
public:
    ProgressDialogSink();
    ~ProgressDialogSink() override;

    void begin(const std::string& title, const std::string& text) override;
    void setText(const std::string& text) override;
    void setPosition(int percent) override;
    bool cancelled() const override;
    void end() override;

    // The window while it is shown (GUI thread only).
    CProgressDialog* dialog() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Installs a ProgressDialogSink as the progress sink of this run.
void installProgressDialogSink();

} // namespace lumetra::shell
