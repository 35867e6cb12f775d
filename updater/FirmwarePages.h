#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace lumetra::updater {

// The controller's flash as the programming image addresses it.
struct FlashGeometry {
    static constexpr std::size_t kFlashBytes = 4 * 1024 * 1024;
    static constexpr int kSectors = 64;
    static constexpr int kPages = 16384;
    static constexpr std::size_t kPageBytes = 256;
};

// A firmware file as it is written: exactly the flash's 16,384 pages. A shorter file is padded
// with zeros, bytes beyond 4 MiB are left out. The whole file is read before anything is sent,
// so that a file that cannot be read never costs the camera its firmware.
class FirmwarePages {
public:
    enum class Error { None, CannotRead, Empty };

    static std::optional<FirmwarePages> read(const std::filesystem::path& path, Error& error);
    static FirmwarePages fromBytes(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t> page(int index) const;
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Whether the reply to the identification request names the programming image: "FX3PROG" up to
// its first zero byte, exactly.
bool isProgrammerIdentification(std::span<const std::uint8_t> reply);

} // namespace lumetra::updater
