/*
 * Loads a firmware image into the controller through vendor requests on the control endpoint and
 * starts it. downloadFirmware() settles name, file and image before it hands over to
 * downloadImage(), which checks the device and sends the sections in order, then the jump. A bad
 * file is therefore reported even when the device is not in its boot loader.
 */
#include "camera/usb/Fx3Device.h"

#include "camera/usb/DeviceIdTable.h"

#include <algorithm>
#include <filesystem>

namespace lumetra::usb {

bool Fx3Device::isBootLoaderRunning() const {
    return isOpen() && DeviceIdTable::isBootLoader(vendorId(), productId());
}

Fx3Device::DownloadResult Fx3Device::downloadFirmware(std::string_view fileName, Media) {
    const auto path = ControllerImage::shippedFile(fileName);
    if (!path) {
        return DownloadResult::FileRejected;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) {
        return DownloadResult::FileNotFound;
    }
    const auto image = ControllerImage::load(*path, m_imageError);
    if (!image) {
        return DownloadResult::InvalidImage;
    }
    return downloadImage(*image);
}

Fx3Device::DownloadResult Fx3Device::downloadImage(const ControllerImage& image) {
    if (!isBootLoaderRunning()) {
        return DownloadResult::NotBootLoader;
    }
    // Not null here: an open device has its control endpoint, since KitDevice sets and clears both
    // together.
    CCyControlEndPoint* control = controlEndpoint();
    using Direction = CCyControlEndPoint::Direction;
    for (const auto& section : image.sections) {
        std::size_t offset = 0;
        while (offset < section.data.size()) {
            // A section of 10000 bytes goes out as 4096, 4096 and 1808.
            const auto chunk = std::min<std::size_t>(kChunkBytes, section.data.size() - offset);
            const std::uint32_t address = section.address + static_cast<std::uint32_t>(offset);
            std::vector<std::uint8_t> data(
                section.data.begin() + static_cast<std::ptrdiff_t>(offset),
                section.data.begin() + static_cast<std::ptrdiff_t>(offset + chunk));
            int length = static_cast<int>(chunk);
            // The address is split over two request fields: 0x40013000 is sent as value 0x3000 and
            // index 0x4001. A short count is a failure too, and the return skips the jump, so a
            // partly written image is not started.
            if (!control->vendorRequest(
                    Direction::Out, kLoadRequest, static_cast<std::uint16_t>(address & 0xFFFF),
                    static_cast<std::uint16_t>(address >> 16), data.data(), length) ||
                length != static_cast<int>(chunk)) {
                return DownloadResult::TransferFailed;
            }
            offset += chunk;
        }
    }
    // The controller jumps to its new firmware at once and leaves the bus, so this request
    // usually fails; that failure is the expected outcome.
    int none = 0;
    control->vendorRequest(Direction::Out, kLoadRequest,
                           static_cast<std::uint16_t>(image.entryAddress & 0xFFFF),
                           static_cast<std::uint16_t>(image.entryAddress >> 16), nullptr, none);
    return DownloadResult::Success;
}

} // namespace lumetra::usb
