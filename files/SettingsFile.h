#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra::files {

// One .nvx settings file split into its blocks, each kept as the bytes its page reads. A file is
// read whole and checked to the end of its version before any page sees a byte of it, so a file
// cut short or holding a string past its end changes nothing.
struct SettingsFile {
    static constexpr std::int32_t kVersion = 5;
    // Sizes of the fixed blocks.
    static constexpr std::size_t kCrosshairSize = 5;
    static constexpr std::size_t kMeasureSize = 12;
    static constexpr std::size_t kCamSetupSize = 52;
    static constexpr std::size_t kDivergenceSize = 4;
    static constexpr std::size_t kRelativeSize = 13;
    static constexpr std::size_t kLensSize = 9;
    static constexpr std::size_t kFixedCrosshairSize = 16;
    static constexpr std::size_t kUnitsSize = 8;
    static constexpr std::size_t kM2ManualSize = 12;

    // The ten option bytes in file order.
    enum Option {
        kSmoothing,
        kDespeckle,
        kIrFilter,
        kNormalize,
        kExternalTrigger,
        kTurbo,
        kDivergencePage,
        kRelativePage,
        kLensPage,
        kFixedCrosshairPage,
        kOptionCount
    };

    std::int32_t version = kVersion;
    std::int32_t bufferSize = 10;
    std::array<std::uint8_t, kOptionCount> options{};
    std::vector<std::uint8_t> crosshair;
    std::vector<std::uint8_t> measure;
    std::vector<std::uint8_t> camSetup;
    std::vector<std::uint8_t> acquisition; // 37 bytes, the file-name string, 2 bytes
    std::vector<std::uint8_t> divergence;
    std::vector<std::uint8_t> relative;
    std::vector<std::uint8_t> lens;
    std::vector<std::uint8_t> fixedCrosshair;
    // Items later versions added; absent in files of older versions.
    std::optional<std::uint8_t> highResolution;              // version 2
    std::optional<std::uint8_t> contactSupportShown;         // version 3
    std::optional<std::vector<std::uint8_t>> contactSupport; // version 3: 3 strings, 4 bytes
    std::optional<std::vector<std::uint8_t>> units;          // version 3
    std::optional<std::uint8_t> usbTwoWarning;               // version 4
    std::optional<std::vector<std::uint8_t>> m2Manual;       // version 5

    // The bytes of a version-5 file; every block must be present.
    std::vector<std::uint8_t> encode() const;
};

struct SettingsFileRead {
    enum class Status {
        Ok,
        UnsupportedVersion, // a version other than 1 to 5: the caller applies the defaults
        Corrupt,            // cut short or a block that cannot be what was written
    };
    Status status = Status::Corrupt;
    SettingsFile file;
    std::string error; // why a corrupt file was refused
};

SettingsFileRead parseSettingsFile(std::span<const std::uint8_t> bytes);

// The factory blocks of the pages whose own settings are not in the program yet: stored as the
// defaults until a load replaces them with what the file held.
std::vector<std::uint8_t> defaultDivergenceBlock();
std::vector<std::uint8_t> defaultRelativeBlock();
std::vector<std::uint8_t> defaultLensBlock();
std::vector<std::uint8_t> defaultFixedCrosshairBlock();
std::vector<std::uint8_t> defaultContactSupportBlock();
std::vector<std::uint8_t> defaultM2ManualBlock();

// Writes `bytes` to a temporary file beside `path`, then renames it over `path`, so a failed or
// interrupted save never leaves a cut file in place of a good one. Empty on success, else why.
std::string writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace lumetra::files
