#include "files/PictureWriters.h"

#include "camera/CImageRecord.h"
#include "display/CTab2D.h"
#include "platform/MessageBox.h"

#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> readBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t field32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

} // namespace

TEST(PictureWriters, WriteBmpKeepsTheImagesOwnBitCount) {
    QTemporaryDir dir;
    QImage image(10, 5, QImage::Format_RGB32);
    image.fill(QColor(1, 2, 3));
    image.setPixel(0, 4, qRgb(9, 8, 7)); // the bottom-left pixel: the first in the file
    const QString path = dir.filePath("w.bmp");
    writeBMP(image, path);
    const auto bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), 254u);
    EXPECT_EQ(field32(bytes, 2), 254u);
    EXPECT_EQ(field32(bytes, 34), 200u);
    EXPECT_EQ(bytes[28], 32);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 54, bytes.begin() + 57),
              (std::vector<std::uint8_t>{7, 8, 9}));
    // Read back by an ordinary reader as the same picture.
    const QImage back(path);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.pixel(0, 4), qRgb(9, 8, 7));
    EXPECT_EQ(back.pixel(5, 2), qRgb(1, 2, 3));

    lumetra::platform::ScriptedResponder boxes;
    writeBMP(image, dir.filePath("missing/w.bmp"));
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Could not create file for writing"});
}

TEST(PictureWriters, CaptureLeavesTheTopRowsOutAndFollowsTheName) {
    QTemporaryDir dir;
    QWidget window;
    window.resize(600, 400);
    window.setAutoFillBackground(true);
    struct Case {
        const char* name;
        const char* format;
    };
    for (const Case& c : {Case{"capture.bmp", "bmp"}, Case{"capture.jpg.bmp", "jpeg"},
                          Case{"capture.JPG", "bmp"}}) {
        const QString path = dir.filePath(c.name);
        CaptureWindowToFile(path, &window);
        QImageReader reader(path);
        EXPECT_EQ(reader.format().toStdString(), c.format) << c.name;
        EXPECT_EQ(reader.size(), QSize(600, 348)) << c.name;
    }
    CaptureWindowToFile(dir.filePath("none.bmp"), nullptr);
    EXPECT_FALSE(fs::exists(dir.filePath("none.bmp").toStdString()));
}

// The data log writes its snapshot pictures from whatever page is shown: a 2D page never shown
// has no picture of its own, and the picture is then the record's, thinned as the page would.
TEST(PictureWriters, AHiddenPageWithoutAPictureWritesTheRecords) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CTab2D page;
    ASSERT_FALSE(page.isShown());
    CImageRecord record;
    record.Resize(640, 480);
    record.m_bits = 12;
    record.m_pixelSize = 5.5f;
    std::fill(record.m_pixels.begin(), record.m_pixels.end(), 0);
    record.m_pixels[240 * 640 + 320] = 5000; // full scale, on the kept texel (120, 160) at step 2
    const QString bmp = dir.filePath("snapshot.bmp");
    const QString jpg = dir.filePath("snapshot.jpg");
    SaveImageAsBmp(page, record, bmp.toStdString());
    SaveImageAsJpeg(page, record, jpg);
    const QImage saved(bmp);
    ASSERT_EQ(saved.size(), QSize(320, 240));
    EXPECT_EQ(QImage(jpg).size(), QSize(320, 240));
    // The picture's first row is the frame's first: the BMP shows it at the bottom.
    EXPECT_EQ(saved.pixel(160, 239 - 120), qRgb(255, 255, 255));
    EXPECT_NE(saved.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_FALSE(page.isShown());
}
