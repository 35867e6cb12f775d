#pragma once

#include <optional>
#include <string_view>

namespace lumetra::platform {

// Physical memory the system can still hand out without swapping, in megabytes of 10^6 bytes;
// none when the system does not say.
std::optional<double> availablePhysicalMegabytes();
// The same figure read from the text of /proc/meminfo ("MemAvailable:  123456 kB").
std::optional<double> availableMegabytesFromMeminfo(std::string_view meminfo);

} // namespace lumetra::platform
