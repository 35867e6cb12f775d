/*
 * Grabs a window without its top band and saves the picture, either through Qt's JPEG writer or as
 * a bottom-up BMP whose pixels are reordered here.
 */
#include "files/CaptureWindowToFile.h"

#include "display/BmpWriter.h"

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

namespace lumetra::files {

namespace {
constexpr int kTop = 52;
} // namespace

bool CaptureWindowToFile(const std::string& path, QWidget& window) {
    const int height = window.height() - kTop;
    // A window no taller than the band leaves nothing to grab.
    if (window.width() <= 0 || height <= 0) {
        return false;
    }
    // Three bytes per pixel is what the copy loop relies on. On a scaled display the grab can be
    // larger than the window, so the code below uses the image's own size.
    const QImage image = window.grab(QRect(0, kTop, window.width(), height))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) {
        return false;
    }
    if (path.find("jpg") != std::string::npos) {
        return image.save(QString::fromStdString(path), "JPG");
    }
    const auto layout = display::BmpWriter::layout(image.width(), image.height());
    // Bottom row first, blue-green-red.
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(image.width()) * image.height() * 3);
    for (int y = 0; y < image.height(); ++y) {
        // QImage pads its lines to four bytes while `bgr` is packed: 5 pixels take 16 bytes there
        // and 15 here.
        const uchar* row = image.constScanLine(image.height() - 1 - y);
        std::uint8_t* out = bgr.data() + static_cast<std::size_t>(y) * image.width() * 3;
        for (int x = 0; x < image.width(); ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    return display::BmpWriter::write(path, layout, bgr.data());
}

} // namespace lumetra::files
