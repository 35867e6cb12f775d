/*
 * Keeps the main window in one guarded pointer, which reads as null once that window is destroyed.
 */
#include "shell/AppWindows.h"

#include <QPointer>

namespace lumetra::shell {

namespace {
QPointer<QWidget>& mainWindowRef() {
    static QPointer<QWidget> window;
    return window;
}
} // namespace

QWidget* mainWindow() {
    return mainWindowRef().data();
}

void setMainWindow(QWidget* window) {
    mainWindowRef() = window;
}

} // namespace lumetra::shell
