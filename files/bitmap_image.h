#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An in-memory 24-bit picture, rows first to last, each pixel blue, green, red, no row padding;
// save_image writes it as a bottom-up BMP file, its last row first.
class bitmap_image {
public:
    static constexpr unsigned kHeaderBytes = 54;

    bitmap_image(unsigned width, unsigned height);

    unsigned width() const { return m_width; }
    unsigned height() const { return m_height; }
    unsigned bytes_per_pixel() const { return m_bytesPerPixel; }
    unsigned row_increment() const { return m_rowIncrement; }
    const std::uint8_t* data() const { return m_data.data(); }

    void set_pixel(unsigned x, unsigned y, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    // The BMP file's bytes: the headers, then row height - 1 first, each padded with
    // (width AND 3) zero bytes to a multiple of four.
    std::vector<std::uint8_t> file_bytes() const;
    // Writes the file; when it cannot be opened a line goes to stderr and false comes back.
    bool save_image(const std::string& file_name) const;

    // The image-size field of the header: padded row bytes times height.
    std::uint32_t image_size() const;

private:
    unsigned m_width;
    unsigned m_height;
    unsigned m_bytesPerPixel = 3;
    unsigned m_rowIncrement;
    std::vector<std::uint8_t> m_data;
};

// The 2D view's RGB picture (w x h, red-green-blue, first row first) as the bitmap that is saved:
// the picture's first row becomes the bitmap's last row, written first at the bottom of the file.
bitmap_image bitmapFromRgbPicture(const std::uint8_t* rgb, unsigned width, unsigned height);
