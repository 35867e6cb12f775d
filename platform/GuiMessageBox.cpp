/*
 * Shows message boxes with QMessageBox and maps the button pressed back to a BoxAnswer. The
 * installed handler decides per request: once shutdown has begun it answers with the first button,
 * on the GUI thread it shows the box directly, and from other threads it goes through the
 * GuiMessageDispatcher.
 */
#include "platform/GuiMessageBox.h"

#include "platform/GuiMessageDispatcher.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace lumetra::platform {

namespace {

QMessageBox::StandardButtons standardButtons(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::Ok:
        return QMessageBox::Ok;
    case BoxButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case BoxButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case BoxButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case BoxButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case BoxButtons::AbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    // Reached only by a value outside the enumerators above; having no default case lets compilers
    // warn when a new one is not handled.
    return QMessageBox::Ok;
}

QMessageBox::Icon standardIcon(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::None:
        return QMessageBox::NoIcon;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Closing the box with Escape or its title-bar button gives the answer Windows gives: Cancel where
// there is one, else the only (OK) or the negative button.
BoxAnswer toAnswer(int button, BoxButtons buttons) {
    switch (button) {
    case QMessageBox::Ok:
        return BoxAnswer::Ok;
    case QMessageBox::Cancel:
        return BoxAnswer::Cancel;
    case QMessageBox::Yes:
        return BoxAnswer::Yes;
    case QMessageBox::No:
        return BoxAnswer::No;
    case QMessageBox::Retry:
        return BoxAnswer::Retry;
    case QMessageBox::Abort:
        return BoxAnswer::Abort;
    case QMessageBox::Ignore:
        return BoxAnswer::Ignore;
    default:
        break;
    }
    // Reached when the result is none of the buttons above. The button set then decides: a Yes/No
    // box gives No, while Yes/No/Cancel falls to the default and gives Cancel.
    switch (buttons) {
    case BoxButtons::Ok:
        return BoxAnswer::Ok;
    case BoxButtons::YesNo:
        return BoxAnswer::No;
    case BoxButtons::AbortRetryIgnore:
        return BoxAnswer::Abort;
    default:
        return BoxAnswer::Cancel;
    }
}

} // namespace

BoxAnswer showGuiMessageBox(const BoxRequest& request) {
    // An open modal dialog is preferred as parent so that the box appears over it; with no active
    // window either, the box has no parent.
    QWidget* parent = QApplication::activeModalWidget();
    if (parent == nullptr) {
        parent = QApplication::activeWindow();
    }
    QMessageBox box(
        standardIcon(request.icon),
        QString::fromStdString(request.caption.empty() ? "PC-Lumetra" : request.caption),
        QString::fromStdString(request.text), standardButtons(request.buttons), parent);
    box.setObjectName("lumetraMessageBox");
    // Runs a nested event loop, so other events of the GUI thread are handled before this returns.
    const int result = box.exec();
    return toAnswer(result, request.buttons);
}

void installGuiMessageBoxHandler() {
    setMessageBoxHandler([](const BoxRequest& request) {
        // Tested before the thread check, so that during shutdown the GUI thread opens no box
        // either.
        if (shutdownBegun()) {
            return firstButtonAnswer(request.buttons);
        }
        if (isGuiThread()) {
            return showGuiMessageBox(request);
        }
        auto* dispatcher = GuiMessageDispatcher::instance();
        BoxAnswer answer = firstButtonAnswer(request.buttons);
        // The closure writes to the local answer by reference, so it must not run after
        // runOnGuiThread has returned. With no dispatcher, or when the call returns false, the
        // caller gets the first button's answer.
        if (dispatcher == nullptr ||
            !dispatcher->runOnGuiThread([&] { answer = showGuiMessageBox(request); })) {
            return firstButtonAnswer(request.buttons);
        }
        return answer;
    });
}

} // namespace lumetra::platform
