#pragma once

#include "camera/usb/ControllerImage.h"
#include "camera/usb/KitDevice.h"

#include <string_view>

namespace lumetra::usb {

// The kit device of the camera's USB controller: adds the ROM boot loader's operations.
class Fx3Device : public KitDevice {
public:
    enum class Media { Ram };

    enum class DownloadResult {
        Success,
        FileRejected, // not a plain file name of the program's folder
        FileNotFound,
        InvalidImage, // not a valid controller image; nothing was sent
        NotBootLoader,
        TransferFailed,
    };

    // Boot-loader requests: 0xA0 writes RAM at wIndex:wValue, and with no data jumps there.
    static constexpr std::uint8_t kLoadRequest = 0xA0;
    static constexpr int kChunkBytes = 4096;

    using KitDevice::KitDevice;

    // True while the open device runs the controller's ROM boot loader.
    bool isBootLoaderRunning() const;

    // Checks the image file (a plain file name, looked up next to the program) and loads it into
    // the controller's RAM, then starts it. The device then leaves the bus and comes back under
    // its new firmware.
    DownloadResult downloadFirmware(std::string_view fileName, Media media = Media::Ram);
    // The same for an image already read and checked.
    DownloadResult downloadImage(const ControllerImage& image);

    // The parse error of the last download whose image was refused.
    ControllerImage::ParseError lastImageError() const { return m_imageError; }

private:
    ControllerImage::ParseError m_imageError = ControllerImage::ParseError::None;
};

} // namespace lumetra::usb
