#pragma once

#include <QWidget>

namespace lumetra::shell {

// The program's main window (the frame), for dialogs that disable and enable it around a task.
// Set by CMainFrame while it exists; null otherwise.
QWidget* mainWindow();
void setMainWindow(QWidget* window);

} // namespace lumetra::shell
