/*
 * Computes the sizes of a 24-bit BMP and writes its header and pixel rows. A Layout from layout()
 * or viewportLayout() carries the sizes through header() and write(), so the header and the rows
 * agree.
 */
#include "display/BmpWriter.h"

#include "files/BmpHeaders.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace lumetra::display {

BmpWriter::Layout BmpWriter::viewportLayout(int viewportWidth, int viewportHeight) {
    return layout(std::max(viewportWidth, 0) / 4 * 4, viewportHeight);
}

BmpWriter::Layout BmpWriter::layout(int width, int height) {
    Layout l;
    l.width = std::max(width, 0);
    l.height = std::max(height, 0);
    // BMP rows end on a multiple of 4 bytes: a width of 5 gives 15 pixel bytes and (15 + 3) / 4 *
    // 4 = 16, so one byte of padding. With 2 rows the file has 54 + 32 = 86 bytes.
    l.rowBytes = (l.width * 3 + 3) / 4 * 4;
    l.fileSize = static_cast<std::uint32_t>(kHeaderBytes) +
                 static_cast<std::uint32_t>(l.rowBytes) * static_cast<std::uint32_t>(l.height);
    return l;
}

std::vector<std::uint8_t> BmpWriter::header(const Layout& l) {
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderBytes);
    files::BmpHeaderFields f;
    f.fileSize = l.fileSize;
    f.pixelOffset = kHeaderBytes;
    f.width = static_cast<std::uint32_t>(l.width);
    f.height = static_cast<std::uint32_t>(l.height);
    f.imageSize = static_cast<std::uint32_t>(l.rowBytes) * static_cast<std::uint32_t>(l.height);
    files::appendBmpHeaders(out, f);
    return out;
}

bool BmpWriter::write(const std::string& path, const Layout& l, const std::uint8_t* bgr) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file) {
        return false;
    }
    const std::vector<std::uint8_t> head = header(l);
    bool ok = std::fwrite(head.data(), 1, head.size(), file.get()) == head.size();
    // The caller's rows are packed without padding, so the source advances by this and not by
    // rowBytes.
    const std::size_t pixelBytes = static_cast<std::size_t>(l.width) * 3;
    const std::uint8_t padding[3] = {0, 0, 0};
    const std::size_t padBytes = static_cast<std::size_t>(l.rowBytes) - pixelBytes;
    for (int r = 0; ok && r < l.height; ++r) {
        ok = std::fwrite(bgr + r * pixelBytes, 1, pixelBytes, file.get()) == pixelBytes &&
             (padBytes == 0 || std::fwrite(padding, 1, padBytes, file.get()) == padBytes);
    }
    // Closing flushes buffered data and can fail, so its result counts too. release() keeps the
    // unique_ptr from closing the file again.
    return std::fclose(file.release()) == 0 && ok;
}

} // namespace lumetra::display
