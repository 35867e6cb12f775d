#pragma once

#include "platform/MessageBox.h"

namespace lumetra::platform {

// Installs the Qt handler of messageBox(): a modal QMessageBox on the GUI thread, reached from
// workers through the GuiMessageDispatcher (which must exist). After shutdown has begun a box is
// no longer shown and is answered with its first button.
void installGuiMessageBoxHandler();

// The modal box itself (GUI thread); used by the handler and by tests.
BoxAnswer showGuiMessageBox(const BoxRequest& request);

} // namespace lumetra::platform
