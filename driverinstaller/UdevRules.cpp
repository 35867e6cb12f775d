/*
 * Builds the text of the udev rules and the commands that load them. Both take the vendor id from
 * DeviceIdTable, so the rules and the trigger filter match the same devices.
 */
#include "driverinstaller/UdevRules.h"

#include <cstdint>
#include <cstdio>

#include "camera/usb/DeviceIdTable.h"

namespace lumetra::driverinstaller::udev {

namespace {

using lumetra::usb::DeviceIdTable;

// udev compares attributes as text, and sysfs shows ids as four lowercase hex digits: 0x4b has to
// become "004b".
std::string hex4(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", static_cast<unsigned>(value));
    return text;
}

std::string ruleFor(std::uint16_t productId) {
    return "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" + hex4(DeviceIdTable::kVendorId) +
           "\", ATTR{idProduct}==\"" + hex4(productId) +
           "\", MODE=\"0660\", GROUP=\"plugdev\", TAG+=\"uaccess\"\n";
}

} // namespace

std::string rulesText() {
    return "# PC-Lumetra: USB access to the camera (boot loader, camera firmware, flash "
           "programmer)\n" +
           ruleFor(DeviceIdTable::kBootLoaderProductId) + ruleFor(DeviceIdTable::kCameraProductId) +
           ruleFor(DeviceIdTable::kProgrammerProductId);
}

// The reload has to come first, so that the events replayed by the trigger meet the new rules.
std::vector<std::vector<std::string>> reloadCommands() {
    return {
        {kUdevadm, "control", "--reload-rules"},
        {kUdevadm, "trigger", "--subsystem-match=usb",
         "--attr-match=idVendor=" + hex4(DeviceIdTable::kVendorId)},
    };
}

} // namespace lumetra::driverinstaller::udev
