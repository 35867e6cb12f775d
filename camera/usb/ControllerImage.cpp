/*
 * Turns a firmware file into a checked list of sections and back again, and finds such files next
 * to the running program. The usual path is shippedFile() for the name, load() for the bytes, then
 * parse(), which walks the bytes once with a single offset and returns an image after the checksum
 * and the end have been checked. serialize() writes the layout that parse() reads, with a checksum
 * it sums afresh. No state is shared; failures travel through the error parameter.
 */
#include "camera/usb/ControllerImage.h"

#include <fstream>
#include <system_error>
#include <unistd.h>

namespace lumetra::usb {

namespace {

// The caller must have checked that four bytes exist at this offset; nothing is checked here.
// Bytes 78 56 34 12 give 0x12345678, whatever the host's byte order.
std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

} // namespace

std::optional<ControllerImage> ControllerImage::parse(std::span<const std::uint8_t> bytes,
                                                      ParseError& error) {
    error = ParseError::None;
    if (bytes.size() > kMaxImageBytes) {
        error = ParseError::TooLarge;
        return std::nullopt;
    }
    if (bytes.size() < 4) {
        error = ParseError::Truncated;
        return std::nullopt;
    }
    if (bytes[0] != 'C' || bytes[1] != 'Y') {
        error = ParseError::BadSignature;
        return std::nullopt;
    }
    if (bytes[3] != kImageType) {
        error = ParseError::BadType;
        return std::nullopt;
    }
    // Bit 0 of the control byte marks a data image, which the boot loader does not run.
    if ((bytes[2] & 0x01) != 0) {
        error = ParseError::NotExecutable;
        return std::nullopt;
    }
    ControllerImage image;
    image.control = bytes[2];
    std::size_t at = 4;
    std::uint32_t checksum = 0;
    // Invariant: at never exceeds bytes.size(), so the unsigned subtraction below cannot wrap. The
    // loop ends at the section of length 0, or with Truncated when the bytes run out.
    for (;;) {
        if (bytes.size() - at < 8) {
            error = ParseError::Truncated;
            return std::nullopt;
        }
        const std::uint32_t words = readLe32(bytes, at);
        const std::uint32_t address = readLe32(bytes, at + 4);
        at += 8;
        if (words == 0) {
            image.entryAddress = address;
            break;
        }
        // Compared by division because words * 4 can wrap in 32 bits: 0x40000001 words would come
        // out as 4 bytes and pass. After this check the multiplications below stay within the size
        // limit tested at the top.
        if (words > (bytes.size() - at) / 4) {
            error = ParseError::Truncated;
            return std::nullopt;
        }
        Section section;
        section.address = address;
        section.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + words * 4));
        // The sum wraps modulo 2^32, and the lengths, addresses and entry point stay out of it.
        for (std::uint32_t w = 0; w < words; ++w) {
            checksum += readLe32(bytes, at + w * 4);
        }
        at += static_cast<std::size_t>(words) * 4;
        image.sections.push_back(std::move(section));
    }
    if (bytes.size() - at < 4) {
        error = ParseError::Truncated;
        return std::nullopt;
    }
    if (readLe32(bytes, at) != checksum) {
        error = ParseError::BadChecksum;
        return std::nullopt;
    }
    if (bytes.size() - at != 4) {
        error = ParseError::TrailingData;
        return std::nullopt;
    }
    return image;
}

std::optional<ControllerImage> ControllerImage::load(const std::filesystem::path& path,
                                                     ParseError& error) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = ParseError::CannotRead;
        return std::nullopt;
    }
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (size > kMaxImageBytes) {
        error = ParseError::TooLarge;
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A file that shrank after its size was taken gives a short read, which fails the stream and
    // ends as CannotRead. An empty file passes here and parse() reports it as Truncated.
    if (!in ||
        !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        error = ParseError::CannotRead;
        return std::nullopt;
    }
    return parse(bytes, error);
}

std::string ControllerImage::describe(ParseError error) {
    switch (error) {
    case ParseError::None:
        return "valid";
    case ParseError::Truncated:
        return "the image is truncated";
    case ParseError::BadSignature:
        return "the image does not begin with \"CY\"";
    case ParseError::BadType:
        return "the image type is not a firmware image";
    case ParseError::NotExecutable:
        return "the image is a data image";
    case ParseError::BadChecksum:
        return "the image checksum does not match";
    case ParseError::TooLarge:
        return "the image is larger than the controller's memory";
    case ParseError::TrailingData:
        return "the image has data after its checksum";
    case ParseError::CannotRead:
        return "the image file cannot be read";
    }
    return "unknown error";
}

std::vector<std::uint8_t> ControllerImage::serialize() const {
    std::vector<std::uint8_t> out{'C', 'Y', control, kImageType};
    std::uint32_t checksum = 0;
    for (const Section& section : sections) {
        const std::size_t words = section.data.size() / 4;
        // A section without data must be left out, since a length of 0 would end the section list
        // for a reader and make this address the entry point.
        if (words == 0) {
            continue;
        }
        appendLe32(out, static_cast<std::uint32_t>(words));
        appendLe32(out, section.address);
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint32_t word = readLe32(section.data, w * 4);
            checksum += word;
            appendLe32(out, word);
        }
    }
    appendLe32(out, 0);
    appendLe32(out, entryAddress);
    appendLe32(out, checksum);
    return out;
}

std::filesystem::path ControllerImage::programFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    return exe.parent_path();
}

std::optional<std::filesystem::path> ControllerImage::shippedFile(std::string_view fileName) {
    const std::filesystem::path name(fileName);
    // "." and ".." have no parent path, so they are refused by name; "../a.img" is refused because
    // it has one.
    if (fileName.empty() || name.has_parent_path() || name.is_absolute() || fileName == "." ||
        fileName == ".." || fileName.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto folder = programFolder();
    // Without this, an empty folder would make the result relative to the working directory.
    if (folder.empty()) {
        return std::nullopt;
    }
    return folder / name;
}

} // namespace lumetra::usb
