#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lumetra::platform {

// The serial ports to try, in a stable order: first the device paths of LUMETRA_SERIAL_PORTS (a
// colon-separated list: pseudo-terminals of the simulated devices, ports enumeration cannot
// see), then the system's serial devices by name (/dev/ttyACM0 before /dev/ttyS1 before
// /dev/ttyS10, ports of the 8250 driver with no UART behind them left out). No path twice; at most
// `limit` entries.
std::vector<std::string> listSerialPorts(std::size_t limit = 255);

// The system part alone, from a sysfs tty class folder (tests give their own tree).
std::vector<std::string> listSystemSerialPorts(const std::string& sysClassTty = "/sys/class/tty",
                                               const std::string& devFolder = "/dev");

} // namespace lumetra::platform
