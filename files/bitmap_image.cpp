/*
 * Keeps a picture as tightly packed blue, green, red rows and turns it into the bytes of a BMP
 * file. bitmapFromRgbPicture fills a picture through set_pixel, file_bytes adds headers, row order
 * and padding, and save_image writes the result.
 */
#include "files/bitmap_image.h"

#include "files/BmpHeaders.h"

#include <cstdio>
#include <memory>

bitmap_image::bitmap_image(unsigned width, unsigned height)
    : m_width(width), m_height(height), m_rowIncrement(width * 3),
      m_data(static_cast<std::size_t>(width) * height * 3, 0) {}

void bitmap_image::set_pixel(unsigned x, unsigned y, std::uint8_t red, std::uint8_t green,
                             std::uint8_t blue) {
    // Points outside the picture are ignored.
    if (x >= m_width || y >= m_height) {
        return;
    }
    std::uint8_t* p = &m_data[static_cast<std::size_t>(y) * m_rowIncrement + x * 3];
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}

std::uint32_t bitmap_image::image_size() const {
    // Rounds a row up to a multiple of four: width 5 is 15 bytes, and (15 + 3) & ~3 is 16.
    return ((m_width * 3 + 3) & ~3u) * m_height;
}

std::vector<std::uint8_t> bitmap_image::file_bytes() const {
    // Three bytes per pixel make the missing bytes equal width modulo 4: width 5 needs 1 byte to
    // reach 16.
    const unsigned padding = m_width & 3;
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes + image_size());
    lumetra::files::BmpHeaderFields f;
    f.fileSize = kHeaderBytes + image_size();
    f.pixelOffset = kHeaderBytes;
    f.width = m_width;
    f.height = m_height;
    f.bitCount = m_bytesPerPixel * 8;
    f.imageSize = image_size();
    lumetra::files::appendBmpHeaders(out, f);
    for (unsigned i = 0; i < m_height; ++i) {
        const std::uint8_t* row =
            &m_data[static_cast<std::size_t>(m_height - 1 - i) * m_rowIncrement];
        out.insert(out.end(), row, row + m_rowIncrement);
        out.insert(out.end(), padding, 0);
    }
    return out;
}

bool bitmap_image::save_image(const std::string& file_name) const {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(file_name.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) {
        std::fprintf(stderr,
                     "bitmap_image::save_image(): Error - Could not open file %s for writing!\n",
                     file_name.c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes = file_bytes();
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // The close comes before the test of ok, so the file is closed after a short write too.
    // Buffered bytes may fail only at the close, so its result counts; release keeps the deleter
    // from closing twice.
    return std::fclose(file.release()) == 0 && ok;
}

bitmap_image bitmapFromRgbPicture(const std::uint8_t* rgb, unsigned width, unsigned height) {
    bitmap_image image(width, height);
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t d = 0; d < count; ++d) {
        const unsigned column = static_cast<unsigned>(d % width);
        // With width 4 and height 3, pixel d = 9 is column 1 of picture row 2 and lands in bitmap
        // row 0.
        const unsigned row = height - 1 - static_cast<unsigned>(d / width);
        image.set_pixel(column, row, rgb[3 * d], rgb[3 * d + 1], rgb[3 * d + 2]);
    }
    return image;
}
