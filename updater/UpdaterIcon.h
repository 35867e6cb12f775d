#pragma once

#include <QIcon>

namespace lumetra::updater {

// Icon 128: the camera's controller chip with an arrow into it, drawn at run time.
QIcon updaterIcon();

} // namespace lumetra::updater
