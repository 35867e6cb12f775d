#pragma once

#include <filesystem>

namespace lumetra::platform {

// The AC line as the power supplies under `root` report it: 1 when a mains supply is online,
// 0 when there are mains supplies and none is online (running on battery), 255 when the machine
// reports no mains supply at all (desktops without the class, containers).
int acLineStatus(const std::filesystem::path& root = "/sys/class/power_supply");

} // namespace lumetra::platform
