#pragma once

#include "camera/usb/DeviceConnection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumetra::simulators {

// The flash-programming image running in the controller: identification, sector erase with a
// busy status, page write, over a 4 MiB NOR flash (erased bytes read 0xFF; a write can only clear
// bits). With a flash file the flash lives in it: read at start (created erased when missing)
// and written through on every erase and page write, so that what a run left can be checked from
// outside. Not thread-safe; called under the device lock.
class SimulatedProgrammer {
public:
    static constexpr std::size_t kFlashBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kSectorBytes = 65536;
    static constexpr std::size_t kPageBytes = 256;
    static constexpr std::uint8_t kIdentify = 0xB0;
    static constexpr std::uint8_t kErase = 0xC4;
    static constexpr std::uint8_t kWritePage = 0xC2;
    // Status polls that report busy after each sector erase.
    static constexpr int kBusyPolls = 2;

    explicit SimulatedProgrammer(std::string flashFile = {});
    ~SimulatedProgrammer();
    SimulatedProgrammer(const SimulatedProgrammer&) = delete;
    SimulatedProgrammer& operator=(const SimulatedProgrammer&) = delete;

    int onControl(const usb::ControlSetup& setup, std::uint8_t* data, std::size_t& length);

    // A flash whose erase never completes: the status reads busy from now on.
    void setStatusStuck(bool stuck) { m_statusStuck = stuck; }

    const std::vector<std::uint8_t>& flash() const { return erasedFlash(); }
    int sectorsErased() const { return m_sectorsErased; }
    int pagesWritten() const { return m_pagesWritten; }

private:
    // Writes bytes [offset, offset + length) of the flash to its file; false when that failed.
    bool store(std::size_t offset, std::size_t length);
    // The flash, made erased at its first use: every simulated device has a programmer, and
    // most never run it.
    std::vector<std::uint8_t>& erasedFlash() const;

    mutable std::vector<std::uint8_t> m_flash;
    int m_file = -1;
    int m_busyPolls = 0;
    bool m_statusStuck = false;
    int m_sectorsErased = 0;
    int m_pagesWritten = 0;
};

} // namespace lumetra::simulators
