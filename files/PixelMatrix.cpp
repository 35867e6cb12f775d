/*
 * Turns an unaltered sensor image into semicolon-separated text and writes that text to a file.
 * The export relies on the text function to decide whether the image qualifies.
 */
#include "files/PixelMatrix.h"

#include "camera/CImageRecord.h"

#include <charconv>
#include <cstdio>
#include <memory>

namespace lumetra::files {

std::string pixelMatrixText(const CImageRecord& record) {
    std::string text;
    if (record.m_rotation != 0 || record.m_flip != 0 || record.m_binningMode != 0 ||
        record.m_height <= 0 || record.m_width <= 0 ||
        record.m_pixels.size() !=
            static_cast<std::size_t>(record.m_width) * static_cast<std::size_t>(record.m_height)) {
        return text;
    }
    // An estimate of four digits and a semicolon per value plus CR LF per row; longer values just
    // make the string grow.
    text.reserve(record.m_pixels.size() * 5 + static_cast<std::size_t>(record.m_height) * 2);
    const std::size_t width = static_cast<std::size_t>(record.m_width);
    char number[16];
    for (std::size_t i = 0; i < record.m_pixels.size(); ++i) {
        const auto end = std::to_chars(number, number + sizeof number, record.m_pixels[i]).ptr;
        text.append(number, end);
        text += ';';
        // The index starts at 0, so with a width of 3 the break follows indices 2, 5 and 8.
        if ((i + 1) % width == 0) {
            text += "\r\n";
        }
    }
    return text;
}

bool exportPixelMatrix(const std::filesystem::path& path, const CImageRecord& record) {
    // Binary mode keeps the CR LF pairs as built.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) {
        return false;
    }
    const std::string text = pixelMatrixText(record);
    const bool ok = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // fclose stands first so that it runs even after a failed write; the other way round, the
    // released file would stay open.
    return std::fclose(file.release()) == 0 && ok;
}

} // namespace lumetra::files
