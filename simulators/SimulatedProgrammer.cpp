#include "simulators/SimulatedProgrammer.h"

#include "camera/usb/UsbTypes.h"

#include <algorithm>
#include <cstring>

namespace lumetra::simulators {

SimulatedProgrammer::SimulatedProgrammer() : m_flash(kFlashBytes, 0xFF) {}

int SimulatedProgrammer::onControl(const usb::ControlSetup& setup, std::uint8_t* data,
                                   std::size_t& length) {
    const bool in = (setup.requestType & 0x80) != 0;
    const bool vendor = (setup.requestType & 0x60) == 0x40;
    const std::size_t requested = length;
    length = 0;
    if (!vendor) {
        return usb::error::kStall;
    }
    if (in && setup.request == kIdentify) {
        static constexpr char kName[] = "FX3PROG";
        length = std::min(requested, sizeof kName);
        std::memcpy(data, kName, length);
        return usb::error::kNone;
    }
    if (!in && setup.request == kErase && setup.value == 1) {
        if (setup.index >= kFlashBytes / kSectorBytes) {
            return usb::error::kStall;
        }
        std::fill_n(m_flash.begin() + static_cast<std::ptrdiff_t>(setup.index * kSectorBytes),
                    kSectorBytes, 0xFF);
        m_busyPolls = kBusyPolls;
        ++m_sectorsErased;
        return usb::error::kNone;
    }
    if (in && setup.request == kErase) {
        if (requested < 1) {
            return usb::error::kStall;
        }
        data[0] = m_busyPolls > 0 ? 1 : 0;
        if (m_busyPolls > 0) {
            --m_busyPolls;
        }
        length = 1;
        return usb::error::kNone;
    }
    if (!in && setup.request == kWritePage) {
        if (setup.index >= kFlashBytes / kPageBytes || requested != kPageBytes) {
            return usb::error::kStall;
        }
        std::uint8_t* page = m_flash.data() + static_cast<std::size_t>(setup.index) * kPageBytes;
        for (std::size_t i = 0; i < kPageBytes; ++i) {
            page[i] &= data[i];
        }
        ++m_pagesWritten;
        length = kPageBytes;
        return usb::error::kNone;
    }
    return usb::error::kStall;
}

} // namespace lumetra::simulators
