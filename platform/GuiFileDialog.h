#pragma once

#include "platform/FileDialog.h"

class QString;

namespace lumetra::platform {

// Installs the Qt handler of fileDialog(): a modal QFileDialog over the main window.
void installGuiFileDialogHandler();
// "Lumetra File (*.lmt)|*.lmt|All Files|*.*||" as Qt writes filters (";;"-separated).
QString qtFilter(const std::string& filter);

} // namespace lumetra::platform
