#pragma once

#include "camera/usb/DeviceConnection.h"
#include "simulators/SimulatorScenario.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace lumetra::simulators {

// The USB controller's ROM boot loader: vendor request 0xA0 writes RAM at wIndex:wValue; the same
// request without data starts the image at that address. It only starts an image whose entry
// lies in what was written; the firmware it then runs is told by the image's contents (the
// flash-programming image names itself "FX3PROG"). Not thread-safe; called under the device lock.
class SimulatedBootLoader {
public:
    static constexpr std::uint8_t kLoadRequest = 0xA0;
    // The controller's RAM.
    static constexpr std::size_t kRamBytes = 512 * 1024;

    struct Result {
        int error = 0;
        // Set when the image was started: the device leaves the bus and comes back as this.
        std::optional<DeviceState> startedAs;
    };

    Result onControl(const usb::ControlSetup& setup, const std::uint8_t* data, std::size_t& length);

    std::size_t bytesLoaded() const;
    void powerOn() { m_ram.clear(); }

private:
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_ram; // written blocks by address
};

} // namespace lumetra::simulators
