/*
 * Plays the loader's side of a firmware download over control transfers. Requests with data fill a
 * map of blocks by address; a request without data checks that map and reports what has started.
 * The blocks stay until powerOn() clears them.
 */
#include "simulators/SimulatedBootLoader.h"

#include "camera/usb/UsbTypes.h"

#include <algorithm>
#include <string_view>

namespace lumetra::simulators {

std::size_t SimulatedBootLoader::bytesLoaded() const {
    std::size_t total = 0;
    for (const auto& [address, block] : m_ram) {
        total += block.size();
    }
    return total;
}

SimulatedBootLoader::Result SimulatedBootLoader::onControl(const usb::ControlSetup& setup,
                                                           const std::uint8_t* data,
                                                           std::size_t& length) {
    Result result;
    const bool out = (setup.requestType & 0x80) == 0;
    // Bit 7 of the request type set means device to host; bits 5 and 6 hold the type, where 0x40
    // is vendor.
    if (!out || setup.request != kLoadRequest || (setup.requestType & 0x60) != 0x40) {
        length = 0;
        result.error = usb::error::kStall;
        return result;
    }
    // Index 0x4000 and value 0x0100 make address 0x40000100.
    const std::uint32_t address = static_cast<std::uint32_t>(setup.index) << 16 | setup.value;
    if (length > 0) {
        if (bytesLoaded() + length > kRamBytes) {
            length = 0;
            result.error = usb::error::kStall;
            return result;
        }
        m_ram[address].assign(data, data + length);
        return result;
    }
    const bool entryLoaded = std::any_of(m_ram.begin(), m_ram.end(), [&](const auto& block) {
        return address >= block.first && address < block.first + block.second.size();
    });
    if (!entryLoaded) {
        result.error = usb::error::kStall;
        return result;
    }
    // The tag is looked for block by block, so it counts only when one block holds all of it.
    constexpr std::string_view kProgrammerTag = "FX3PROG";
    bool programmer = false;
    for (const auto& [start, block] : m_ram) {
        programmer = programmer || std::search(block.begin(), block.end(), kProgrammerTag.begin(),
                                               kProgrammerTag.end()) != block.end();
    }
    result.startedAs = programmer ? DeviceState::Programmer : DeviceState::Camera;
    // The controller jumps away before it answers the request.
    result.error = usb::error::kNoDevice;
    // A successful start carries an error too; startedAs is what tells it from a refusal.
    return result;
}

} // namespace lumetra::simulators
