/*
 * Writes on-screen pictures and windows to BMP or JPEG files. The 2D page's picture is fetched as
 * packed RGB bytes, checked for size, then handed to a bitmap writer or, through a QImage, to the
 * JPEG encoder. A window capture becomes a QImage and goes to the same JPEG encoder or to
 * writeBMP, which rearranges the pixels and leaves the file itself to writeDibFile. JPEG failures
 * are returned or dropped without a message box, while writeBMP shows one.
 */
#include "files/PictureWriters.h"

#include "camera/CImageRecord.h"
#include "display/CPlot2D.h"
#include "display/CTab2D.h"
#include "files/DibFile.h"
#include "files/bitmap_image.h"
#include "platform/MessageBox.h"

#include <QImage>
#include <QImageWriter>
#include <QWidget>

#include <cstring>
#include <new>

namespace {

// The encoder's scale ends at 100; that is the quality every JPEG gets.
constexpr int kJpegQuality = 100;

CPlot2D::Texture pictureOf(CTab2D& page, const CImageRecord& record) {
    // A page never shown has no picture, and its SetImage converts nothing while hidden.
    if (!page.plot().hasImage()) {
        page.BuildPicture(record);
    }
    return page.plot().texture();
}

void tell(const char* text) {
    lumetra::platform::messageBox(text, lumetra::platform::BoxButtons::Ok,
                                  lumetra::platform::BoxIcon::Error);
}

} // namespace

void SaveImageAsBmp(CTab2D& page, const CImageRecord& record, const std::string& path) {
    const CPlot2D::Texture picture = pictureOf(page, record);
    // Three bytes per pixel must be present, or the bitmap code would read past the end. In that
    // case no file is made and the caller is not told.
    if (picture.rgb.size() <
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3) {
        return;
    }
    bitmapFromRgbPicture(picture.rgb.data(), static_cast<unsigned>(picture.width),
                         static_cast<unsigned>(picture.height))
        .save_image(path);
}

void SaveImageAsJpeg(CTab2D& page, const CImageRecord& record, const QString& path) {
    const CPlot2D::Texture picture = pictureOf(page, record);
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgb.size() < static_cast<std::size_t>(picture.width) *
                                 static_cast<std::size_t>(picture.height) * 3) {
        return;
    }
    // The picture's first row is its bottom.
    const QImage image(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                       QImage::Format_RGB888);
    SaveBitmapAsJpeg(image.mirrored(false, true), path);
}

bool CaptureWindowToFile(const QString& path, QWidget* window) {
    if (window == nullptr) {
        return false;
    }
    // A window of 52 pixels or less in height is clamped to an empty area, which the next check
    // turns into false.
    const QRect area(0, 52, window->width(), std::max(window->height() - 52, 0));
    if (area.isEmpty()) {
        return false;
    }
    const QImage image = window->grab(area).toImage();
    if (path.contains(QStringLiteral("jpg"))) {
        return SaveBitmapAsJpeg(image, path);
    }
    return writeBMP(image, path);
}

bool writeBMP(const QImage& bitmap, const QString& path) {
    if (bitmap.isNull()) {
        tell("Could not retrieve bitmap info");
        return false;
    }
    QImage image = bitmap;
    // The listed formats have 32, 24, 8 or 1 bits per pixel and a byte order the copy loop can
    // handle. Others are converted to 32 bits, keeping alpha where there is one. A new format here
    // needs a matching case in the loop.
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_RGB888:
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
        break;
    default:
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32);
        break;
    }
    const auto layout = lumetra::files::dibLayout(image.width(), image.height(), 1, image.depth());
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> pixels;
    try {
        // Zero filling supplies the row padding, the fourth byte of the palette entries and black
        // for colours the image does not define.
        pixels.assign(layout.imageSize, 0);
        palette.assign(static_cast<std::size_t>(layout.paletteEntries) * 4, 0);
    } catch (const std::bad_alloc&) {
        tell("writeBMP::Could not allocate memory");
        return false;
    }
    const QList<QRgb> colours = image.colorTable();
    // Both bounds are needed: an 8-bit image has 256 file entries but may carry a shorter colour
    // table.
    for (int i = 0; i < layout.paletteEntries && i < colours.size(); ++i) {
        palette[4 * i] = static_cast<std::uint8_t>(qBlue(colours[i]));
        palette[4 * i + 1] = static_cast<std::uint8_t>(qGreen(colours[i]));
        palette[4 * i + 2] = static_cast<std::uint8_t>(qRed(colours[i]));
    }
    // Bottom row first, as device-independent bits are laid out.
    const std::size_t rowBytes = (static_cast<std::size_t>(image.width()) * image.depth() + 7) / 8;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* source = image.constScanLine(image.height() - 1 - y);
        std::uint8_t* target = &pixels[static_cast<std::size_t>(y) * layout.rowBytes];
        // RGB888 keeps red first in memory and the file wants blue first, so the outer bytes swap.
        // Indexed and 1-bit rows need no change and take the plain copy.
        if (image.format() == QImage::Format_RGB888) {
            for (int x = 0; x < image.width(); ++x) {
                target[3 * x] = source[3 * x + 2];
                target[3 * x + 1] = source[3 * x + 1];
                target[3 * x + 2] = source[3 * x];
            }
        } else {
            // 32-bit pixels are stored blue, green, red, alpha in memory, as the file wants them.
            std::memcpy(target, source, rowBytes);
        }
    }
    const std::string error =
        lumetra::files::writeDibFile(path.toStdString(), layout, palette, pixels);
    if (!error.empty()) {
        tell(error.c_str());
        return false;
    }
    return true;
}

bool SaveBitmapAsJpeg(const QImage& bitmap, const QString& path) {
    // Naming the format makes the result a JPEG whatever extension the path has.
    QImageWriter writer(path, "jpeg");
    writer.setQuality(kJpegQuality);
    return writer.write(bitmap);
}
