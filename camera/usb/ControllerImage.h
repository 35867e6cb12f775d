#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra::usb {

// A firmware image of the USB controller, as its ROM boot loader takes it: "CY", a control
// byte, the image type 0xB0, then sections (length in 32-bit words, load address, data) ended by a
// section of length 0 whose address is the entry point, then the 32-bit sum of every data word.
// All values little-endian. The whole file is checked before anything is sent to a device.
class ControllerImage {
public:
    struct Section {
        std::uint32_t address = 0;
        std::vector<std::uint8_t> data; // a whole number of 32-bit words
    };

    enum class ParseError {
        None,
        Truncated,
        BadSignature,
        BadType,
        NotExecutable,
        BadChecksum,
        TooLarge,
        TrailingData,
        CannotRead,
    };

    static constexpr std::uint8_t kImageType = 0xB0;
    // Beyond the controller's RAM; a file larger than this is not one of its images.
    static constexpr std::size_t kMaxImageBytes = 1024 * 1024;

    // Checks and splits an image; nullopt with error set when it is not a valid one.
    static std::optional<ControllerImage> parse(std::span<const std::uint8_t> bytes,
                                                ParseError& error);
    static std::optional<ControllerImage> load(const std::filesystem::path& path,
                                               ParseError& error);
    static std::string describe(ParseError error);

    // The file form of this image, with its checksum.
    std::vector<std::uint8_t> serialize() const;

    std::vector<Section> sections;
    std::uint32_t entryAddress = 0;
    std::uint8_t control = 0;

    // The folder of the running program (where its shipped files are), from /proc/self/exe.
    static std::filesystem::path programFolder();
    // A shipped file of that folder. Only a plain file name is accepted (no folder part, no "..");
    // nullopt otherwise, so that an image is never taken from elsewhere.
    static std::optional<std::filesystem::path> shippedFile(std::string_view fileName);
};

} // namespace lumetra::usb
