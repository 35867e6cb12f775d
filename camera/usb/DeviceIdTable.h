#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumetra::usb {

// The vendor and product ids the kit accepts, each with the friendly name it reports. Devices with
// other ids are invisible to the kit. Process-wide and thread-safe.
class DeviceIdTable {
public:
    // What the device runs while it shows this id.
    enum class Role { BootLoader, Camera, Programmer };

    struct Entry {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::string friendlyName;
        Role role = Role::Camera;
    };

    // The controller's ROM boot loader, the camera firmware and the flash-programming image.
    static constexpr std::uint16_t kVendorId = 0x04B4;
    static constexpr std::uint16_t kBootLoaderProductId = 0x00F3;
    static constexpr std::uint16_t kCameraProductId = 0x00F1;
    static constexpr std::uint16_t kProgrammerProductId = 0x00F0;

    static std::vector<Entry> defaults();
    static std::vector<Entry> entries();
    static void set(std::vector<Entry> entries);
    static void restoreDefaults();

    // The entry of this id, if the kit accepts it.
    static std::optional<Entry> find(std::uint16_t vendorId, std::uint16_t productId);
    static bool isBootLoader(std::uint16_t vendorId, std::uint16_t productId);
};

} // namespace lumetra::usb
