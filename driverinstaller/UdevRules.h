#pragma once

#include <string>
#include <vector>

namespace lumetra::driverinstaller {

// The rules file that opens the camera's three USB identities to its users, and where it goes.
namespace udev {

inline constexpr const char* kRulesFolder = "/etc/udev/rules.d";
inline constexpr const char* kRulesFileName = "60-lumetra.rules";
inline constexpr const char* kUdevadm = "/usr/bin/udevadm";

// The file's bytes (LF line ends), made from the device kit's id constants.
std::string rulesText();

// The two udevadm runs that make a running udev apply the new rules.
std::vector<std::vector<std::string>> reloadCommands();

} // namespace udev

} // namespace lumetra::driverinstaller
