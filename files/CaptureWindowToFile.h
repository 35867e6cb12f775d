#pragma once

#include <string>

class QWidget;

namespace lumetra::files {

// Writes what `window` shows below its top 52 pixels (the toolbar band) to `path` (UTF-8): a
// JPEG file when the path contains "jpg", else a 24-bit BMP file. False when nothing could be
// taken or written.
bool CaptureWindowToFile(const std::string& path, QWidget& window);

} // namespace lumetra::files
