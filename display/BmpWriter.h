#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::display {

// 24-bit bottom-up BMP files: the 14-byte file header, the 40-byte info header, then the rows.
class BmpWriter {
public:
    static constexpr int kHeaderBytes = 54;

    struct Layout {
        int width = 0;
        int height = 0;
        int rowBytes = 0;
        std::uint32_t fileSize = 0;
    };

    // What a read-back of a vw × vh viewport is written as: the width rounded down to a
    // multiple of 4 so that rows of 3-byte pixels need no padding.
    static Layout viewportLayout(int viewportWidth, int viewportHeight);
    static Layout layout(int width, int height);

    static std::vector<std::uint8_t> header(const Layout& layout);

    // Writes rows of width × 3 blue-green-red bytes, bottom row first, padding each row to
    // rowBytes. False when the file cannot be written.
    static bool write(const std::string& path, const Layout& layout, const std::uint8_t* bgr);
};

} // namespace lumetra::display
