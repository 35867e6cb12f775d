/*
 * Turns a firmware file or a span of bytes into a flash-sized buffer and hands it out page by
 * page, and checks the programmer's identification reply. The buffer is zeroed before it is
 * filled, which is what pads short input.
 */
#include "updater/FirmwarePages.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace lumetra::updater {

std::optional<FirmwarePages> FirmwarePages::read(const std::filesystem::path& path, Error& error) {
    error = Error::None;
    // With an error code, a path that cannot be examined yields false instead of throwing, and the
    // open below decides.
    std::error_code ec;
    // A folder opens as a stream that reads nothing; it is not an empty file.
    if (std::filesystem::is_directory(path, ec)) {
        error = Error::CannotRead;
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = Error::CannotRead;
        return std::nullopt;
    }
    FirmwarePages pages;
    pages.m_bytes.assign(FlashGeometry::kFlashBytes, 0);
    // Only the flash's share is read, whatever the file's size.
    in.read(reinterpret_cast<char*>(pages.m_bytes.data()),
            static_cast<std::streamsize>(FlashGeometry::kFlashBytes));
    const std::streamsize got = in.gcount();
    // A short file sets both the end and the fail bit, so failure counts only without the end:
    // 1000 bytes pass, with got at 1000.
    if (in.bad() || (!in && !in.eof())) {
        error = Error::CannotRead;
        return std::nullopt;
    }
    if (got == 0) {
        error = Error::Empty;
        return std::nullopt;
    }
    return pages;
}

// Unlike read, this accepts empty input and gives pages of zeros.
FirmwarePages FirmwarePages::fromBytes(std::span<const std::uint8_t> bytes) {
    FirmwarePages pages;
    pages.m_bytes.assign(FlashGeometry::kFlashBytes, 0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), FlashGeometry::kFlashBytes),
                pages.m_bytes.begin());
    return pages;
}

// The index must lie in 0 to kPages - 1, as subspan does not check it; page 3 covers bytes 768 to
// 1023. The span points into m_bytes and must not outlive this object.
std::span<const std::uint8_t> FirmwarePages::page(int index) const {
    return std::span<const std::uint8_t>(m_bytes).subspan(
        static_cast<std::size_t>(index) * FlashGeometry::kPageBytes, FlashGeometry::kPageBytes);
}

bool isProgrammerIdentification(std::span<const std::uint8_t> reply) {
    constexpr std::string_view kName = "FX3PROG";
    const auto end = std::find(reply.begin(), reply.end(), std::uint8_t{0});
    if (end == reply.end()) {
        return false; // not a string at all
    }
    const std::string_view text(reinterpret_cast<const char*>(reply.data()),
                                static_cast<std::size_t>(end - reply.begin()));
    return text == kName;
}

} // namespace lumetra::updater
