#include "shell/ProgressDialogSink.h"

#include "platform/MessageCall.h"
#include "shell/AppWindows.h"
#include "shell/CProgressDialog.h"

#include <QPointer>

#include <atomic>

namespace lumetra::shell {

struct ProgressDialogSink::State {
    QPointer<CProgressDialog> dialog; // GUI thread only
    bool continueFlag = true;         // the dialog's continue flag, GUI thread only
    std::atomic<bool> cancelled{false};

    // GUI thread: takes the dialog's Cancel into the flag the worker reads.
    void takeCancel() {
        if (!continueFlag) {
            cancelled = true;
        }
    }
};

namespace {

using State = ProgressDialogSink::State;

void onGui(const std::shared_ptr<State>& state, std::function<void(State&)> work) {
    platform::postWork([state, work = std::move(work)] { work(*state); });
}

} // namespace

ProgressDialogSink::ProgressDialogSink() : m_state(std::make_shared<State>()) {}

ProgressDialogSink::~ProgressDialogSink() = default;

void ProgressDialogSink::begin(const std::string& title, const std::string& text) {
    m_state->cancelled = false;
    onGui(m_state, [title, text](State& s) {
        delete s.dialog.data();
        s.continueFlag = true;
        if (QWidget* main = mainWindow()) {
            main->setEnabled(false);
        }
        // A window of its own: the main window it would belong to is disabled.
        auto* dialog = new CProgressDialog(&s.continueFlag, nullptr);
        dialog->setWindowTitle(QString::fromStdString(title));
        dialog->setText(QString::fromStdString(text));
        dialog->show();
        dialog->raise();
        s.dialog = dialog;
    });
}

void ProgressDialogSink::setText(const std::string& text) {
    onGui(m_state, [text](State& s) {
        if (s.dialog) {
            s.dialog->setText(QString::fromStdString(text));
        }
        s.takeCancel();
    });
}

void ProgressDialogSink::setPosition(int percent) {
    onGui(m_state, [percent](State& s) {
        if (s.dialog) {
            s.dialog->setPosition(percent);
        }
        s.takeCancel();
    });
}

bool ProgressDialogSink::cancelled() const {
    // Polled by the worker between its steps: a Cancel pressed since the last step counts.
    onGui(m_state, [](State& s) { s.takeCancel(); });
    return m_state->cancelled.load();
}

void ProgressDialogSink::end() {
    onGui(m_state, [](State& s) {
        // Its destruction enables the main window again while its window still exists; after a
        // Cancel, Cancel already did.
        delete s.dialog.data();
        if (QWidget* main = mainWindow()) {
            main->setEnabled(true);
        }
        // A Cancel of this window must not reach the next one.
        s.continueFlag = true;
    });
}

CProgressDialog* ProgressDialogSink::dialog() const {
    return m_state->dialog.data();
}

void installProgressDialogSink() {
    platform::setProgressSink(std::make_shared<ProgressDialogSink>());
}

} // namespace lumetra::shell
